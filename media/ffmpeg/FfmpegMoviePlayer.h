// The movie module: a page's movie file played with FFmpeg's libraries: its pictures, in
// their own colours whatever the codec (palette codecs included), painted
// by a VideoSurface; its sound decoded to 16-bit samples and played through
// one QAudioSink; both on the player's own clock. Everything runs on the
// thread that owns the player: the movies of the period are small.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/document.h"
#include "media/MoviePlayer.h"

class QAudioSink;
class QIODevice;

namespace qm {

class VideoSurface;
struct MovieStream;

class FfmpegMoviePlayer : public MoviePlayer {
public:
    // Pictures go to `surface` (which may be gone first).
    explicit FfmpegMoviePlayer(VideoSurface* surface, QObject* parent = nullptr);
    ~FfmpegMoviePlayer() override;

    // Opens the file and its decoders; what stands in the way when it cannot
    // be played (no such stream, no decoder here, not a movie). Call once.
    std::optional<FileProblem> Open(const std::filesystem::path& file) override;
    // Round and round without a stop (QuickTime's own looping).
    void SetLoop(bool loop) override { m_loop = loop; }

    // From where it stands; from the beginning when it stands at the end.
    // The first picture is decoded here: `failed` when none can be.
    void Play() override;
    void Pause() override;
    void Stop() override;
    void SetPosition(qint64 ms) override;

    qint64 Position() const override;  // milliseconds
    qint64 Duration() const override { return m_durationMs; }
    State PlaybackState() const override { return m_state; }
    // Stands at its end: the last picture shown and the sound heard out.
    bool AtEnd() const override { return m_atEnd; }

private:
    void SetState(State state);
    void Tick();
    // Back to the beginning: the picture, and the sound when `sound`.
    bool Restart(bool sound);
    void Seek(qint64 ms);
    // The next picture into m_next; false at the end of the stream.
    bool DecodeVideo();
    void Present();
    // Keeps the sound device's buffer full; at the stream's end stops (or
    // starts the sound over, when looping).
    void FeedAudio();
    void StartAudio();
    bool AudioHeardOut() const;
    qint64 ClockMs() const;

    QPointer<VideoSurface> m_surface;
    std::filesystem::path m_file;
    int m_fd = -1;
    std::unique_ptr<MovieStream> m_video;  // each stream reads the file with its own demuxer
    std::unique_ptr<MovieStream> m_audio;
    bool m_loop = false;
    State m_state = State::Stopped;
    bool m_atEnd = false;
    bool m_shownAny = false;
    qint64 m_durationMs = 0;

    QTimer m_timer;
    QElapsedTimer m_clock;  // runs while playing
    qint64 m_clockBaseMs = 0;  // the position when m_clock started

    // The picture decoded next, and when it is due.
    bool m_haveNext = false;
    qint64 m_nextMs = 0;
    QImage m_images[2];  // painted alternately, so neither is copied on write
    int m_image = 0;

    std::unique_ptr<QAudioSink> m_sink;
    QIODevice* m_sinkIo = nullptr;  // the sink's, while it runs
    QByteArray m_pcm;               // decoded, not yet taken by the sink
    bool m_audioDone = false;       // the sound stream has given its last sample
    qint64 m_audioDoneAtMs = -1;    // the clock when that happened
};

}  // namespace qm
