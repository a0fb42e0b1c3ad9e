// A movie file read once: one demuxer feeding the picture and the sound
// decoders, palettes and their changes, the movie's sizes and length. It
// knows nothing of screens, sound devices or clocks (the presenter above
// it does), so the disc check asks it the same questions on any thread and
// a test asks them without a display.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/bytesource.h"
#include "core/movieinfo.h"
#include "core/problem.h"

namespace qm {

class MovieSource;

struct MovieOpening {
    std::unique_ptr<MovieSource> source;  // null when the movie cannot be played
    std::optional<FileProblem> problem;   // why not
    MovieInfo info;                       // what was learnt, of a movie that cannot be played too
};

// Opens the movie whose bytes `file` reads; `name` (the file's) only helps
// to guess the container. Nothing the file names (external data
// references) is opened: the movie is the one file.
MovieOpening OpenMovie(std::unique_ptr<ByteSource> file, const std::string& name);

// Whether movie files of the container named (FFmpeg's name: "avi", "mov")
// are read here.
bool ContainerReadable(const char* name);

// Where a picture goes: 32-bit pixels 0xffRRGGBB in the machine's byte
// order, `stride` bytes from one row to the next.
struct PixelTarget {
    std::uint32_t* pixels = nullptr;
    std::ptrdiff_t stride = 0;
    int width = 0, height = 0;
};

class MovieSource {
public:
    // The largest picture side shown; a file that claims more shows nothing.
    static constexpr int kMaxSide = 8192;

    struct Picture {
        std::int64_t ms = 0;  // when it is due, from the movie's start (laps included)
        int width = 0, height = 0;
    };
    // A stretch of sound: 16-bit samples, SoundChannels() interleaved,
    // at SoundRate(); valid until the next call.
    struct Sound {
        const std::int16_t* samples = nullptr;
        int frames = 0;
        std::int64_t ms = -1;  // when its first sample is due; -1: right after the last
    };

    ~MovieSource();
    MovieSource(const MovieSource&) = delete;
    MovieSource& operator=(const MovieSource&) = delete;

    const MovieInfo& Info() const { return m_info; }
    bool HasPicture() const;
    bool HasSound() const;
    int SoundRate() const;
    int SoundChannels() const;  // 1 or 2
    // The movie's length; 0 when the file does not say.
    std::int64_t DurationMs() const { return m_info.durationMs > 0 ? m_info.durationMs : 0; }

    // Round and round: at the end of the file it starts over from its
    // beginning without a gap, its times going on from the lap's length.
    void SetLoop(bool loop);
    // Sound not asked for (no device to hear it) is passed over unread.
    void SetSoundWanted(bool wanted);

    // The next picture; false at the end of the picture stream. Pictures
    // that cannot be decoded are passed over.
    bool NextPicture();
    const Picture& CurrentPicture() const { return m_picture; }
    // The picture last decoded, into `target` (clipped to its size): palette
    // pictures straight through their palette, the rest converted once.
    bool ConvertPicture(const PixelTarget& target);
    // How often the palette changed from one picture to the next (a palette
    // change of an AVI, say), since the file was opened.
    int PaletteChanges() const { return m_paletteChanges; }
    // The picture decoder's name and its last complaint, for a movie that
    // shows no picture.
    std::string PictureCodec() const;
    const std::string& PictureError() const;

    // Where a read of the file failed, once one has: the streams ended
    // there, short of the movie's end (and a looping one goes round no
    // more).
    std::optional<std::uint64_t> ReadFailedAt() const;

    // The next stretch of sound; nullopt at the end of the sound stream.
    std::optional<Sound> NextSound();

    // Both streams to `ms` (the picture from the key frame before it, the
    // sound from about there); at 0, from the beginning with the file's own
    // palette, as it was opened.
    void Seek(std::int64_t ms);

    struct Impl;

private:
    friend MovieOpening OpenMovie(std::unique_ptr<ByteSource> file, const std::string& name);
    explicit MovieSource(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> m_impl;
    MovieInfo m_info;
    Picture m_picture;
    int m_paletteChanges = 0;
};

// Where a stretch of sound goes on the timeline against the samples given
// so far (`framesSoFar` at `rate`, the first due at `startMs`): silence put
// before it for a gap in its times, or its first frames let go where it
// overlaps what came before. Small differences are let be.
struct SoundFit {
    std::int64_t gap = 0;   // frames of silence first
    std::int64_t skip = 0;  // frames of it let go
};
SoundFit FitSound(const MovieSource::Sound& sound, std::int64_t framesSoFar, int rate, std::int64_t startMs);

}  // namespace qm
