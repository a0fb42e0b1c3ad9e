#include "media/ffmpeg/FfmpegMoviePlayer.h"

#include "core/check.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "core/posix/fileio.h"
#include "media/SoundVolume.h"
#include "media/VideoSurface.h"

namespace qm {

namespace {

constexpr int kTickMs = 10;
constexpr int kSoundBufferMs = 250;
// How long, at most, the sound device may take to play out what it holds
// once the last sample went in (its buffer and the sound server's own).
constexpr int kSoundDrainMs = kSoundBufferMs + 750;
// The largest picture side shown; a file that claims more shows nothing.
constexpr int kMaxSide = 8192;
// Decoding errors in a row after which a stream is taken as ended.
constexpr int kMaxErrorsInRow = 50;

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Nothing a movie file says may open another file or address (external
// data references, playlists): the movie is the one file on the disc.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

}  // namespace

// One stream of the movie (its picture or its sound) with a demuxer of its
// own over the shared file descriptor, so each is read at its own pace.
struct MovieStream {
    int fd = -1;  // not owned
    int64_t pos = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* fmt = nullptr;
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = nullptr;
    AVFrame* frame = nullptr;
    int index = -1;
    bool flushed = false;  // the demuxer ran dry and the decoder was told
    int64_t startPts = 0;
    qint64 lastMs = -1;
    std::string lastError;
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    int outChannels = 0;

    ~MovieStream()
    {
        sws_freeContext(sws);
        swr_free(&swr);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
        avformat_close_input(&fmt);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    static int Read(void* opaque, uint8_t* buf, int size)
    {
        auto* s = static_cast<MovieStream*>(opaque);
        ssize_t n;
        do {
            n = pread(s->fd, buf, size_t(size), s->pos);
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            return AVERROR(errno);
        if (n == 0)
            return AVERROR_EOF;
        s->pos += n;
        return int(n);
    }

    static int64_t Seek(void* opaque, int64_t offset, int whence)
    {
        auto* s = static_cast<MovieStream*>(opaque);
        struct stat st {};
        if (fstat(s->fd, &st) != 0)
            return AVERROR(errno);
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return st.st_size;
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += s->pos;
            break;
        case SEEK_END:
            offset += st.st_size;
            break;
        default:
            return AVERROR(EINVAL);
        }
        if (offset < 0)
            return AVERROR(EINVAL);
        s->pos = offset;
        return offset;
    }

    AVStream* Stream() const { return fmt->streams[index]; }

    qint64 Ms(int64_t pts) const
    {
        return av_rescale_q(pts - startPts, Stream()->time_base, AVRational{1, 1000});
    }

    // The next decoded frame into `frame`; false at the end of the stream.
    // Frames that cannot be decoded are passed over.
    bool NextFrame()
    {
        av_frame_unref(frame);
        int errors = 0;
        for (;;) {
            const int r = avcodec_receive_frame(dec, frame);
            if (r == 0)
                return true;
            if (r == AVERROR_EOF)
                return false;
            if (r != AVERROR(EAGAIN)) {
                lastError = AvError(r);
                if (++errors > kMaxErrorsInRow)
                    return false;
                continue;
            }
            if (flushed)
                return false;
            bool sent = false;
            while (!sent) {
                const int got = av_read_frame(fmt, pkt);
                if (got < 0) {
                    avcodec_send_packet(dec, nullptr);
                    flushed = true;
                    break;
                }
                if (pkt->stream_index == index) {
                    const int s = avcodec_send_packet(dec, pkt);
                    if (s < 0 && s != AVERROR(EAGAIN)) {
                        lastError = AvError(s);
                        if (++errors > kMaxErrorsInRow) {
                            av_packet_unref(pkt);
                            return false;
                        }
                    } else {
                        sent = true;
                    }
                }
                av_packet_unref(pkt);
            }
        }
    }

    // Back to the first frame, the decoder's state (a palette changed on the
    // way, say) forgotten.
    void Rewind()
    {
        av_seek_frame(fmt, index, Stream()->start_time != AV_NOPTS_VALUE ? Stream()->start_time : 0,
                      AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(dec);
        flushed = false;
        lastMs = -1;
    }
};

namespace {

enum class Opened { Ok, NoStream, Failed };

// Opens the file for one kind of stream. `problem` says why it failed.
Opened OpenStream(MovieStream& s, int fd, const std::filesystem::path& file, AVMediaType type, FileProblem& problem)
{
    s.fd = fd;
    auto* buffer = static_cast<unsigned char*>(av_malloc(64 * 1024));
    s.io = avio_alloc_context(buffer, 64 * 1024, 0, &s, &MovieStream::Read, nullptr, &MovieStream::Seek);
    s.fmt = avformat_alloc_context();
    if (!buffer || !s.io || !s.fmt) {
        if (!s.io)
            av_free(buffer);
        problem = {ProblemReason::Unreadable, "out of memory"};
        return Opened::Failed;
    }
    s.fmt->pb = s.io;
    s.fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    s.fmt->io_open = &RefuseOpen;
    if (const int r = avformat_open_input(&s.fmt, file.c_str(), nullptr, nullptr); r < 0) {
        problem = {r == AVERROR_INVALIDDATA ? ProblemReason::Invalid : ProblemReason::Unreadable,
                   "not a movie: " + AvError(r)};
        return Opened::Failed;
    }
    if (const int r = avformat_find_stream_info(s.fmt, nullptr); r < 0) {
        problem = {ProblemReason::Invalid, "the movie's streams cannot be read: " + AvError(r)};
        return Opened::Failed;
    }
    const char* kind = type == AVMediaType::AVMEDIA_TYPE_VIDEO ? "picture" : "sound";
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(s.fmt, type, -1, -1, &codec, 0);
    if (index == AVERROR_STREAM_NOT_FOUND)
        return Opened::NoStream;
    if (index < 0) {
        // A stream there, but nothing here decodes it: say what it is.
        int any = av_find_best_stream(s.fmt, type, -1, -1, nullptr, 0);
        std::string what = "unknown";
        if (any >= 0) {
            const AVCodecParameters* par = s.fmt->streams[any]->codecpar;
            char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
            av_fourcc_make_string(tag, par->codec_tag);
            what = std::string(avcodec_get_name(par->codec_id)) + ", tag " + tag;
        }
        problem = {ProblemReason::Unsupported, std::string("no decoder here for the ") + kind + " (" + what + ")"};
        return Opened::Failed;
    }
    s.index = index;
    for (unsigned i = 0; i < s.fmt->nb_streams; ++i)
        if (int(i) != index)
            s.fmt->streams[i]->discard = AVDISCARD_ALL;
    s.dec = avcodec_alloc_context3(codec);
    s.pkt = av_packet_alloc();
    s.frame = av_frame_alloc();
    if (!s.dec || !s.pkt || !s.frame) {
        problem = {ProblemReason::Unreadable, "out of memory"};
        return Opened::Failed;
    }
    avcodec_parameters_to_context(s.dec, s.Stream()->codecpar);
    s.dec->thread_count = 1;
    if (const int r = avcodec_open2(s.dec, codec, nullptr); r < 0) {
        problem = {ProblemReason::Unsupported,
                   std::string("the ") + kind + " decoder (" + codec->name + ") refuses the stream: " + AvError(r)};
        return Opened::Failed;
    }
    s.startPts = s.Stream()->start_time != AV_NOPTS_VALUE ? s.Stream()->start_time : 0;
    return Opened::Ok;
}

}  // namespace

FfmpegMoviePlayer::FfmpegMoviePlayer(VideoSurface* surface, QObject* parent) : MoviePlayer(parent), m_surface(surface)
{
    av_log_set_level(AV_LOG_FATAL);  // a damaged frame is passed over, not told on the terminal
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &FfmpegMoviePlayer::Tick);
}

FfmpegMoviePlayer::~FfmpegMoviePlayer()
{
    m_timer.stop();
    if (m_sink)
        m_sink->stop();
    m_sink.reset();
    m_video.reset();
    m_audio.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<FileProblem> FfmpegMoviePlayer::Open(const std::filesystem::path& file)
{
    m_file = file;
    if (const FileError e = OpenDiscFile(file, m_fd); e != FileError::None)
        return FileProblem{ProblemReasonOf(e), {}};
    FileProblem problem;
    auto video = std::make_unique<MovieStream>();
    switch (OpenStream(*video, m_fd, file, AVMEDIA_TYPE_VIDEO, problem)) {
    case Opened::Failed:
        return problem;
    case Opened::NoStream:
        video.reset();
        break;
    case Opened::Ok:
        break;
    }
    auto audio = std::make_unique<MovieStream>();
    switch (OpenStream(*audio, m_fd, file, AVMEDIA_TYPE_AUDIO, problem)) {
    case Opened::Failed:
        // A sound nothing here decodes: the picture alone is no movie to
        // claim as playing, nor is silence.
        return problem;
    case Opened::NoStream:
        audio.reset();
        break;
    case Opened::Ok:
        break;
    }
    if (!video && !audio)
        return FileProblem{ProblemReason::Invalid, "no picture and no sound in the file"};
    const AVFormatContext* fmt = (video ? video : audio)->fmt;
    if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
        m_durationMs = fmt->duration / 1000;
    if (audio) {
        // 16-bit samples at the stream's own rate, mono or stereo.
        AVChannelLayout in{};
        if (av_channel_layout_copy(&in, &audio->dec->ch_layout) < 0 || in.order == AV_CHANNEL_ORDER_UNSPEC) {
            const int n = in.nb_channels > 0 ? in.nb_channels : 1;
            av_channel_layout_uninit(&in);
            av_channel_layout_default(&in, n);
        }
        audio->outChannels = std::min(in.nb_channels, 2);
        AVChannelLayout out{};
        av_channel_layout_default(&out, audio->outChannels);
        const int r = swr_alloc_set_opts2(&audio->swr, &out, AV_SAMPLE_FMT_S16, audio->dec->sample_rate, &in,
                                          audio->dec->sample_fmt, audio->dec->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        if (r < 0 || swr_init(audio->swr) < 0 || audio->dec->sample_rate < 1000 ||
            audio->dec->sample_rate > 384000)
            return FileProblem{ProblemReason::Unsupported, "the sound's samples cannot be converted"};
    }
    m_video = std::move(video);
    m_audio = std::move(audio);
    return std::nullopt;
}

qint64 FfmpegMoviePlayer::ClockMs() const
{
    return m_state == State::Playing ? m_clockBaseMs + m_clock.elapsed() : m_clockBaseMs;
}

qint64 FfmpegMoviePlayer::Position() const
{
    const qint64 ms = ClockMs();
    return m_durationMs > 0 ? std::min(ms, m_durationMs) : ms;
}

void FfmpegMoviePlayer::SetState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

bool FfmpegMoviePlayer::DecodeVideo()
{
    MovieStream& v = *m_video;
    if (!v.NextFrame())
        return false;
    const int64_t pts = v.frame->best_effort_timestamp;
    if (pts != AV_NOPTS_VALUE) {
        m_nextMs = v.Ms(pts);
    } else {
        // No time on the frame: one frame's length after the last.
        const AVRational rate = v.Stream()->avg_frame_rate.num > 0 ? v.Stream()->avg_frame_rate : AVRational{10, 1};
        m_nextMs = v.lastMs + qint64(1000) * rate.den / rate.num;
    }
    m_nextMs = std::max<qint64>(m_nextMs, 0);
    v.lastMs = m_nextMs;
    return true;
}

void FfmpegMoviePlayer::Present()
{
    const AVFrame* f = m_video->frame;
    const int w = f->width, h = f->height;
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
        return;  // no picture a page could hold
    m_video->sws = sws_getCachedContext(m_video->sws, w, h, AVPixelFormat(f->format), w, h, AV_PIX_FMT_RGB24,
                                        SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!m_video->sws)
        return;
    QImage& image = m_images[m_image];
    m_image ^= 1;
    if (image.size() != QSize(w, h))
        image = QImage(w, h, QImage::Format_RGB888);
    if (image.isNull())
        return;  // out of memory
    uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    int stride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(m_video->sws, f->data, f->linesize, 0, h, dst, stride);
    m_shownAny = true;
    if (m_surface)
        m_surface->Show(image);
}

void FfmpegMoviePlayer::StartAudio()
{
    if (!m_audio || m_sink)
        return;
    QAudioFormat format;
    format.setSampleRate(m_audio->dec->sample_rate);
    format.setChannelCount(m_audio->outChannels);
    format.setSampleFormat(QAudioFormat::Int16);
    m_sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), format);
    m_sink->setBufferSize(format.bytesForDuration(kSoundBufferMs * 1000));
    FollowSoundVolume(m_sink.get());
    m_sinkIo = m_sink->start();  // none without a sound device: nothing is heard then
}

void FfmpegMoviePlayer::FeedAudio()
{
    if (!m_audio || !m_sinkIo)
        return;
    const int frameBytes = 2 * m_audio->outChannels;
    bool rewound = false;
    for (;;) {
        const qint64 free = m_sink->bytesFree() / frameBytes * frameBytes;
        if (free <= 0)
            return;
        if (!m_pcm.isEmpty()) {
            const qint64 n = m_sinkIo->write(m_pcm.constData(), std::min<qint64>(free, m_pcm.size()));
            if (n <= 0)
                return;
            m_pcm.remove(0, n);
            continue;
        }
        if (m_audioDone)
            return;
        MovieStream& a = *m_audio;
        if (!a.NextFrame()) {
            if (m_loop && !rewound) {
                a.Rewind();  // round again without a gap
                rewound = true;
                continue;
            }
            m_audioDone = true;
            m_audioDoneAtMs = ClockMs();
            return;
        }
        rewound = false;
        const int most = swr_get_out_samples(a.swr, a.frame->nb_samples);
        if (most <= 0)
            continue;
        const qsizetype at = m_pcm.size();
        m_pcm.resize(at + qsizetype(most) * frameBytes);
        auto* out = reinterpret_cast<uint8_t*>(m_pcm.data() + at);
        const int got = swr_convert(a.swr, &out, most, const_cast<const uint8_t**>(a.frame->extended_data),
                                    a.frame->nb_samples);
        m_pcm.resize(at + qsizetype(std::max(got, 0)) * frameBytes);
    }
}

bool FfmpegMoviePlayer::AudioHeardOut() const
{
    if (!m_audio || !m_sinkIo)
        return true;
    if (!m_audioDone || !m_pcm.isEmpty())
        return false;
    // The device ran dry: everything was heard. A device that does not say
    // so has had the time any device takes.
    return m_sink->state() != QAudio::ActiveState || ClockMs() - m_audioDoneAtMs >= kSoundDrainMs;
}

bool FfmpegMoviePlayer::Restart(bool sound)
{
    // The picture is read again from a fresh demuxer and decoder: palette
    // changes on the way (AVI `xxpc` chunks) start over with the file's own.
    if (m_video) {
        auto video = std::make_unique<MovieStream>();
        FileProblem problem;
        if (OpenStream(*video, m_fd, m_file, AVMEDIA_TYPE_VIDEO, problem) != Opened::Ok)
            return false;
        m_video = std::move(video);
        m_haveNext = DecodeVideo();
    }
    if (m_audio && sound) {
        m_audio->Rewind();
        swr_init(m_audio->swr);
        m_pcm.clear();
        m_audioDone = false;
        m_audioDoneAtMs = -1;
    }
    m_clockBaseMs = 0;
    m_clock.restart();
    m_atEnd = false;
    return true;
}

void FfmpegMoviePlayer::Seek(qint64 ms)
{
    if (m_video) {
        MovieStream& v = *m_video;
        const int64_t ts = v.startPts + av_rescale_q(ms, AVRational{1, 1000}, v.Stream()->time_base);
        av_seek_frame(v.fmt, v.index, ts, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(v.dec);
        v.flushed = false;
        m_haveNext = DecodeVideo();
    }
    if (m_audio) {
        MovieStream& a = *m_audio;
        const int64_t ts = a.startPts + av_rescale_q(ms, AVRational{1, 1000}, a.Stream()->time_base);
        av_seek_frame(a.fmt, a.index, ts, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(a.dec);
        a.flushed = false;
        swr_init(a.swr);
        m_pcm.clear();
        m_audioDone = false;
        m_audioDoneAtMs = -1;
    }
}

void FfmpegMoviePlayer::Play()
{
    if (m_state == State::Playing || (!m_video && !m_audio))
        return;
    if (m_atEnd && !Restart(true)) {
        emit failed(QStringLiteral("the movie cannot be read again from its beginning"));
        return;
    }
    if (m_video && !m_shownAny) {
        if (!m_haveNext)
            m_haveNext = DecodeVideo();
        if (!m_haveNext) {
            const std::string why = m_video->lastError.empty() ? "no picture in the stream" : m_video->lastError;
            emit failed(QString::fromStdString("no picture could be decoded (" +
                                               std::string(m_video->dec->codec->name) + "): " + why));
            return;
        }
    }
    if (!m_sink)
        StartAudio();
    else if (m_sink->state() == QAudio::SuspendedState)
        m_sink->resume();
    m_clock.restart();
    SetState(State::Playing);
    m_timer.start();
    Tick();
}

void FfmpegMoviePlayer::Pause()
{
    if (m_state != State::Playing)
        return;
    m_clockBaseMs = ClockMs();
    m_timer.stop();
    if (m_sink)
        m_sink->suspend();
    SetState(State::Paused);
}

void FfmpegMoviePlayer::Stop()
{
    if (m_state == State::Playing)
        m_clockBaseMs = ClockMs();
    m_timer.stop();
    if (m_sink)
        m_sink->stop();
    m_sink.reset();
    m_sinkIo = nullptr;
    SetState(State::Stopped);
}

void FfmpegMoviePlayer::SetPosition(qint64 ms)
{
    if (!m_video && !m_audio)
        return;
    ms = std::max<qint64>(ms, 0);
    if (m_durationMs > 0)
        ms = std::min(ms, m_durationMs);
    const bool restart = ms == 0;
    if (restart)
        Restart(true);
    else
        Seek(ms);
    // The picture due at `ms` shows now, playing or not.
    while (m_video && m_haveNext && m_nextMs <= ms) {
        Present();
        m_haveNext = DecodeVideo();
    }
    // What the sound device still holds belongs to the old place.
    if (m_sink) {
        m_sink->stop();
        m_sink.reset();
        m_sinkIo = nullptr;
        if (m_state == State::Playing)
            StartAudio();
    }
    m_atEnd = false;
    m_clockBaseMs = ms;
    m_clock.restart();
    emit positionChanged(ms);
    if (m_state == State::Playing)
        Tick();
}

void FfmpegMoviePlayer::Tick()
{
    if (m_state != State::Playing)
        return;
    const qint64 now = ClockMs();
    if (m_video) {
        while (m_haveNext && m_nextMs <= now) {
            Present();
            m_haveNext = DecodeVideo();
        }
    }
    FeedAudio();
    const bool pictureDone = !m_video || !m_haveNext;
    const bool timeUp = m_durationMs <= 0 || now >= m_durationMs;
    if (pictureDone && timeUp) {
        if (m_loop) {
            // Round again: the picture from its start; the sound carries on
            // and starts over by itself when it runs out.
            if (!Restart(false))
                m_loop = false;  // cannot be read again: it ends instead
            if (m_loop)
                return;
        }
        // Played once: it ends when the sound has been heard out too, or
        // has had the time any sound device takes.
        if (!AudioHeardOut() && now < m_durationMs + kSoundDrainMs + 2000)
            return;
        m_clockBaseMs = m_durationMs > 0 ? m_durationMs : now;
        m_timer.stop();
        m_atEnd = true;
        SetState(State::Stopped);
        emit positionChanged(m_clockBaseMs);
        emit ended();
        return;
    }
    if (now / 100 != (now - kTickMs) / 100)
        emit positionChanged(Position());
}

}  // namespace qm

// What the program loads from the media module, by these names.
extern "C" {

Q_DECL_EXPORT qm::MoviePlayer* qm_make_movie_player(qm::VideoSurface* surface, QObject* parent)
{
    return new qm::FfmpegMoviePlayer(surface, parent);
}

Q_DECL_EXPORT bool qm_movie_container_known(const char* name)
{
    return av_find_input_format(name) != nullptr;
}

// What the disc check asks: the movie opened as the player opens it, with
// what it holds. Safe on any thread: nothing of Qt is touched.
Q_DECL_EXPORT void qm_probe_movie(const std::filesystem::path& file, qm::MovieInfo& out)
{
    using namespace qm;
    av_log_set_level(AV_LOG_FATAL);  // the answer says what is wrong; nothing on the terminal
    out = MovieInfo{};
    int fd = -1;
    if (const FileError e = OpenDiscFile(file, fd); e != FileError::None) {
        out.detail = FileErrorReason(e);
        return;
    }
    auto describe = [](const MovieStream& s) {
        const AVCodecParameters* par = s.Stream()->codecpar;
        const AVCodecDescriptor* d = avcodec_descriptor_get(par->codec_id);
        return std::string(d && d->long_name ? d->long_name : avcodec_get_name(par->codec_id));
    };
    FileProblem problem;
    MovieStream video, audio;
    const Opened v = OpenStream(video, fd, file, AVMEDIA_TYPE_VIDEO, problem);
    const Opened a = v == Opened::Failed ? Opened::Failed : OpenStream(audio, fd, file, AVMEDIA_TYPE_AUDIO, problem);
    const MovieStream* any = v == Opened::Ok ? &video : a == Opened::Ok ? &audio : nullptr;
    if (const AVFormatContext* fmt = any ? any->fmt : video.fmt; fmt && fmt->iformat) {
        out.container = fmt->iformat->long_name ? fmt->iformat->long_name : fmt->iformat->name;
        if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
            out.durationMs = fmt->duration / 1000;
    }
    if (v == Opened::Ok) {
        out.video = describe(video);
        out.width = video.Stream()->codecpar->width;
        out.height = video.Stream()->codecpar->height;
    }
    if (a == Opened::Ok)
        out.audio = describe(audio);
    if (v == Opened::Failed || a == Opened::Failed)
        out.detail = problem.detail;
    else if (!any)
        out.detail = "no picture and no sound in the file";
    else
        out.playable = true;
    ::close(fd);  // the streams, freed on the way out, read no more
}

}  // extern "C"
