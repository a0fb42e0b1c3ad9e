#include "media/WavePlayer.h"
#include "media/WebMedia.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <sndfile.h>
#include <unistd.h>

#include <cerrno>

#include "core/discfiles.h"
#include "media/SoundVolume.h"

namespace qm {

WaveStream::WaveStream(SNDFILE* file, int channels, bool loop)
    : m_file(file), m_frameBytes(channels * 2), m_loop(loop)
{
    open(QIODevice::ReadOnly);
}

WaveStream::~WaveStream() { sf_close(m_file); }

qint64 WaveStream::bytesAvailable() const
{
    if (m_atEnd)
        return QIODevice::bytesAvailable();
    // The sink only needs to know that more is coming.
    return std::numeric_limits<int>::max();
}

qint64 WaveStream::readData(char* data, qint64 maxSize)
{
    qint64 done = 0;
    bool wrapped = false;
    while (!m_atEnd && maxSize - done >= m_frameBytes) {
        const sf_count_t frames = (maxSize - done) / m_frameBytes;
        const sf_count_t got = sf_readf_short(m_file, reinterpret_cast<short*>(data + done), frames);
        if (got > 0) {
            done += got * m_frameBytes;
            wrapped = false;
            continue;
        }
        // The end, or a read error: once through, or again from the first
        // sample without a gap; a file that gives nothing even from its
        // start ends the sound.
        if (!m_loop || wrapped || sf_seek(m_file, 0, SEEK_SET) < 0) {
            m_atEnd = true;
            break;
        }
        wrapped = true;
    }
    return done;
}

namespace {

// Whether the file's first bytes can be read at all: libsndfile tells a
// read that fails (a disc gone, a bad sector) as a format it does not know.
bool HeadReadable(int fd)
{
    char head[64];
    ssize_t n;
    while ((n = ::pread(fd, head, sizeof head, 0)) < 0 && errno == EINTR) {
    }
    return n >= 0;
}

constexpr const char* kReadFailed = "a read of the file failed";

}  // namespace

CWavePlayer::CWavePlayer(QObject* parent) : QObject(parent) {}

CWavePlayer::~CWavePlayer() { Stop(); }

void CWavePlayer::Stop()
{
    if (m_sink)
        m_sink->stop();
    m_sink.reset();
    m_source.reset();
}

std::optional<FileProblem> CWavePlayer::Play(const DiscFiles& files, const std::filesystem::path& file, bool loop)
{
    Stop();
    // Through the disc's guarded open: a FIFO or a device named as a sound
    // must not hold the player.
    int fd = -1;
    if (const FileError e = files.OpenDescriptor(file, fd); e != FileError::None)
        return FileProblem{ProblemReasonOf(e), {}};
    if (!HeadReadable(fd)) {
        ::close(fd);
        return FileProblem{ProblemReason::Unreadable, kReadFailed};
    }
    SF_INFO info{};
    SNDFILE* f = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (f == nullptr) {
        const int err = sf_error(nullptr);
        return FileProblem{err == SF_ERR_UNRECOGNISED_FORMAT ? ProblemReason::Unsupported : ProblemReason::Invalid,
                           sf_error_number(err)};
    }
    if (info.channels < 1 || info.channels > 8 || info.samplerate < 1000 || info.samplerate > 384000 ||
        info.frames <= 0) {
        sf_close(f);
        return FileProblem{ProblemReason::Invalid, "no samples, or a rate or channel count no sound has"};
    }
    QAudioFormat format;
    format.setSampleRate(info.samplerate);
    format.setChannelCount(info.channels);
    format.setSampleFormat(QAudioFormat::Int16);
    m_source = std::make_unique<WaveStream>(f, info.channels, loop);
    m_sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), format);
    // A sound played once keeps its sink, idle, until the next sound or the
    // end: stopping it when the source runs dry would cut off the samples
    // still on their way through the sound server.
    FollowSoundVolume(m_sink.get());
    m_sink->start(m_source.get());
    return std::nullopt;
}

// What the disc check asks: the wave opened as Play opens it, and every
// sample read once.
std::optional<std::string> CheckWave(const DiscFiles& files, const std::filesystem::path& file)
{
    // The player's own opening and checks, then every sample read once.
    int fd = -1;
    if (const FileError e = files.OpenDescriptor(file, fd); e != FileError::None)
        return std::string(FileErrorReason(e));
    if (!HeadReadable(fd)) {
        ::close(fd);
        return std::string(kReadFailed);
    }
    SF_INFO info{};
    SNDFILE* f = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (f == nullptr)
        return std::string(sf_error_number(sf_error(nullptr)));
    if (info.channels < 1 || info.channels > 8 || info.samplerate < 1000 || info.samplerate > 384000 ||
        info.frames <= 0) {
        sf_close(f);
        return std::string("no samples, or a rate or channel count no sound has");
    }
    std::vector<short> buffer(std::size_t(4096) * std::size_t(info.channels));
    while (sf_readf_short(f, buffer.data(), 4096) > 0) {
    }
    std::optional<std::string> problem;
    if (const int err = sf_error(f); err != SF_ERR_NO_ERROR)
        problem = std::string(sf_error_number(err));
    sf_close(f);
    return problem;
}

}  // namespace qm

// What the program loads from the media module, by these names.
namespace qm {

// A wave for a browser: PCM in a RIFF file plays as it is; anything else the
// sound player reads is decoded to 16-bit PCM, as the sound player plays it.
void WaveForWebInModule(const DiscFiles& files, const std::filesystem::path& file, WebWave& out)
{
    int fd = -1;
    if (const FileError e = files.OpenDescriptor(file, fd); e != FileError::None) {
        out.error = FileErrorReason(e);
        return;
    }
    SF_INFO info{};
    SNDFILE* f = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (f == nullptr) {
        const int err = sf_error(nullptr);
        out.unsupported = err == SF_ERR_UNRECOGNISED_FORMAT;
        out.error = sf_error_number(err);
        return;
    }
    if (info.channels < 1 || info.channels > 8 || info.samplerate < 1000 || info.samplerate > 384000 ||
        info.frames <= 0) {
        sf_close(f);
        out.error = "no samples, or a rate or channel count no sound has";
        return;
    }
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV &&
        (subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_PCM_16)) {
        sf_close(f);
        return;  // as it is
    }
    std::string samples;
    std::vector<short> buffer(std::size_t(4096) * std::size_t(info.channels));
    sf_count_t n = 0;
    while ((n = sf_readf_short(f, buffer.data(), 4096)) > 0)
        samples.append(reinterpret_cast<const char*>(buffer.data()), std::size_t(n) * info.channels * 2);
    const int err = sf_error(f);
    sf_close(f);
    if (err != SF_ERR_NO_ERROR) {
        out.error = sf_error_number(err);
        return;
    }
    if (samples.size() > 0x7fffffffu - 44) {
        out.error = "too long for a wave file";
        return;
    }
    auto le = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.pcm += char((v >> (8 * i)) & 0xff);
    };
    const std::uint32_t rate = std::uint32_t(info.samplerate), channels = std::uint32_t(info.channels);
    out.pcm.reserve(44 + samples.size());
    out.pcm += "RIFF";
    le(std::uint32_t(36 + samples.size()), 4);
    out.pcm += "WAVEfmt ";
    le(16, 4);
    le(1, 2);
    le(channels, 2);
    le(rate, 4);
    le(rate * channels * 2, 4);
    le(channels * 2, 2);
    le(16, 2);
    out.pcm += "data";
    le(std::uint32_t(samples.size()), 4);
    out.pcm += samples;
}

}  // namespace qm

extern "C" {

Q_DECL_EXPORT void qm_wave_for_web(const qm::DiscFiles& files, const std::filesystem::path& file, qm::WebWave& out)
{
    qm::WaveForWebInModule(files, file, out);
}

Q_DECL_EXPORT qm::SoundPlayer* qm_make_wave_player() { return new qm::CWavePlayer(); }

Q_DECL_EXPORT bool qm_check_sound(const qm::DiscFiles& files, const std::filesystem::path& file, std::string& why)
{
    if (std::optional<std::string> problem = qm::CheckWave(files, file)) {
        why = std::move(*problem);
        return false;
    }
    return true;
}

}  // extern "C"
