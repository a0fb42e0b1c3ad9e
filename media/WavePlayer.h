// The page's wave sound: decoded whole with libsndfile (PCM and the ADPCM
// forms discs carry), played through one audio sink that ends exactly with
// the last sample or loops without a gap.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QObject>

#include <memory>

#include "core/document.h"

class QAudioSink;

namespace qm {

// Serves decoded samples to the sink, once or round and round.
class PcmSource : public QIODevice {
public:
    PcmSource(QByteArray pcm, bool loop, QObject* parent);
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_pcm;
    qint64 m_pos = 0;
    bool m_loop;
};

class CWavePlayer : public QObject, public SoundPlayer {
public:
    explicit CWavePlayer(QObject* parent = nullptr);
    ~CWavePlayer() override;

    void Stop() override;
    void Play(const std::optional<std::filesystem::path>& file, bool loop) override;

private:
    std::unique_ptr<QAudioSink> m_sink;
    std::unique_ptr<PcmSource> m_source;
};

}  // namespace qm
