#include "media/source/MovieSource.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace qm {

namespace {

constexpr int kIoBufferBytes = 64 * 1024;
// Decoding errors in a row after which a stream is taken as ended.
constexpr int kMaxErrorsInRow = 50;
// Packets read ahead for one stream while the other was sought; beyond
// this the oldest are let go (a file that stores its streams far apart).
constexpr std::size_t kMaxQueuedBytes = std::size_t(64) << 20;
// Packets read in a row, none of them for the stream that wants one, after
// which that stream is taken as ended: a damaged file can make a demuxer
// give the other stream's packets (or the same ones) without end.
constexpr std::size_t kMaxPacketsPassedOver = std::size_t(1) << 16;
// Packets a decoder may take in a row without giving a frame.
constexpr std::size_t kMaxPacketsWithoutFrame = 4096;
// A lap shorter than this is no loop to play round and round.
constexpr std::int64_t kMinLapUs = 10'000;
// Palettes remembered for seeks; a file that changes it more often keeps
// its first ones.
constexpr std::size_t kMaxPalettes = 4096;

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Nothing a movie file says may open another file or address (external
// data references, playlists): the movie is the one file on the disc.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

std::string Describe(const AVStream* stream)
{
    const AVCodecParameters* par = stream->codecpar;
    const AVCodecDescriptor* d = avcodec_descriptor_get(par->codec_id);
    return d && d->long_name ? d->long_name : avcodec_get_name(par->codec_id);
}

// One stream that is decoded: its decoder, and the packets the demuxer has
// read for it and it has not taken yet.
struct Lane {
    int index = -1;
    AVStream* stream = nullptr;
    AVCodecContext* dec = nullptr;
    AVFrame* frame = nullptr;
    std::deque<AVPacket*> queue;
    std::size_t queuedBytes = 0;
    bool ended = false;    // no more packets will come for it
    bool drained = false;  // and the decoder was told so
    std::int64_t startPts = 0;
    std::string lastError;

    Lane() = default;
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;
    ~Lane()
    {
        Clear();
        av_frame_free(&frame);
        avcodec_free_context(&dec);
    }

    bool Active() const { return dec != nullptr; }

    void Push(AVPacket* p)
    {
        queue.push_back(p);
        queuedBytes += std::size_t(std::max(p->size, 0));
        while (queuedBytes > kMaxQueuedBytes && queue.size() > 1) {
            AVPacket* old = queue.front();
            queue.pop_front();
            queuedBytes -= std::size_t(std::max(old->size, 0));
            av_packet_free(&old);
        }
    }
    AVPacket* Pop()
    {
        AVPacket* p = queue.front();
        queue.pop_front();
        queuedBytes -= std::size_t(std::max(p->size, 0));
        return p;
    }
    void Unpop(AVPacket* p)
    {
        queue.push_front(p);
        queuedBytes += std::size_t(std::max(p->size, 0));
    }
    void Clear()
    {
        for (AVPacket* p : queue)
            av_packet_free(&p);
        queue.clear();
        queuedBytes = 0;
    }

    std::int64_t Ms(std::int64_t pts) const
    {
        return av_rescale_q(pts - startPts, stream->time_base, AVRational{1, 1000});
    }
};

using Palette = std::array<std::uint8_t, AVPALETTE_SIZE>;

}  // namespace

struct MovieSource::Impl {
    std::unique_ptr<ByteSource> file;
    std::uint64_t pos = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* fmt = nullptr;
    AVPacket* pkt = nullptr;
    Lane video, audio;
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    int outChannels = 0;
    std::vector<std::int16_t> samples;

    bool loop = false;
    bool soundWanted = true;
    bool demuxEnded = false;
    // A read of the file failed (a disc gone, a bad sector): what is
    // played ends there, and the player is told it was no end of the movie.
    bool readFailed = false;
    std::uint64_t failedAt = 0;
    int lap = 0;
    std::int64_t lapUs = 0;     // a lap's length: the movie's, or the furthest packet end of the first lap
    std::int64_t lapEndUs = 0;  // the furthest packet end of this lap, from the movie's start

    // The palettes the file gave with its pictures, by their time in the
    // picture stream: a seek or a new lap puts the one then in force back
    // into the decoder, which otherwise keeps the last.
    std::vector<std::pair<std::int64_t, Palette>> palettes;
    bool restorePalette = false;
    std::int64_t lastMs = -1;  // of the last picture
    Palette lastPalette{};
    bool havePalette = false;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl()
    {
        video.Clear();
        audio.Clear();
        sws_freeContext(sws);
        swr_free(&swr);
        av_packet_free(&pkt);
        avformat_close_input(&fmt);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    static int Read(void* opaque, std::uint8_t* buf, int size)
    {
        auto* s = static_cast<Impl*>(opaque);
        const std::int64_t n = s->file->ReadAt(s->pos, buf, std::size_t(size));
        if (n < 0) {
            if (!s->readFailed)
                s->failedAt = s->pos;
            s->readFailed = true;
            return AVERROR(EIO);
        }
        if (n == 0)
            return AVERROR_EOF;
        s->pos += std::uint64_t(n);
        return int(n);
    }

    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* s = static_cast<Impl*>(opaque);
        const auto size = std::int64_t(s->file->Size());
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return size;
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += std::int64_t(s->pos);
            break;
        case SEEK_END:
            offset += size;
            break;
        default:
            return AVERROR(EINVAL);
        }
        if (offset < 0)
            return AVERROR(EINVAL);
        s->pos = std::uint64_t(offset);
        return offset;
    }

    Lane* LaneOf(int streamIndex)
    {
        if (streamIndex == video.index && video.Active())
            return &video;
        if (streamIndex == audio.index && audio.Active() && soundWanted)
            return &audio;
        return nullptr;
    }

    // Back to the file's beginning for another lap; false when it cannot be.
    bool StartLap()
    {
        if (lapUs <= 0)
            lapUs = fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0 ? fmt->duration : lapEndUs;
        if (lapUs < kMinLapUs || !SeekFile(0))
            return false;
        ++lap;
        lapEndUs = 0;
        restorePalette = true;
        return true;
    }

    bool SeekFile(std::int64_t ms)
    {
        const Lane& by = video.Active() ? video : audio;
        const std::int64_t ts = by.startPts + av_rescale_q(ms, AVRational{1, 1000}, by.stream->time_base);
        return av_seek_frame(fmt, by.index, ts, AVSEEK_FLAG_BACKWARD) >= 0;
    }

    // The packet's times moved on by the laps before this one, and the
    // furthest end seen noted.
    void Shift(AVPacket* p, const Lane& lane)
    {
        const AVRational tb = lane.stream->time_base;
        const std::int64_t from = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
        if (from != AV_NOPTS_VALUE) {
            const std::int64_t end = av_rescale_q(from - lane.startPts + std::max<std::int64_t>(p->duration, 0), tb,
                                                  AV_TIME_BASE_Q);
            lapEndUs = std::max(lapEndUs, end);
        }
        if (lap == 0)
            return;
        const std::int64_t offset = av_rescale_q(std::int64_t(lap) * lapUs, AV_TIME_BASE_Q, tb);
        if (p->pts != AV_NOPTS_VALUE)
            p->pts += offset;
        if (p->dts != AV_NOPTS_VALUE)
            p->dts += offset;
    }

    // Notes the palette a picture packet brings, or gives the first packet
    // after a seek the one in force there.
    void KeepPalette(AVPacket* p, int64_t lapPts)
    {
        std::size_t size = 0;
        const std::uint8_t* given = av_packet_get_side_data(p, AV_PKT_DATA_PALETTE, &size);
        if (given && size >= AVPALETTE_SIZE) {
            restorePalette = false;
            const auto at = std::lower_bound(palettes.begin(), palettes.end(), lapPts,
                                             [](const auto& e, std::int64_t t) { return e.first < t; });
            if ((at == palettes.end() || at->first != lapPts) && palettes.size() < kMaxPalettes) {
                Palette pal;
                std::memcpy(pal.data(), given, AVPALETTE_SIZE);
                palettes.insert(at, {lapPts, pal});
            }
            return;
        }
        if (!restorePalette || palettes.empty())
            return;
        restorePalette = false;
        auto at = std::upper_bound(palettes.begin(), palettes.end(), lapPts,
                                   [](std::int64_t t, const auto& e) { return t < e.first; });
        const Palette& pal = at == palettes.begin() ? at->second : std::prev(at)->second;
        if (std::uint8_t* side = av_packet_new_side_data(p, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE))
            std::memcpy(side, pal.data(), AVPALETTE_SIZE);
    }

    // Reads on until a packet for `want` is queued; false when none will
    // come. Packets of the other stream are queued for it on the way.
    bool Demux(Lane& want)
    {
        int lapsWithout = 0;  // laps begun without a packet for `want`
        std::size_t read = 0;
        while (!want.ended) {
            if (demuxEnded) {
                video.ended = audio.ended = true;
                break;
            }
            if (++read > kMaxPacketsPassedOver) {
                want.ended = true;  // a demuxer going round without end
                break;
            }
            const int r = av_read_frame(fmt, pkt);
            if (r < 0) {
                // The end of the file, or a read it cannot get past: the end.
                // After a failed read there is no going round again.
                if (readFailed) {
                    demuxEnded = true;
                    continue;
                }
                if (loop && ++lapsWithout < 2 && StartLap())
                    continue;
                if (loop && lapsWithout >= 2) {
                    want.ended = true;  // a lap with nothing for it: it has ended
                    break;
                }
                demuxEnded = true;
                continue;
            }
            Lane* lane = LaneOf(pkt->stream_index);
            if (!lane || lane->ended) {
                av_packet_unref(pkt);
                continue;
            }
            const std::int64_t lapPts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            Shift(pkt, *lane);
            if (lane == &video)
                KeepPalette(pkt, lapPts);
            AVPacket* kept = av_packet_alloc();
            if (!kept) {
                av_packet_unref(pkt);
                return false;
            }
            av_packet_move_ref(kept, pkt);
            lane->Push(kept);
            if (lane == &want)
                return true;
        }
        return false;
    }

    // The next decoded frame of `lane` into its frame; false at the end of
    // the stream. Frames that cannot be decoded are passed over.
    bool Decode(Lane& lane)
    {
        av_frame_unref(lane.frame);
        int errors = 0;
        std::size_t sent = 0;
        for (;;) {
            const int r = avcodec_receive_frame(lane.dec, lane.frame);
            if (r == 0)
                return true;
            if (r == AVERROR_EOF)
                return false;
            if (r != AVERROR(EAGAIN)) {
                lane.lastError = AvError(r);
                if (++errors > kMaxErrorsInRow)
                    return false;
                continue;
            }
            if (lane.drained)
                return false;
            if (lane.queue.empty() && !Demux(lane)) {
                avcodec_send_packet(lane.dec, nullptr);
                lane.drained = true;
                continue;
            }
            AVPacket* p = lane.Pop();
            const int s = avcodec_send_packet(lane.dec, p);
            if (s == AVERROR(EAGAIN)) {
                lane.Unpop(p);  // frames to take first
                if (++errors > kMaxErrorsInRow)
                    return false;
                continue;
            }
            av_packet_free(&p);
            if (++sent > kMaxPacketsWithoutFrame) {
                // A decoder that takes packet after packet and gives nothing
                // (round and round, in a looping movie): the stream ends.
                lane.lastError = "no frame from " + std::to_string(sent) + " packets";
                lane.ended = lane.drained = true;
                lane.Clear();
                return false;
            }
            if (s < 0) {
                lane.lastError = AvError(s);
                if (++errors > kMaxErrorsInRow)
                    return false;
            }
        }
    }
};

namespace {

// The pixel formats the period's codecs decode to most (Cinepak and
// Animation: 24-bit; Video 1, Road Pizza: 15-bit), converted by a plain loop
// a row at a time, which the compiler vectorises: libswscale's general path
// for them costs several times as much. False for any other format.
bool ConvertCommon(const AVFrame& f, std::uint8_t* out, std::ptrdiff_t stride)
{
    const int w = f.width, h = f.height;
    auto rows = [&](auto pixel) {
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* src = f.data[0] + std::ptrdiff_t(y) * f.linesize[0];
            auto* dst = reinterpret_cast<std::uint32_t*>(out + std::ptrdiff_t(y) * stride);
            for (int x = 0; x < w; ++x)
                dst[x] = 0xFF000000u | pixel(src, x);
        }
        return true;
    };
    auto five = [](std::uint32_t v) { return (v << 3) | (v >> 2); };  // 5 bits to 8, as libswscale widens them
    switch (f.format) {
    case AV_PIX_FMT_RGB24:
        return rows([](const std::uint8_t* p, int x) {
            return std::uint32_t(p[3 * x]) << 16 | std::uint32_t(p[3 * x + 1]) << 8 | p[3 * x + 2];
        });
    case AV_PIX_FMT_BGR24:
        return rows([](const std::uint8_t* p, int x) {
            return std::uint32_t(p[3 * x + 2]) << 16 | std::uint32_t(p[3 * x + 1]) << 8 | p[3 * x];
        });
    case AV_PIX_FMT_RGB555LE:
        return rows([five](const std::uint8_t* p, int x) {
            const std::uint32_t v = std::uint32_t(p[2 * x]) | std::uint32_t(p[2 * x + 1]) << 8;
            return five((v >> 10) & 31) << 16 | five((v >> 5) & 31) << 8 | five(v & 31);
        });
    default:
        return false;
    }
}

enum class Opened { Ok, NoStream, Failed };

// Finds the best stream of `type` and opens its decoder.
Opened OpenLane(MovieSource::Impl& m, Lane& lane, AVMediaType type, FileProblem& problem)
{
    const char* kind = type == AVMEDIA_TYPE_VIDEO ? "picture" : "sound";
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(m.fmt, type, -1, -1, &codec, 0);
    if (index == AVERROR_STREAM_NOT_FOUND)
        return Opened::NoStream;
    if (index < 0) {
        // A stream there, but nothing here decodes it: say what it is.
        const int any = av_find_best_stream(m.fmt, type, -1, -1, nullptr, 0);
        std::string what = "unknown";
        if (any >= 0) {
            const AVCodecParameters* par = m.fmt->streams[any]->codecpar;
            char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
            av_fourcc_make_string(tag, par->codec_tag);
            what = std::string(avcodec_get_name(par->codec_id)) + ", tag " + tag;
        }
        problem = {ProblemReason::Unsupported, std::string("no decoder here for the ") + kind + " (" + what + ")"};
        return Opened::Failed;
    }
    lane.index = index;
    lane.stream = m.fmt->streams[index];
    lane.dec = avcodec_alloc_context3(codec);
    lane.frame = av_frame_alloc();
    if (!lane.dec || !lane.frame) {
        problem = {ProblemReason::Unreadable, "out of memory"};
        return Opened::Failed;
    }
    avcodec_parameters_to_context(lane.dec, lane.stream->codecpar);
    lane.dec->thread_count = 1;
    if (const int r = avcodec_open2(lane.dec, codec, nullptr); r < 0) {
        problem = {ProblemReason::Unsupported,
                   std::string("the ") + kind + " decoder (" + codec->name + ") refuses the stream: " + AvError(r)};
        avcodec_free_context(&lane.dec);
        return Opened::Failed;
    }
    lane.startPts = lane.stream->start_time != AV_NOPTS_VALUE ? lane.stream->start_time : 0;
    return Opened::Ok;
}

// 16-bit samples at the stream's own rate, mono or stereo.
bool OpenResampler(MovieSource::Impl& m)
{
    const AVCodecContext* dec = m.audio.dec;
    if (dec->sample_rate < 1000 || dec->sample_rate > 384000)
        return false;
    AVChannelLayout in{};
    if (av_channel_layout_copy(&in, &dec->ch_layout) < 0 || in.order == AV_CHANNEL_ORDER_UNSPEC) {
        const int n = in.nb_channels > 0 ? in.nb_channels : 1;
        av_channel_layout_uninit(&in);
        av_channel_layout_default(&in, n);
    }
    m.outChannels = std::clamp(in.nb_channels, 1, 2);
    AVChannelLayout out{};
    av_channel_layout_default(&out, m.outChannels);
    const int r = swr_alloc_set_opts2(&m.swr, &out, AV_SAMPLE_FMT_S16, dec->sample_rate, &in, dec->sample_fmt,
                                      dec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    return r >= 0 && swr_init(m.swr) >= 0;
}

}  // namespace

MovieOpening OpenMovie(std::unique_ptr<ByteSource> file, const std::string& name)
{
    av_log_set_level(AV_LOG_FATAL);  // a damaged frame is passed over, not told on the terminal
    MovieOpening out;
    auto fail = [&out](ProblemReason reason, std::string detail) {
        out.info.detail = detail;
        out.problem = FileProblem{reason, std::move(detail)};
        return std::move(out);
    };
    auto m = std::make_unique<MovieSource::Impl>();
    m->file = std::move(file);
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    m->io = buffer ? avio_alloc_context(buffer, kIoBufferBytes, 0, m.get(), &MovieSource::Impl::Read, nullptr,
                                        &MovieSource::Impl::Seek)
                   : nullptr;
    m->fmt = avformat_alloc_context();
    m->pkt = av_packet_alloc();
    if (!m->io || !m->fmt || !m->pkt) {
        if (!m->io)
            av_free(buffer);
        return fail(ProblemReason::Unreadable, "out of memory");
    }
    m->fmt->pb = m->io;
    m->fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    m->fmt->io_open = &RefuseOpen;
    // The name only helps the container's guess; the bytes are the file's.
    if (const int r = avformat_open_input(&m->fmt, name.c_str(), nullptr, nullptr); r < 0)
        return fail(r == AVERROR_INVALIDDATA ? ProblemReason::Invalid : ProblemReason::Unreadable,
                    "not a movie: " + AvError(r));
    if (const int r = avformat_find_stream_info(m->fmt, nullptr); r < 0)
        return fail(ProblemReason::Invalid, "the movie's streams cannot be read: " + AvError(r));
    if (m->readFailed)
        return fail(ProblemReason::Unreadable, "a read of the file failed at byte " + std::to_string(m->failedAt));
    if (m->fmt->iformat)
        out.info.container = m->fmt->iformat->long_name ? m->fmt->iformat->long_name : m->fmt->iformat->name;
    if (m->fmt->duration != AV_NOPTS_VALUE && m->fmt->duration > 0)
        out.info.durationMs = m->fmt->duration / 1000;

    FileProblem problem;
    const Opened v = OpenLane(*m, m->video, AVMEDIA_TYPE_VIDEO, problem);
    if (v == Opened::Failed)
        return fail(problem.reason, problem.detail);
    if (v == Opened::Ok) {
        out.info.video = Describe(m->video.stream);
        out.info.width = m->video.stream->codecpar->width;
        out.info.height = m->video.stream->codecpar->height;
    }
    // A sound nothing here decodes: the picture alone is no movie to claim
    // as playing, nor is silence.
    const Opened a = OpenLane(*m, m->audio, AVMEDIA_TYPE_AUDIO, problem);
    if (a == Opened::Failed)
        return fail(problem.reason, problem.detail);
    if (a == Opened::Ok)
        out.info.audio = Describe(m->audio.stream);
    if (v != Opened::Ok && a != Opened::Ok)
        return fail(ProblemReason::Invalid, "no picture and no sound in the file");
    if (a == Opened::Ok && !OpenResampler(*m))
        return fail(ProblemReason::Unsupported, "the sound's samples cannot be converted");
    // One demuxer, only the two streams read.
    for (unsigned i = 0; i < m->fmt->nb_streams; ++i)
        if (int(i) != m->video.index && int(i) != m->audio.index)
            m->fmt->streams[i]->discard = AVDISCARD_ALL;
    out.info.playable = true;
    out.source.reset(new MovieSource(std::move(m)));
    out.source->m_info = out.info;
    return out;
}

bool ContainerReadable(const char* name) { return av_find_input_format(name) != nullptr; }

MovieSource::MovieSource(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
MovieSource::~MovieSource() = default;

bool MovieSource::HasPicture() const { return m_impl->video.Active(); }
bool MovieSource::HasSound() const { return m_impl->audio.Active(); }
int MovieSource::SoundRate() const { return HasSound() ? m_impl->audio.dec->sample_rate : 0; }
int MovieSource::SoundChannels() const { return m_impl->outChannels; }

void MovieSource::SetLoop(bool loop) { m_impl->loop = loop; }

void MovieSource::SetSoundWanted(bool wanted)
{
    m_impl->soundWanted = wanted;
    if (!wanted)
        m_impl->audio.Clear();
}

std::string MovieSource::PictureCodec() const
{
    return HasPicture() ? m_impl->video.dec->codec->name : std::string();
}

const std::string& MovieSource::PictureError() const { return m_impl->video.lastError; }

std::optional<std::uint64_t> MovieSource::ReadFailedAt() const
{
    if (!m_impl->readFailed)
        return std::nullopt;
    return m_impl->failedAt;
}

bool MovieSource::NextPicture()
{
    Impl& m = *m_impl;
    Lane& v = m.video;
    if (!v.Active() || !m.Decode(v))
        return false;
    const AVFrame* f = v.frame;
    const std::int64_t pts = f->best_effort_timestamp;
    std::int64_t ms;
    if (pts != AV_NOPTS_VALUE) {
        ms = v.Ms(pts);
    } else {
        // No time on the frame: one frame's length after the last.
        const AVRational rate = v.stream->avg_frame_rate.num > 0 ? v.stream->avg_frame_rate : AVRational{10, 1};
        ms = m.lastMs + std::int64_t(1000) * rate.den / rate.num;
    }
    ms = std::max<std::int64_t>(ms, 0);
    m.lastMs = ms;
    m_picture = {ms, f->width, f->height};
    if (f->format == AV_PIX_FMT_PAL8 && f->data[1]) {
        if (m.havePalette && std::memcmp(m.lastPalette.data(), f->data[1], AVPALETTE_SIZE) != 0)
            ++m_paletteChanges;
        std::memcpy(m.lastPalette.data(), f->data[1], AVPALETTE_SIZE);
        m.havePalette = true;
    }
    return true;
}

bool MovieSource::ConvertPicture(const PixelTarget& target)
{
    Impl& m = *m_impl;
    if (!m.video.Active())
        return false;
    const AVFrame* f = m.video.frame;
    const int w = f->width, h = f->height;
    if (!f->data[0] || w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || target.width < w ||
        target.height < h || !target.pixels)
        return false;
    auto* out = reinterpret_cast<std::uint8_t*>(target.pixels);
    if (f->format == AV_PIX_FMT_PAL8 && f->data[1]) {
        // Palette entries are 0xAARRGGBB words already: a look-up a pixel.
        const auto* pal = reinterpret_cast<const std::uint32_t*>(f->data[1]);
        std::uint32_t opaque[256];
        for (int i = 0; i < 256; ++i)
            opaque[i] = pal[i] | 0xFF000000u;
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* src = f->data[0] + std::ptrdiff_t(y) * f->linesize[0];
            auto* dst = reinterpret_cast<std::uint32_t*>(out + std::ptrdiff_t(y) * target.stride);
            for (int x = 0; x < w; ++x)
                dst[x] = opaque[src[x]];
        }
        return true;
    }
    if (ConvertCommon(*f, out, target.stride))
        return true;
    m.sws = sws_getCachedContext(m.sws, w, h, AVPixelFormat(f->format), w, h, AV_PIX_FMT_RGB32,
                                 SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!m.sws)
        return false;
    std::uint8_t* dst[4] = {out, nullptr, nullptr, nullptr};
    int stride[4] = {int(target.stride), 0, 0, 0};
    sws_scale(m.sws, f->data, f->linesize, 0, h, dst, stride);
    return true;
}

std::optional<MovieSource::Sound> MovieSource::NextSound()
{
    Impl& m = *m_impl;
    Lane& a = m.audio;
    if (!a.Active() || !m.soundWanted)
        return std::nullopt;
    for (;;) {
        if (!m.Decode(a))
            return std::nullopt;
        const AVFrame* f = a.frame;
        const int most = swr_get_out_samples(m.swr, f->nb_samples);
        if (most <= 0)
            continue;
        m.samples.resize(std::size_t(most) * std::size_t(m.outChannels));
        auto* out = reinterpret_cast<std::uint8_t*>(m.samples.data());
        const int got =
            swr_convert(m.swr, &out, most, const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples);
        if (got <= 0)
            continue;
        const std::int64_t pts = f->best_effort_timestamp;
        return Sound{m.samples.data(), got, pts != AV_NOPTS_VALUE ? std::max<std::int64_t>(a.Ms(pts), 0) : -1};
    }
}

SoundFit FitSound(const MovieSource::Sound& sound, std::int64_t framesSoFar, int rate, std::int64_t startMs)
{
    // Sound off from where the samples so far have brought it by more than
    // this is moved there; a gap is filled with at most a second at once.
    constexpr int kSlackMs = 20;
    constexpr int kMaxGapMs = 1000;
    SoundFit fit;
    if (sound.ms < 0)
        return fit;
    const std::int64_t slack = std::int64_t(rate) * kSlackMs / 1000;
    const auto at = std::int64_t(std::llround(double(sound.ms - startMs) * rate / 1000.0));
    if (at > framesSoFar + slack)
        fit.gap = std::min<std::int64_t>(at - framesSoFar, std::int64_t(rate) * kMaxGapMs / 1000);
    else if (at < framesSoFar - slack)
        fit.skip = std::min<std::int64_t>(framesSoFar - at, sound.frames);
    return fit;
}

void MovieSource::Seek(std::int64_t ms)
{
    Impl& m = *m_impl;
    m.SeekFile(std::max<std::int64_t>(ms, 0));
    for (Lane* lane : {&m.video, &m.audio}) {
        if (!lane->Active())
            continue;
        avcodec_flush_buffers(lane->dec);
        lane->Clear();
        lane->ended = false;
        lane->drained = false;
    }
    if (m.swr)
        swr_init(m.swr);
    m.demuxEnded = false;
    m.lap = 0;
    m.lapEndUs = 0;
    m.lastMs = -1;
    m.restorePalette = true;
}

}  // namespace qm
