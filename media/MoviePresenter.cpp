#include "media/MoviePresenter.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "media/SoundVolume.h"
#include "media/VideoSurface.h"
#include "media/source/MovieSource.h"

namespace qm {

namespace {

// The longest the player sleeps: the controller's position moves on every
// 100 ms.
constexpr qint64 kPositionStepMs = 100;
// The sound device's buffer, asked for: long enough to ride out a busy
// moment of the machine between two feeds.
constexpr int kSoundBufferMs = 500;
// How long, at most, the sound device may take to play out what it holds
// once the last sample went in (its buffer and the sound server's own).
constexpr int kSoundDrainMs = kSoundBufferMs + 750;
// How far back the device's readings are weighed, and how far the sound may
// pull the clock: beyond that the device is not telling the truth.
constexpr qint64 kReadingsMs = 1000;
constexpr qint64 kMostPullMs = 1000;
// Pictures decoded in one go when the player has fallen behind.
constexpr int kMostPicturesAtOnce = 64;

// QUILLMARK_FRAME_LOG=FILE: each picture shown, a line "WALL MS" (the
// system clock in microseconds, the picture's movie time), so that a
// recording of the sound can be set against the pictures.
std::FILE* FrameLog()
{
    static std::FILE* const log = [] {
        const QByteArray name = qgetenv("QUILLMARK_FRAME_LOG");
        std::FILE* f = name.isEmpty() ? nullptr : std::fopen(name.constData(), "a");
        if (f)
            std::setvbuf(f, nullptr, _IOLBF, 0);
        return f;
    }();
    return log;
}

}  // namespace

MoviePresenter::MoviePresenter(VideoSurface* surface, QObject* parent) : MoviePlayer(parent), m_surface(surface)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &MoviePresenter::Tick);
    m_wall.start();
}

MoviePresenter::~MoviePresenter()
{
    m_timer.stop();
    if (m_sink)
        m_sink->stop();
    m_sink.reset();
}

std::optional<FileProblem> MoviePresenter::Open(std::unique_ptr<ByteSource> file, const std::string& name)
{
    MovieOpening opened = OpenMovie(std::move(file), name);
    if (!opened.source)
        return opened.problem;
    m_source = std::move(opened.source);
    m_source->SetLoop(m_loop);
    m_durationMs = m_source->DurationMs();
    return std::nullopt;
}

void MoviePresenter::SetLoop(bool loop)
{
    m_loop = loop;
    if (m_source)
        m_source->SetLoop(loop);
}

qint64 MoviePresenter::ClockMs() const
{
    return m_state == State::Playing ? m_baseMs + (WallMs() - m_startWall) : m_baseMs;
}

qint64 MoviePresenter::Position() const
{
    const qint64 ms = ClockMs();
    if (m_durationMs <= 0)
        return ms;
    // Round and round, the position goes round with it.
    return m_loop ? ms % m_durationMs : std::min(ms, m_durationMs);
}

void MoviePresenter::SetState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

bool MoviePresenter::NextPicture()
{
    if (!m_source->NextPicture())
        return false;
    m_nextMs = m_source->CurrentPicture().ms;
    return true;
}

bool MoviePresenter::ConvertPicture()
{
    const MovieSource::Picture& p = m_source->CurrentPicture();
    if (p.width <= 0 || p.height <= 0 || p.width > MovieSource::kMaxSide || p.height > MovieSource::kMaxSide)
        return false;  // no picture a page could hold
    QImage& image = m_images[m_back];
    // Kept from picture to picture: only a new size makes a new buffer.
    if (image.size() != QSize(p.width, p.height))
        image = QImage(p.width, p.height, QImage::Format_RGB32);
    if (image.isNull())
        return false;  // out of memory
    return m_source->ConvertPicture(
        {reinterpret_cast<std::uint32_t*>(image.bits()), image.bytesPerLine(), image.width(), image.height()});
}

void MoviePresenter::ShowPicture(qint64 ms)
{
    m_shownAny = true;
    if (m_surface)
        m_surface->Show(m_images[m_back]);
    m_back ^= 1;
    if (std::FILE* log = FrameLog()) {
        const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        std::fprintf(log, "%lld %lld\n", static_cast<long long>(wall.count()), static_cast<long long>(ms));
    }
}

void MoviePresenter::StartAudio()
{
    if (!m_source->HasSound() || m_sink)
        return;
    m_rate = m_source->SoundRate();
    m_frameBytes = 2 * m_source->SoundChannels();
    QAudioFormat format;
    format.setSampleRate(m_rate);
    format.setChannelCount(m_source->SoundChannels());
    format.setSampleFormat(QAudioFormat::Int16);
    m_sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), format);
    m_sink->setBufferSize(format.bytesForDuration(kSoundBufferMs * 1000));
    FollowSoundVolume(m_sink.get());
    m_sinkIo = m_sink->start();
    // A new device plays on from where the sound written so far stands.
    m_sinkFrames = 0;
    m_soundBaseFrames = -m_soundFrames;
    m_lastProcessedUs = -1;
    m_readings.clear();
    if (!m_sinkIo) {
        // No sound device: nothing is heard, and the sound is not read.
        m_source->SetSoundWanted(false);
        return;
    }
    m_feedBytes = std::max<qint64>(m_sink->bufferSize() / 4 / m_frameBytes * m_frameBytes, m_frameBytes);
    m_feedEveryMs = std::clamp<qint64>(format.durationForBytes(m_sink->bufferSize()) / 1000 / 5, 10, kPositionStepMs);
}

void MoviePresenter::ResetSoundTimeline(qint64 ms)
{
    m_pcm.clear();
    m_pcmAt = 0;
    m_audioDone = false;
    m_audioDoneAtMs = -1;
    m_soundStartMs = ms;
    m_soundBaseFrames = m_sinkFrames;
    m_soundFrames = 0;
    m_readings.clear();
}

void MoviePresenter::FeedAudio()
{
    if (!m_sinkIo)
        return;
    qint64 free = m_sink->bytesFree() / m_frameBytes * m_frameBytes;
    // Fed in large writes: once a quarter of the device's buffer has room.
    if (free < m_feedBytes)
        return;
    while (free > 0) {
        if (m_pcmAt < m_pcm.size()) {
            const qint64 n = m_sinkIo->write(m_pcm.data() + m_pcmAt, std::min<qint64>(free, qint64(m_pcm.size() - m_pcmAt)));
            if (n <= 0)
                return;
            m_pcmAt += std::size_t(n);
            m_sinkFrames += n / m_frameBytes;
            free -= n;
            continue;
        }
        m_pcm.clear();
        m_pcmAt = 0;
        if (m_audioDone)
            return;
        const std::optional<MovieSource::Sound> sound = m_source->NextSound();
        if (!sound) {
            m_audioDone = true;
            m_audioDoneAtMs = ClockMs();
            return;
        }
        // Where the samples belong on the timeline, against where the ones
        // so far have brought it.
        const SoundFit fit = FitSound(*sound, m_soundFrames, m_rate, m_soundStartMs);
        const qint64 gap = fit.gap, skip = fit.skip;
        const qint64 frames = gap + sound->frames - skip;
        if (frames <= 0)
            continue;
        m_pcm.resize(std::size_t(frames * m_frameBytes));
        std::memset(m_pcm.data(), 0, std::size_t(gap * m_frameBytes));
        std::memcpy(m_pcm.data() + gap * m_frameBytes,
                    reinterpret_cast<const char*>(sound->samples) + skip * m_frameBytes,
                    std::size_t((sound->frames - skip) * m_frameBytes));
        m_soundFrames += frames;
    }
}

bool MoviePresenter::AudioHeardOut() const
{
    if (!m_sinkIo)
        return true;
    if (!m_audioDone || m_pcmAt < m_pcm.size())
        return false;
    // The device ran dry: everything was heard. A device that does not say
    // so has had the time any device takes.
    return m_sink->state() != QAudio::ActiveState || ClockMs() - m_audioDoneAtMs >= kSoundDrainMs;
}

void MoviePresenter::FollowSound()
{
    if (!m_sinkIo || m_rate <= 0)
        return;
    // What the device says it has played, its own latency taken off where
    // it reports one.
    const qint64 us = m_sink->processedUSecs();
    if (us == m_lastProcessedUs)
        return;  // nothing new: a stale reading tells nothing
    m_lastProcessedUs = us;
    const qint64 heard = us * m_rate / 1'000'000 - m_soundBaseFrames;
    if (heard <= 0 || heard > m_soundFrames)
        return;  // still the sound of before, or no truth in it
    const qint64 now = WallMs();
    const double heardMs = double(m_soundStartMs) + double(heard) * 1000.0 / m_rate;
    const qint64 start = now - qint64(std::llround(heardMs - double(m_baseMs)));
    if (std::abs(start - m_startWall) > kMostPullMs)
        return;
    m_readings.emplace_back(now, start);
    while (!m_readings.empty() && m_readings.front().first < now - kReadingsMs)
        m_readings.pop_front();
    // A reading comes late, never early: the earliest start of the recent
    // ones is the freshest.
    qint64 best = start;
    for (const auto& r : m_readings)
        best = std::min(best, r.second);
    if (std::abs(best - m_startWall) > 2)
        m_startWall = best;
}

bool MoviePresenter::Restart()
{
    // The source starts over with the file's own palette, as when opened.
    m_source->Seek(0);
    m_haveNext = m_source->HasPicture() && NextPicture();
    if (m_source->HasPicture() && !m_haveNext)
        return false;
    ResetSoundTimeline(0);
    m_baseMs = 0;
    m_startWall = WallMs();
    m_atEnd = false;
    return true;
}

void MoviePresenter::Play()
{
    if (m_state == State::Playing || !m_source)
        return;
    if (m_atEnd && !Restart()) {
        if (!FailIfUnreadable())
            emit failed(ProblemReason::Unsupported, QStringLiteral("the movie cannot be read again from its beginning"));
        return;
    }
    if (m_source->HasPicture() && !m_shownAny) {
        if (!m_haveNext)
            m_haveNext = NextPicture();
        if (!m_haveNext) {
            if (FailIfUnreadable())
                return;
            const std::string& error = m_source->PictureError();
            const std::string why = error.empty() ? "no picture in the stream" : error;
            emit failed(ProblemReason::Unsupported,
                        QString::fromStdString("no picture could be decoded (" + m_source->PictureCodec() + "): " + why));
            return;
        }
    }
    if (!m_sink)
        StartAudio();
    else if (m_sink->state() == QAudio::SuspendedState)
        m_sink->resume();
    m_startWall = WallMs();
    m_readings.clear();
    SetState(State::Playing);
    Tick();
}

void MoviePresenter::Pause()
{
    if (m_state != State::Playing)
        return;
    m_baseMs = ClockMs();
    m_timer.stop();
    if (m_sink)
        m_sink->suspend();
    SetState(State::Paused);
}

void MoviePresenter::Stop()
{
    if (m_state == State::Playing)
        m_baseMs = ClockMs();
    m_timer.stop();
    if (m_sink)
        m_sink->stop();
    m_sink.reset();
    m_sinkIo = nullptr;
    SetState(State::Stopped);
}

void MoviePresenter::SetPosition(qint64 ms)
{
    if (!m_source)
        return;
    ms = std::max<qint64>(ms, 0);
    if (m_durationMs > 0)
        ms = std::min(ms, m_durationMs);
    m_source->Seek(ms);
    m_haveNext = m_source->HasPicture() && NextPicture();
    // The picture due at `ms` shows now, playing or not.
    qint64 shown = -1;
    while (m_haveNext && m_nextMs <= ms) {
        if (ConvertPicture())
            shown = m_nextMs;
        m_haveNext = NextPicture();
    }
    if (shown >= 0)
        ShowPicture(shown);
    // What the sound device still holds belongs to the old place.
    if (m_sink) {
        m_sink->stop();
        m_sink.reset();
        m_sinkIo = nullptr;
        if (m_state == State::Playing)
            StartAudio();
    }
    ResetSoundTimeline(ms);
    m_atEnd = false;
    m_baseMs = ms;
    m_startWall = WallMs();
    emit positionChanged(ms);
    if (m_state == State::Playing)
        Tick();
}

void MoviePresenter::Tick()
{
    if (m_state != State::Playing)
        return;
    FollowSound();
    const qint64 now = ClockMs();
    if (m_source->HasPicture()) {
        // Every picture due by now is decoded; the last is shown.
        qint64 shown = -1;
        for (int n = 0; m_haveNext && m_nextMs <= now && n < kMostPicturesAtOnce; ++n) {
            if (ConvertPicture())
                shown = m_nextMs;
            m_haveNext = NextPicture();
        }
        if (shown >= 0)
            ShowPicture(shown);
    }
    FeedAudio();
    // The file could not be read on: the movie stops where it is, short of
    // its end, and is no movie that ended.
    if (FailIfUnreadable())
        return;
    const bool pictureDone = !m_source->HasPicture() || !m_haveNext;
    // A looping movie goes round in the source; it ends only when the
    // source can go round no more.
    const bool over = m_loop ? pictureDone && (!m_sinkIo || m_audioDone)
                             : pictureDone && (m_durationMs <= 0 || now >= m_durationMs);
    if (over) {
        // It ends when the sound has been heard out too, or has had the
        // time any sound device takes.
        if (!AudioHeardOut() && now < m_durationMs + kSoundDrainMs + 2000) {
            Schedule(now);
            return;
        }
        m_baseMs = m_durationMs > 0 && !m_loop ? m_durationMs : now;
        m_timer.stop();
        m_atEnd = true;
        SetState(State::Stopped);
        emit positionChanged(m_baseMs);
        emit ended();
        return;
    }
    if (now / kPositionStepMs != m_lastPositionTenth) {
        m_lastPositionTenth = now / kPositionStepMs;
        emit positionChanged(Position());
    }
    Schedule(now);
}

bool MoviePresenter::FailIfUnreadable()
{
    const std::optional<std::uint64_t> at = m_source->ReadFailedAt();
    if (!at)
        return false;
    Stop();
    emit failed(ProblemReason::Unreadable, QStringLiteral("a read of the file failed at byte %1").arg(*at));
    return true;
}

void MoviePresenter::Schedule(qint64 now)
{
    // Woken for the next picture, the next step of the position, or the
    // sound device's next want, whichever comes first.
    qint64 wait = kPositionStepMs - now % kPositionStepMs;
    if (m_haveNext)
        wait = std::min(wait, m_nextMs - now);
    if (m_sinkIo && !m_audioDone)
        wait = std::min(wait, m_feedEveryMs);
    m_timer.start(int(std::clamp<qint64>(wait, 1, kPositionStepMs)));
}

}  // namespace qm

// What the program loads from the media module, by these names.
extern "C" {

Q_DECL_EXPORT qm::MoviePlayer* qm_make_movie_player(qm::VideoSurface* surface, QObject* parent)
{
    return new qm::MoviePresenter(surface, parent);
}

Q_DECL_EXPORT bool qm_movie_container_known(const char* name) { return qm::ContainerReadable(name); }

// What the disc check asks: the movie (its bytes, which it takes) opened as
// the player opens it, with what it holds. Safe on any thread: nothing of
// Qt is touched.
Q_DECL_EXPORT void qm_probe_movie(qm::ByteSource* file, const std::string& name, qm::MovieInfo& out)
{
    out = qm::OpenMovie(std::unique_ptr<qm::ByteSource>(file), name).info;
}

}  // extern "C"
