// The disc's sounds and movies as a browser plays them, for a published
// site. The work is done by the media module, loaded on first use.
#pragma once

#include <filesystem>
#include <string>

namespace qm {

class DiscFiles;

struct WebWave {
    std::string pcm;    // the wave as 16-bit PCM; empty when the file plays as it is
    std::string error;  // why it cannot be played at all
    bool unsupported = false;
};

// PCM waves play in every browser as they are; the others (IMA or
// Microsoft ADPCM, ...) are decoded as the page sound player decodes them.
WebWave WaveForWeb(const DiscFiles& files, const std::filesystem::path& file);

struct WebMovie {
    std::string webm;   // VP9 and Opus in WebM
    std::string error;  // why it cannot be played
    bool unsupported = false;
    bool unreadable = false;  // the file could not be read to its end
};

// The movie decoded as the movie player decodes it (palettes and their
// changes kept) and encoded for browsers.
WebMovie MovieForWeb(const DiscFiles& files, const std::filesystem::path& file);

}  // namespace qm
