// The page's wave sound, in the media module: read as it plays with libsndfile (PCM and the
// ADPCM forms discs carry), through one audio sink that ends exactly with
// the last sample or loops without a gap. Nothing is decoded ahead, so a
// long sound costs no memory and no wait.
#pragma once

#include <QIODevice>
#include <QObject>

#include <memory>

#include "core/document.h"

class QAudioSink;
typedef struct sf_private_tag SNDFILE;

namespace qm {

// Serves samples to the sink straight from the file, once or round and
// round. Owns the open file.
class WaveStream : public QIODevice {
public:
    WaveStream(SNDFILE* file, int channels, bool loop);
    ~WaveStream() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    SNDFILE* m_file;
    int m_frameBytes;
    bool m_loop;
    bool m_atEnd = false;
};

class CWavePlayer : public QObject, public SoundPlayer {
public:
    explicit CWavePlayer(QObject* parent = nullptr);
    ~CWavePlayer() override;

    void Stop() override;
    std::optional<FileProblem> Play(const DiscFiles& files, const std::filesystem::path& file, bool loop) override;

private:
    std::unique_ptr<QAudioSink> m_sink;
    std::unique_ptr<WaveStream> m_source;
};

}  // namespace qm
