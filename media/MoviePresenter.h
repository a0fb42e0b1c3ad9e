// The movie module's player: a MovieSource's pictures shown on a
// VideoSurface when they are due, its sound heard through one QAudioSink,
// both on one clock that follows the sound as the device reports hearing
// it. Everything runs on the thread that owns the player: the movies of
// the period are small.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <memory>
#include <vector>

#include "media/MoviePlayer.h"

class QAudioSink;
class QIODevice;

namespace qm {

class MovieSource;
class VideoSurface;

class MoviePresenter : public MoviePlayer {
public:
    // Pictures go to `surface` (which may be gone first).
    explicit MoviePresenter(VideoSurface* surface, QObject* parent = nullptr);
    ~MoviePresenter() override;

    using MoviePlayer::Open;
    std::optional<FileProblem> Open(std::unique_ptr<ByteSource> file, const std::string& name) override;
    void SetLoop(bool loop) override;
    void Play() override;
    void Pause() override;
    void Stop() override;
    void SetPosition(qint64 ms) override;
    qint64 Position() const override;
    qint64 Duration() const override { return m_durationMs; }
    State PlaybackState() const override { return m_state; }
    bool AtEnd() const override { return m_atEnd; }

private:
    void SetState(State state);
    void Tick();
    void Schedule(qint64 now);
    // Back to the beginning, the file's own palette with it.
    bool Restart();
    // The next picture from the source; false at the end of its stream.
    bool NextPicture();
    // The decoded picture into the image not on screen; shown by ShowPicture.
    bool ConvertPicture();
    void ShowPicture(qint64 ms);
    // Once a read of the file has failed: stopped, and `failed` told;
    // true then.
    bool FailIfUnreadable();

    // The clock: movie time m_baseMs stood at wall time m_startWall.
    qint64 WallMs() const { return m_wall.nsecsElapsed() / 1'000'000; }
    qint64 ClockMs() const;

    // The sound. The device is fed once a quarter of its buffer is free; what it
    // reports having played moves the clock to the sound heard.
    void StartAudio();
    void FeedAudio();
    bool AudioHeardOut() const;
    // The sound written from now on starts at movie time `ms`.
    void ResetSoundTimeline(qint64 ms);
    void FollowSound();

    QPointer<VideoSurface> m_surface;
    std::unique_ptr<MovieSource> m_source;
    bool m_loop = false;
    State m_state = State::Stopped;
    bool m_atEnd = false;
    bool m_shownAny = false;
    qint64 m_durationMs = 0;

    QTimer m_timer;  // single shot, set for whatever comes next
    QElapsedTimer m_wall;
    qint64 m_baseMs = 0;
    qint64 m_startWall = 0;
    qint64 m_lastPositionTenth = -1;  // positionChanged goes out every 100 ms

    // The picture decoded next, and when it is due.
    bool m_haveNext = false;
    qint64 m_nextMs = 0;
    QImage m_images[2];  // painted alternately: the one on screen is never written
    int m_back = 0;

    std::unique_ptr<QAudioSink> m_sink;
    QIODevice* m_sinkIo = nullptr;  // the sink's, while it runs
    int m_rate = 0;
    int m_frameBytes = 0;
    qint64 m_feedBytes = 0;        // free room in the device that is worth a write
    qint64 m_feedEveryMs = 100;    // how often the device wants a look
    std::vector<char> m_pcm;       // decoded, not yet taken by the device
    std::size_t m_pcmAt = 0;
    bool m_audioDone = false;      // the sound stream has given its last sample
    qint64 m_audioDoneAtMs = -1;   // the clock when that happened
    qint64 m_sinkFrames = 0;       // sample frames written since the device started
    qint64 m_soundStartMs = 0;     // movie time of the timeline's first sample
    qint64 m_soundBaseFrames = 0;  // m_sinkFrames when the timeline began
    qint64 m_soundFrames = 0;      // frames of the timeline written (silence put in for gaps too)
    qint64 m_lastProcessedUs = -1;
    // Recent readings of the device: (wall ms, the wall ms at which the
    // movie stood at m_baseMs as the sound tells it).
    std::deque<std::pair<qint64, qint64>> m_readings;
};

}  // namespace qm
