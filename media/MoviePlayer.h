// A page's movie file played: its pictures, in their own colours whatever
// the codec, painted by a VideoSurface; its sound heard; both on the
// player's own clock.
#pragma once

#include <QObject>

#include <filesystem>
#include <memory>
#include <optional>

#include "core/bytesource.h"
#include "core/discfiles.h"
#include "core/movieinfo.h"
#include "core/document.h"

namespace qm {

class VideoSurface;

class MoviePlayer : public QObject {
    Q_OBJECT

public:
    enum class State { Stopped, Playing, Paused };

    using QObject::QObject;

    // Opens the movie whose bytes `file` reads (`name`: the file's, to guess
    // its container by) and its decoders; what stands in the way when it
    // cannot be played (no such stream, no decoder here, not a movie). Call
    // once.
    virtual std::optional<FileProblem> Open(std::unique_ptr<ByteSource> file, const std::string& name) = 0;
    // The same for a disc's file, read here in the program through the
    // disc's files: the player never opens a file itself.
    std::optional<FileProblem> Open(const DiscFiles& files, const std::filesystem::path& file);
    // Round and round without a stop (QuickTime's own looping).
    virtual void SetLoop(bool loop) = 0;
    // From where it stands; from the beginning when it stands at the end.
    // The first picture is decoded here: `failed` when none can be.
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void Stop() = 0;
    virtual void SetPosition(qint64 ms) = 0;
    virtual qint64 Position() const = 0;  // milliseconds
    virtual qint64 Duration() const = 0;
    virtual State PlaybackState() const = 0;
    // Stands at its end: the last picture shown and the sound heard out.
    virtual bool AtEnd() const = 0;

signals:
    void stateChanged(qm::MoviePlayer::State state);
    void positionChanged(qint64 ms);
    // The end of a movie played once (not of a looping one).
    void ended();
    // The movie cannot be played after all (a file that cannot be read on,
    // no picture that decodes): why, in the decoder's words.
    void failed(qm::ProblemReason reason, const QString& detail);
};

// A player for one movie, its pictures going to `surface` (which may be
// gone first). The decoders live in the media module, loaded when the
// first movie or sound is made: they bring a hundred libraries with them,
// which a disc without movies, and start-up, need not wait for. When the
// module cannot be loaded, the player's Open says why.
std::unique_ptr<MoviePlayer> MakeMoviePlayer(VideoSurface* surface, QObject* parent = nullptr);

// Whether the media module reads movie files of the container named (FFmpeg's
// name: "avi", "mov"); false when the module cannot be loaded.
bool MovieContainerKnown(const char* name);

// What the media module makes of a movie file, opened as a player opens it;
// may be asked from any thread (after the module was loaded on the first).
MovieInfo ProbeMovie(const DiscFiles& files, const std::filesystem::path& file);

}  // namespace qm
