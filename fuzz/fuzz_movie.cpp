// A movie file from anywhere, read from memory by the movie source as the
// player reads it: opened (container, streams, sizes, sample descriptions,
// the palette table), every picture decoded and converted with its palette
// changes, every stretch of sound converted, a seek, and round again.
//
// The input's first byte chooses how it is played (bit 0: the name says
// QuickTime, else AVI; bit 1: looping; bit 2: no sound wanted; bit 3:
// reads fail once the second byte's count of kilobytes has been read, as
// on a disc that goes away); bits 4 and 5 choose where the seek goes. The
// rest is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/source/MovieSource.h"

namespace {

class MemorySource : public qm::ByteSource {
public:
    MemorySource(const std::uint8_t* data, std::size_t size, std::uint64_t budget)
        : m_data(data), m_size(size), m_left(budget)
    {
    }
    std::uint64_t Size() const override { return m_size; }
    std::int64_t ReadAt(std::uint64_t offset, void* out, std::size_t n) override
    {
        if (m_left == 0)
            return -1;
        if (offset >= m_size)
            return 0;
        n = std::min<std::uint64_t>({n, m_size - offset, m_left});
        std::memcpy(out, m_data + offset, n);
        m_left -= n;
        return std::int64_t(n);
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::uint64_t m_left;
};

// The largest picture converted here (a page's movie is small; a larger
// claim is still decoded, only not converted).
constexpr std::size_t kMostPixels = std::size_t(1) << 20;

// Pictures and sound taken in one pass: a looping movie never ends.
void Play(qm::MovieSource& source, std::vector<std::uint32_t>& pixels)
{
    for (int n = 0; n < 48 && source.NextPicture(); ++n) {
        const qm::MovieSource::Picture& p = source.CurrentPicture();
        if (p.width <= 0 || p.height <= 0 || std::size_t(p.width) * std::size_t(p.height) > kMostPixels)
            continue;
        pixels.resize(std::size_t(p.width) * std::size_t(p.height));
        (void)source.ConvertPicture({pixels.data(), std::ptrdiff_t(p.width) * 4, p.width, p.height});
    }
    for (int n = 0; n < 256; ++n) {
        const auto sound = source.NextSound();
        if (!sound)
            break;
        if (sound->frames < 0 || (sound->frames > 0 && !sound->samples))
            __builtin_trap();
        // Every sample given is there to read.
        std::int64_t sum = 0;
        const std::size_t count = std::size_t(sound->frames) * std::size_t(source.SoundChannels());
        for (std::size_t i = 0; i < count; ++i)
            sum += sound->samples[i];
        asm volatile("" : : "r"(sum));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t how = data[0];
    const std::uint64_t budget = how & 8 ? std::uint64_t(data[1]) * 1024 : UINT64_MAX;
    const char* name = how & 1 ? "movie.mov" : "movie.avi";
    qm::MovieOpening opened = qm::OpenMovie(std::make_unique<MemorySource>(data + 2, size - 2, budget), name);
    if (!opened.source) {
        if (!opened.problem || opened.info.playable)
            __builtin_trap();  // a movie refused says why
        return 0;
    }
    qm::MovieSource& source = *opened.source;
    if (!source.HasPicture() && !source.HasSound())
        __builtin_trap();  // a movie played has something to play
    if (source.HasSound() && (source.SoundChannels() < 1 || source.SoundChannels() > 2))
        __builtin_trap();
    source.SetLoop(how & 2);
    source.SetSoundWanted(!(how & 4));
    std::vector<std::uint32_t> pixels;
    Play(source, pixels);
    const std::int64_t length = source.DurationMs();
    const int where = (how >> 4) & 3;
    source.Seek(where == 0 ? 0 : where == 1 ? length / 2 : where == 2 ? length : length + 1000);
    Play(source, pixels);
    source.Seek(0);
    Play(source, pixels);
    (void)source.PaletteChanges();
    (void)source.PictureCodec();
    return 0;
}
