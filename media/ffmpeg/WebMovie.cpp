// A movie for a browser: read and decoded by the movie source, as the
// movie player reads it (palette pictures through their palettes and
// palette changes, the sound as 16-bit samples set on the movie's
// timeline), and encoded with FFmpeg's VP9 and Opus encoders into WebM,
// which current browsers play.
#include "media/WebMedia.h"

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "core/bytesource.h"
#include "media/source/MovieSource.h"

namespace qm {
namespace {

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The WebM file is written into memory.
struct Output {
    std::string bytes;
    int64_t pos = 0;
    static int Write(void* opaque, uint8_t* buf, int size)  // FFmpeg 5 passes it unconst
    {
        auto* o = static_cast<Output*>(opaque);
        if (o->pos + size > int64_t(o->bytes.size()))
            o->bytes.resize(std::size_t(o->pos + size));
        std::copy(buf, buf + size, o->bytes.begin() + o->pos);
        o->pos += size;
        return size;
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence)
    {
        auto* o = static_cast<Output*>(opaque);
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return int64_t(o->bytes.size());
        case SEEK_SET: break;
        case SEEK_CUR: offset += o->pos; break;
        case SEEK_END: offset += int64_t(o->bytes.size()); break;
        default: return AVERROR(EINVAL);
        }
        if (offset < 0)
            return AVERROR(EINVAL);
        o->pos = offset;
        return offset;
    }
};

// One transcoding, its FFmpeg objects freed together.
struct Job {
    std::unique_ptr<MovieSource> source;
    Output out;
    AVIOContext* outIo = nullptr;
    AVFormatContext* ofmt = nullptr;
    AVCodecContext* venc = nullptr;
    AVCodecContext* aenc = nullptr;
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* yuv = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* pkt = nullptr;
    int vout = -1, aout = -1;
    // The pictures as the player's surface gets them: 0xffRRGGBB words.
    std::vector<std::uint32_t> canvas, odd;
    int width = 0, height = 0;
    bool havePicture = false;  // one decoded and not yet encoded
    int64_t lastVideoMs = -1;
    int64_t audioPts = 0;      // at 48 kHz, of the next frame to the encoder
    int64_t soundFrames = 0;   // at the movie's rate, given to the converter
    std::string error;
    bool unsupported = false;
    bool unreadable = false;

    ~Job()
    {
        av_frame_free(&yuv);
        av_frame_free(&sound);
        av_packet_free(&pkt);
        if (fifo)
            av_audio_fifo_free(fifo);
        swr_free(&swr);
        sws_freeContext(sws);
        avcodec_free_context(&venc);
        avcodec_free_context(&aenc);
        if (ofmt)
            avformat_free_context(ofmt);
        if (outIo) {
            av_freep(&outIo->buffer);
            avio_context_free(&outIo);
        }
    }

    bool Fail(std::string why, bool notHere = false)
    {
        if (error.empty()) {
            error = std::move(why);
            unsupported = notHere;
        }
        return false;
    }

    bool Open(std::unique_ptr<ByteSource> file, const std::string& name);
    bool OpenVideo();
    bool OpenAudio();
    bool Run();
    bool Video(bool flush);
    bool Audio(const MovieSource::Sound* s, bool flush);
    bool Drain(AVCodecContext* enc, int stream);
};

bool Job::Open(std::unique_ptr<ByteSource> file, const std::string& name)
{
    MovieOpening opened = OpenMovie(std::move(file), name);
    if (!opened.source) {
        const FileProblem p = opened.problem.value_or(FileProblem{ProblemReason::Invalid, "not a movie"});
        unreadable = p.reason == ProblemReason::Unreadable;
        return Fail(p.detail.empty() ? "not a movie" : p.detail, p.reason == ProblemReason::Unsupported);
    }
    source = std::move(opened.source);
    source->SetLoop(false);
    source->SetSoundWanted(true);
    yuv = av_frame_alloc();
    sound = av_frame_alloc();
    pkt = av_packet_alloc();
    auto* buffer = static_cast<unsigned char*>(av_malloc(64 * 1024));
    outIo = buffer ? avio_alloc_context(buffer, 64 * 1024, 1, &out, nullptr, &Output::Write, &Output::Seek) : nullptr;
    if (!yuv || !sound || !pkt || !outIo) {
        if (!outIo)
            av_free(buffer);
        return Fail("out of memory");
    }
    if (avformat_alloc_output_context2(&ofmt, nullptr, "webm", nullptr) < 0 || !ofmt)
        return Fail("no WebM writer here", true);
    ofmt->pb = outIo;
    // The same movie gives the same file (no random ids, no dates): the
    // site names files by their content.
    ofmt->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
    if (!OpenVideo() || !OpenAudio())
        return false;
    if (vout < 0 && aout < 0)
        return Fail("neither a picture nor a sound could be decoded");
    return true;
}

bool Job::OpenVideo()
{
    // The first picture gives the size; a movie whose pictures all fail to
    // decode shows none, as on the page.
    if (!source->HasPicture() || !source->NextPicture())
        return true;
    havePicture = true;
    width = source->CurrentPicture().width;
    height = source->CurrentPicture().height;
    if (width <= 0 || height <= 0 || width > MovieSource::kMaxSide || height > MovieSource::kMaxSide)
        return Fail("the picture has no size a browser can show");
    const AVCodec* vp9 = avcodec_find_encoder_by_name("libvpx-vp9");
    if (!vp9)
        return Fail("no VP9 encoder here", true);
    venc = avcodec_alloc_context3(vp9);
    if (!venc)
        return Fail("out of memory");
    // 4:2:0 wants even sides; the odd row or column is the last one again.
    venc->width = (width + 1) & ~1;
    venc->height = (height + 1) & ~1;
    venc->pix_fmt = AV_PIX_FMT_YUV420P;
    venc->time_base = {1, 1000};  // the source's pictures come in milliseconds
    venc->gop_size = 120;
    venc->flags |= AV_CODEC_FLAG_BITEXACT;
    if (ofmt->oformat->flags & AVFMT_GLOBALHEADER)
        venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    // Constant quality that keeps the look of small, old pictures; fast.
    av_dict_set(&opts, "crf", "32", 0);
    av_dict_set(&opts, "b", "0", 0);
    av_dict_set(&opts, "deadline", "realtime", 0);
    av_dict_set(&opts, "cpu-used", "8", 0);
    av_dict_set(&opts, "row-mt", "1", 0);
    const int r = avcodec_open2(venc, vp9, &opts);
    av_dict_free(&opts);
    if (r < 0)
        return Fail("the VP9 encoder refused the picture: " + AvError(r), true);
    AVStream* os = avformat_new_stream(ofmt, nullptr);
    if (!os || avcodec_parameters_from_context(os->codecpar, venc) < 0)
        return Fail("out of memory");
    os->time_base = venc->time_base;
    vout = os->index;
    yuv->format = AV_PIX_FMT_YUV420P;
    yuv->width = venc->width;
    yuv->height = venc->height;
    if (av_frame_get_buffer(yuv, 0) < 0)
        return Fail("out of memory");
    canvas.assign(std::size_t(venc->width) * std::size_t(venc->height), 0xFF000000u);
    sws = sws_getContext(venc->width, venc->height, AV_PIX_FMT_RGB32, venc->width, venc->height, AV_PIX_FMT_YUV420P,
                         SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    return sws ? true : Fail("the picture cannot be converted");
}

bool Job::OpenAudio()
{
    if (!source->HasSound())
        return true;
    const int rate = source->SoundRate(), channels = source->SoundChannels();
    if (rate < 1000 || channels < 1)
        return Fail("the sound has no rate or channels");
    const AVCodec* opus = avcodec_find_encoder_by_name("libopus");
    if (!opus)
        return Fail("no Opus encoder here", true);
    aenc = avcodec_alloc_context3(opus);
    if (!aenc)
        return Fail("out of memory");
    av_channel_layout_default(&aenc->ch_layout, channels);
    aenc->sample_rate = 48000;
    aenc->sample_fmt = AV_SAMPLE_FMT_FLT;
    aenc->bit_rate = channels * 48000;
    aenc->time_base = {1, 48000};
    aenc->flags |= AV_CODEC_FLAG_BITEXACT;
    if (ofmt->oformat->flags & AVFMT_GLOBALHEADER)
        aenc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int r = avcodec_open2(aenc, opus, nullptr); r < 0)
        return Fail("the Opus encoder refused the sound: " + AvError(r), true);
    AVStream* os = avformat_new_stream(ofmt, nullptr);
    if (!os || avcodec_parameters_from_context(os->codecpar, aenc) < 0)
        return Fail("out of memory");
    os->time_base = aenc->time_base;
    aout = os->index;
    AVChannelLayout in{};
    av_channel_layout_default(&in, channels);
    const int r = swr_alloc_set_opts2(&swr, &aenc->ch_layout, aenc->sample_fmt, 48000, &in, AV_SAMPLE_FMT_S16, rate,
                                      0, nullptr);
    av_channel_layout_uninit(&in);
    if (r < 0 || swr_init(swr) < 0)
        return Fail("the sound cannot be converted");
    fifo = av_audio_fifo_alloc(aenc->sample_fmt, channels, 4096);
    return fifo ? true : Fail("out of memory");
}

bool Job::Drain(AVCodecContext* enc, int stream)
{
    for (;;) {
        const int r = avcodec_receive_packet(enc, pkt);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0)
            return Fail("encoding failed: " + AvError(r));
        pkt->stream_index = stream;
        av_packet_rescale_ts(pkt, enc->time_base, ofmt->streams[stream]->time_base);
        if (const int w = av_interleaved_write_frame(ofmt, pkt); w < 0)
            return Fail("writing the movie failed: " + AvError(w));
    }
}

// The picture last decoded, into the canvas and on to the encoder.
bool Job::Video(bool flush)
{
    if (flush) {
        if (avcodec_send_frame(venc, nullptr) < 0)
            return Fail("encoding the picture failed");
        return Drain(venc, vout);
    }
    const MovieSource::Picture& pic = source->CurrentPicture();
    const int cw = venc->width, ch = venc->height;
    bool drawn;
    if (pic.width <= width && pic.height <= height) {
        drawn = source->ConvertPicture({canvas.data(), std::ptrdiff_t(cw) * 4, width, height});
    } else {
        // A picture larger than the first: its part that fits is shown.
        odd.resize(std::size_t(pic.width) * std::size_t(pic.height));
        drawn = source->ConvertPicture({odd.data(), std::ptrdiff_t(pic.width) * 4, pic.width, pic.height});
        if (drawn)
            for (int y = 0; y < height; ++y)
                std::memcpy(&canvas[std::size_t(y) * cw], &odd[std::size_t(y) * std::size_t(pic.width)],
                            std::size_t(width) * 4);
    }
    if (!drawn)
        return true;  // passed over, as the player passes it over
    // The padding of an odd side repeats the picture's edge.
    if (cw != width)
        for (int y = 0; y < height; ++y)
            canvas[std::size_t(y) * cw + std::size_t(width)] = canvas[std::size_t(y) * cw + std::size_t(width) - 1];
    if (ch != height)
        std::memcpy(&canvas[std::size_t(height) * cw], &canvas[std::size_t(height - 1) * cw], std::size_t(cw) * 4);
    int64_t ms = pic.ms;
    if (ms <= lastVideoMs)
        ms = lastVideoMs + 1;  // the encoder wants rising times
    lastVideoMs = ms;
    if (av_frame_make_writable(yuv) < 0)
        return Fail("out of memory");
    const uint8_t* src[4] = {reinterpret_cast<const uint8_t*>(canvas.data()), nullptr, nullptr, nullptr};
    const int stride[4] = {cw * 4, 0, 0, 0};
    sws_scale(sws, src, stride, 0, ch, yuv->data, yuv->linesize);
    yuv->pts = ms;
    if (avcodec_send_frame(venc, yuv) < 0)
        return Fail("encoding the picture failed");
    return Drain(venc, vout);
}

bool Job::Audio(const MovieSource::Sound* s, bool flush)
{
    const int channels = aenc->ch_layout.nb_channels;
    if (s) {
        // On the movie's timeline as the player puts it: silence for a gap,
        // an overlap let go.
        const SoundFit fit = FitSound(*s, soundFrames, source->SoundRate(), 0);
        std::vector<std::int16_t> samples(std::size_t(fit.gap + s->frames - fit.skip) * std::size_t(channels), 0);
        if (s->frames > fit.skip)
            std::memcpy(samples.data() + fit.gap * channels, s->samples + fit.skip * channels,
                        std::size_t(s->frames - fit.skip) * std::size_t(channels) * sizeof(std::int16_t));
        const int frames = int(samples.size() / std::size_t(channels));
        soundFrames += frames;
        const int most = swr_get_out_samples(swr, frames);
        if (most > 0 && frames > 0) {
            uint8_t** data = nullptr;
            if (av_samples_alloc_array_and_samples(&data, nullptr, channels, most, aenc->sample_fmt, 0) < 0)
                return Fail("out of memory");
            const auto* in = reinterpret_cast<const uint8_t*>(samples.data());
            const int got = swr_convert(swr, data, most, &in, frames);
            if (got > 0)
                av_audio_fifo_write(fifo, reinterpret_cast<void**>(data), got);
            av_freep(&data[0]);
            av_freep(&data);
        }
    } else if (flush) {
        // What the converter still holds.
        const int most = swr_get_out_samples(swr, 0);
        if (most > 0) {
            uint8_t** data = nullptr;
            if (av_samples_alloc_array_and_samples(&data, nullptr, channels, most, aenc->sample_fmt, 0) < 0)
                return Fail("out of memory");
            const int got = swr_convert(swr, data, most, nullptr, 0);
            if (got > 0)
                av_audio_fifo_write(fifo, reinterpret_cast<void**>(data), got);
            av_freep(&data[0]);
            av_freep(&data);
        }
    }
    const int size = aenc->frame_size > 0 ? aenc->frame_size : 960;
    while (av_audio_fifo_size(fifo) >= size || (flush && av_audio_fifo_size(fifo) > 0)) {
        const int n = std::min(size, av_audio_fifo_size(fifo));
        av_frame_unref(sound);
        sound->nb_samples = size;
        sound->format = aenc->sample_fmt;
        sound->sample_rate = 48000;
        av_channel_layout_copy(&sound->ch_layout, &aenc->ch_layout);
        if (av_frame_get_buffer(sound, 0) < 0)
            return Fail("out of memory");
        av_samples_set_silence(sound->extended_data, 0, size, channels, aenc->sample_fmt);
        av_audio_fifo_read(fifo, reinterpret_cast<void**>(sound->extended_data), n);
        sound->pts = audioPts;
        audioPts += size;
        if (avcodec_send_frame(aenc, sound) < 0)
            return Fail("encoding the sound failed");
        if (!Drain(aenc, aout))
            return false;
    }
    if (flush) {
        avcodec_send_frame(aenc, nullptr);
        return Drain(aenc, aout);
    }
    return true;
}

bool Job::Run()
{
    if (const int r = avformat_write_header(ofmt, nullptr); r < 0)
        return Fail("writing the movie failed: " + AvError(r));
    // The two streams taken in the order of their times, as they play:
    // the writer interleaves them without holding the whole movie.
    std::optional<MovieSource::Sound> heard = aout >= 0 ? source->NextSound() : std::nullopt;
    const int rate = aout >= 0 ? source->SoundRate() : 1;
    constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
    while (havePicture || heard) {
        const int64_t pictureMs = havePicture ? source->CurrentPicture().ms : kNever;
        const int64_t soundMs = !heard ? kNever : heard->ms >= 0 ? heard->ms : soundFrames * 1000 / rate;
        if (havePicture && pictureMs <= soundMs) {
            if (!Video(false))
                return false;
            havePicture = source->NextPicture();
        } else {
            if (!Audio(&*heard, false))
                return false;
            heard = source->NextSound();
        }
    }
    // Cut short by a read that failed: no movie to publish as if whole.
    if (const std::optional<std::uint64_t> at = source->ReadFailedAt()) {
        unreadable = true;
        return Fail("a read of the file failed at byte " + std::to_string(*at));
    }
    if (vout >= 0 && !Video(true))
        return false;
    if (aout >= 0 && !Audio(nullptr, true))
        return false;
    if (const int r = av_write_trailer(ofmt); r < 0)
        return Fail("writing the movie failed: " + AvError(r));
    avio_flush(outIo);
    return true;
}

}  // namespace
}  // namespace qm

extern "C" {

// The movie whose bytes `file` reads (the module takes them), for a
// published site.
Q_DECL_EXPORT void qm_movie_for_web(qm::ByteSource* file, const std::string& name, qm::WebMovie& out)
{
    qm::Job job;
    if (job.Open(std::unique_ptr<qm::ByteSource>(file), name) && job.Run()) {
        out.webm = std::move(job.out.bytes);
        return;
    }
    out.error = job.error.empty() ? "the movie cannot be encoded" : job.error;
    out.unsupported = job.unsupported;
    out.unreadable = job.unreadable;
}

}  // extern "C"
