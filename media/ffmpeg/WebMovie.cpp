// A movie for a browser: decoded by FFmpeg's decoders as the movie player
// decodes it (palette formats with the file's palettes), and encoded with
// FFmpeg's VP9 and Opus encoders into WebM, which current browsers play.
#include "media/WebMedia.h"

#include <QtGlobal>

#include <cerrno>
#include <memory>
#include <string>

#include <algorithm>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "core/discfiles.h"

namespace qm {
namespace {

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Nothing a movie names may be opened: the movie is the one file.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

struct Input {
    std::unique_ptr<ByteSource> file;
    int64_t pos = 0;
    static int Read(void* opaque, uint8_t* buf, int size)
    {
        auto* s = static_cast<Input*>(opaque);
        // Through the disc's files: a movie inside a disc image reads the same.
        const std::int64_t n = s->file->ReadAt(std::uint64_t(s->pos), buf, std::size_t(size));
        if (n < 0)
            return AVERROR(EIO);
        if (n == 0)
            return AVERROR_EOF;
        s->pos += n;
        return int(n);
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence)
    {
        auto* s = static_cast<Input*>(opaque);
        const std::uint64_t size = s->file->Size();
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return int64_t(size);
        case SEEK_SET: break;
        case SEEK_CUR: offset += s->pos; break;
        case SEEK_END: offset += int64_t(size); break;
        default: return AVERROR(EINVAL);
        }
        if (offset < 0)
            return AVERROR(EINVAL);
        s->pos = offset;
        return offset;
    }
};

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
    Input in;
    Output out;
    AVIOContext* inIo = nullptr;
    AVIOContext* outIo = nullptr;
    AVFormatContext* ifmt = nullptr;
    AVFormatContext* ofmt = nullptr;
    AVCodecContext* vdec = nullptr;
    AVCodecContext* adec = nullptr;
    AVCodecContext* venc = nullptr;
    AVCodecContext* aenc = nullptr;
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* yuv = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* pkt = nullptr;
    int vin = -1, ain = -1, vout = -1, aout = -1;
    int64_t audioPts = 0;
    int64_t lastVideoPts = -1;
    std::string error;
    bool unsupported = false;

    ~Job()
    {
        av_frame_free(&frame);
        av_frame_free(&yuv);
        av_frame_free(&sound);
        av_packet_free(&pkt);
        if (fifo)
            av_audio_fifo_free(fifo);
        swr_free(&swr);
        sws_freeContext(sws);
        avcodec_free_context(&vdec);
        avcodec_free_context(&adec);
        avcodec_free_context(&venc);
        avcodec_free_context(&aenc);
        avformat_close_input(&ifmt);
        if (ofmt)
            avformat_free_context(ofmt);
        for (AVIOContext** io : {&inIo, &outIo})
            if (*io) {
                av_freep(&(*io)->buffer);
                avio_context_free(io);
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

    bool Open(const DiscFiles& files, const std::filesystem::path& file);
    bool OpenVideo();
    bool OpenAudio();
    bool Run();
    bool Video(AVFrame* f);
    bool Audio(AVFrame* f, bool flush);
    bool Drain(AVCodecContext* enc, int stream);
};

bool Job::Open(const DiscFiles& files, const std::filesystem::path& file)
{
    FileError e = FileError::None;
    if (!(in.file = files.Open(file, e)))
        return Fail(FileErrorReason(e));
    auto* buffer = static_cast<unsigned char*>(av_malloc(64 * 1024));
    inIo = avio_alloc_context(buffer, 64 * 1024, 0, &in, &Input::Read, nullptr, &Input::Seek);
    ifmt = avformat_alloc_context();
    if (!buffer || !inIo || !ifmt) {
        if (!inIo)
            av_free(buffer);
        return Fail("out of memory");
    }
    ifmt->pb = inIo;
    ifmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    ifmt->io_open = &RefuseOpen;
    if (const int r = avformat_open_input(&ifmt, file.c_str(), nullptr, nullptr); r < 0)
        return Fail("not a movie: " + AvError(r));
    if (const int r = avformat_find_stream_info(ifmt, nullptr); r < 0)
        return Fail("the movie's streams cannot be read: " + AvError(r));
    frame = av_frame_alloc();
    yuv = av_frame_alloc();
    sound = av_frame_alloc();
    pkt = av_packet_alloc();
    buffer = static_cast<unsigned char*>(av_malloc(64 * 1024));
    outIo = avio_alloc_context(buffer, 64 * 1024, 1, &out, nullptr, &Output::Write, &Output::Seek);
    if (!frame || !yuv || !sound || !pkt || !outIo) {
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
    return OpenVideo() && OpenAudio();
}

bool Job::OpenVideo()
{
    const AVCodec* codec = nullptr;
    vin = av_find_best_stream(ifmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (vin == AVERROR_STREAM_NOT_FOUND) {
        vin = -1;
        return true;
    }
    if (vin < 0)
        return Fail("no decoder here for the picture", true);
    AVStream* st = ifmt->streams[vin];
    vdec = avcodec_alloc_context3(codec);
    if (!vdec || avcodec_parameters_to_context(vdec, st->codecpar) < 0 || avcodec_open2(vdec, codec, nullptr) < 0)
        return Fail("the picture cannot be decoded", true);
    const AVCodec* vp9 = avcodec_find_encoder_by_name("libvpx-vp9");
    if (!vp9)
        return Fail("no VP9 encoder here", true);
    venc = avcodec_alloc_context3(vp9);
    if (!venc)
        return Fail("out of memory");
    const int w = vdec->width, h = vdec->height;
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192)
        return Fail("the picture has no size a browser can show");
    venc->width = w;
    venc->height = h;
    venc->pix_fmt = AV_PIX_FMT_YUV420P;
    venc->time_base = st->time_base.num > 0 ? st->time_base : AVRational{1, 1000};
    venc->framerate = st->avg_frame_rate;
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
    yuv->width = w;
    yuv->height = h;
    if (av_frame_get_buffer(yuv, 0) < 0)
        return Fail("out of memory");
    return true;
}

bool Job::OpenAudio()
{
    const AVCodec* codec = nullptr;
    ain = av_find_best_stream(ifmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (ain == AVERROR_STREAM_NOT_FOUND) {
        ain = -1;
        return vin >= 0 ? true : Fail("neither picture nor sound");
    }
    if (ain < 0)
        return Fail("no decoder here for the sound", true);
    AVStream* st = ifmt->streams[ain];
    adec = avcodec_alloc_context3(codec);
    if (!adec || avcodec_parameters_to_context(adec, st->codecpar) < 0 || avcodec_open2(adec, codec, nullptr) < 0)
        return Fail("the sound cannot be decoded", true);
    if (adec->sample_rate < 1000 || adec->ch_layout.nb_channels < 1)
        return Fail("the sound has no rate or channels");
    const AVCodec* opus = avcodec_find_encoder_by_name("libopus");
    if (!opus)
        return Fail("no Opus encoder here", true);
    aenc = avcodec_alloc_context3(opus);
    if (!aenc)
        return Fail("out of memory");
    const int channels = adec->ch_layout.nb_channels >= 2 ? 2 : 1;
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
    if (swr_alloc_set_opts2(&swr, &aenc->ch_layout, aenc->sample_fmt, 48000, &adec->ch_layout, adec->sample_fmt,
                            adec->sample_rate, 0, nullptr) < 0 ||
        swr_init(swr) < 0)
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

bool Job::Video(AVFrame* f)
{
    if (f) {
        int64_t pts = f->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            pts = lastVideoPts + 1;
        if (ifmt->streams[vin]->start_time != AV_NOPTS_VALUE)
            pts -= ifmt->streams[vin]->start_time;
        if (pts <= lastVideoPts)
            pts = lastVideoPts + 1;  // the encoder wants rising times
        lastVideoPts = pts;
        sws = sws_getCachedContext(sws, f->width, f->height, AVPixelFormat(f->format), venc->width, venc->height,
                                   AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (!sws || av_frame_make_writable(yuv) < 0)
            return Fail("the picture cannot be converted");
        sws_scale(sws, f->data, f->linesize, 0, f->height, yuv->data, yuv->linesize);
        yuv->pts = pts;
        if (avcodec_send_frame(venc, yuv) < 0)
            return Fail("encoding the picture failed");
    } else if (avcodec_send_frame(venc, nullptr) < 0) {
        return Fail("encoding the picture failed");
    }
    return Drain(venc, vout);
}

bool Job::Audio(AVFrame* f, bool flush)
{
    const int channels = aenc->ch_layout.nb_channels;
    if (f) {
        const int most = swr_get_out_samples(swr, f->nb_samples);
        if (most > 0) {
            uint8_t** data = nullptr;
            if (av_samples_alloc_array_and_samples(&data, nullptr, channels, most, aenc->sample_fmt, 0) < 0)
                return Fail("out of memory");
            const int got = swr_convert(swr, data, most, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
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
    auto receive = [&](AVCodecContext* dec, bool video) {
        for (;;) {
            const int r = avcodec_receive_frame(dec, frame);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
                return true;  // a damaged frame is skipped, as the player skips it
            const bool ok = video ? Video(frame) : Audio(frame, false);
            av_frame_unref(frame);
            if (!ok)
                return false;
        }
    };
    while (av_read_frame(ifmt, pkt) >= 0) {
        bool ok = true;
        if (pkt->stream_index == vin && vin >= 0) {
            if (avcodec_send_packet(vdec, pkt) >= 0)
                ok = receive(vdec, true);
        } else if (pkt->stream_index == ain && ain >= 0) {
            if (avcodec_send_packet(adec, pkt) >= 0)
                ok = receive(adec, false);
        }
        av_packet_unref(pkt);
        if (!ok)
            return false;
    }
    if (vin >= 0) {
        avcodec_send_packet(vdec, nullptr);
        if (!receive(vdec, true) || !Video(nullptr))
            return false;
    }
    if (ain >= 0) {
        avcodec_send_packet(adec, nullptr);
        if (!receive(adec, false) || !Audio(nullptr, true))
            return false;
    }
    if (const int r = av_write_trailer(ofmt); r < 0)
        return Fail("writing the movie failed: " + AvError(r));
    avio_flush(outIo);
    return true;
}

}  // namespace
}  // namespace qm

extern "C" {

Q_DECL_EXPORT void qm_movie_for_web(const qm::DiscFiles& files, const std::filesystem::path& file, qm::WebMovie& out)
{
    av_log_set_level(AV_LOG_QUIET);
    qm::Job job;
    if (job.Open(files, file) && job.Run()) {
        out.webm = std::move(job.out.bytes);
        return;
    }
    out.error = job.error.empty() ? "the movie cannot be encoded" : job.error;
    out.unsupported = job.unsupported;
}

}  // extern "C"
