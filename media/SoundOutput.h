// The page's wave sound as the document sees it. The player itself lives in
// the media module with the movies (media/WavePlayer): the sound output
// libraries come with the first sound, not with start-up.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/document.h"

namespace qm {

class CSoundOutput : public SoundPlayer {
public:
    CSoundOutput();
    ~CSoundOutput() override;

    void Stop() override;
    // Loads the media module at the first sound; when it cannot be loaded
    // the sound is silence and the reason is returned.
    std::optional<FileProblem> Play(const DiscFiles& files, const std::filesystem::path& file, bool loop) override;

private:
    std::unique_ptr<SoundPlayer> m_player;
};

// Whether the page sound player decodes the disc's wave: nullopt when it
// does, else why not. Decodes every sample once.
std::optional<std::string> CheckSoundFile(const DiscFiles& files, const std::filesystem::path& file);

}  // namespace qm
