#include "media/WavePlayer.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QLoggingCategory>
#include <QMediaDevices>

#include <cstring>
#include <sndfile.h>

Q_LOGGING_CATEGORY(lcWave, "quillmark.wave")

namespace qm {

namespace {

// Longest sound decoded: a page's wave is background music, not an album.
constexpr sf_count_t kMaxFrames = sf_count_t(48000) * 60 * 30;

struct Decoded {
    QByteArray pcm;  // interleaved signed 16-bit
    int rate = 0;
    int channels = 0;
};

std::optional<Decoded> DecodeWave(const std::filesystem::path& path)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) {
        qCInfo(lcWave) << "cannot play" << path.c_str() << sf_strerror(nullptr);
        return std::nullopt;
    }
    std::optional<Decoded> out;
    if (info.channels >= 1 && info.channels <= 8 && info.samplerate >= 1000 && info.samplerate <= 384000 &&
        info.frames > 0 && info.frames <= kMaxFrames) {
        Decoded d;
        d.rate = info.samplerate;
        d.channels = info.channels;
        d.pcm.resize(qsizetype(info.frames) * info.channels * 2);
        sf_count_t got = sf_readf_short(f, reinterpret_cast<short*>(d.pcm.data()), info.frames);
        if (got > 0) {
            d.pcm.resize(qsizetype(got) * info.channels * 2);
            out = std::move(d);
        }
    }
    sf_close(f);
    return out;
}

}  // namespace

PcmSource::PcmSource(QByteArray pcm, bool loop, QObject* parent)
    : QIODevice(parent), m_pcm(std::move(pcm)), m_loop(loop)
{
    open(QIODevice::ReadOnly);
}

qint64 PcmSource::bytesAvailable() const
{
    if (m_loop)
        return std::numeric_limits<int>::max();
    return m_pcm.size() - m_pos + QIODevice::bytesAvailable();
}

qint64 PcmSource::readData(char* data, qint64 maxSize)
{
    qint64 done = 0;
    while (done < maxSize && !m_pcm.isEmpty()) {
        if (m_pos >= m_pcm.size()) {
            if (!m_loop)
                break;
            m_pos = 0;  // the wrap is sample-exact: no gap, no click of our own
        }
        qint64 n = std::min(maxSize - done, m_pcm.size() - m_pos);
        std::memcpy(data + done, m_pcm.constData() + m_pos, size_t(n));
        m_pos += n;
        done += n;
    }
    return done;
}

CWavePlayer::CWavePlayer(QObject* parent) : QObject(parent) {}

CWavePlayer::~CWavePlayer() { Stop(); }

void CWavePlayer::Stop()
{
    if (m_sink)
        m_sink->stop();
    m_sink.reset();
    m_source.reset();
}

void CWavePlayer::Play(const std::optional<std::filesystem::path>& file, bool loop)
{
    Stop();
    if (!file)
        return;  // silence
    std::optional<Decoded> wave = DecodeWave(*file);
    if (!wave)
        return;
    QAudioFormat format;
    format.setSampleRate(wave->rate);
    format.setChannelCount(wave->channels);
    format.setSampleFormat(QAudioFormat::Int16);
    m_source = std::make_unique<PcmSource>(std::move(wave->pcm), loop, nullptr);
    m_sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), format);
    // A sound played once keeps its sink, idle, until the next sound or the
    // end: stopping it when the source runs dry would cut off the samples
    // still on their way through the sound server.
    m_sink->start(m_source.get());
}

}  // namespace qm
