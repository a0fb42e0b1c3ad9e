#include "core/posix/nrg.h"

#include <cstring>
#include <vector>

namespace qm {

namespace {

// The chunks of a real image take a few kilobytes (CD-Text the most).
constexpr std::uint64_t kMaxChain = 1 << 20;

std::uint64_t Be(const unsigned char* p, int bytes)
{
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    return v;
}

int FromBcd(unsigned char b) { return (b >> 4) * 10 + (b & 0x0F); }

struct Footer {
    std::uint64_t chain = 0;  // the first chunk
    std::uint64_t at = 0;     // the footer itself
};

std::optional<Footer> FindFooter(const ImageBytes& read, std::uint64_t size)
{
    unsigned char tail[12];
    if (size >= 12 && read(size - 12, reinterpret_cast<char*>(tail), 12) && std::memcmp(tail, "NER5", 4) == 0)
        return Footer{Be(tail + 4, 8), size - 12};
    if (size >= 8 && read(size - 8, reinterpret_cast<char*>(tail), 8) && std::memcmp(tail, "NERO", 4) == 0)
        return Footer{Be(tail + 4, 4), size - 8};
    return std::nullopt;
}

// The first track as one chunk describes it.
struct FirstTrack {
    std::uint64_t offset = 0, bytes = 0;
    std::vector<SectorFraming> framings;
    bool audio = false;
};

// The framings a sector of `size` bytes may have: which one a track holds
// is told by its volume descriptor.
std::optional<std::vector<SectorFraming>> FramingsOfSize(std::uint64_t size)
{
    switch (size) {
    case 2048: return std::vector<SectorFraming>{kCookedFraming};
    case 2336: return std::vector<SectorFraming>{kMode2Framing, {2336, 0}};
    case 2352: return std::vector<SectorFraming>{kRawMode1Framing, kRawMode2Framing};
    case 2352 + kSubchannelBytes:
        return std::vector<SectorFraming>{{2352 + kSubchannelBytes, 16}, {2352 + kSubchannelBytes, 24}};
    default: return std::nullopt;
    }
}

std::string SizeWords(std::uint64_t size)
{
    return "its first track's sectors are " + std::to_string(size) +
           " bytes each; the player reads 2048, 2336, 2352 and 2448";
}

}  // namespace

bool HasNrgFooter(const ImageBytes& read, std::uint64_t size) { return FindFooter(read, size).has_value(); }

std::optional<DataTrack> ReadNrgTrack(const ImageBytes& read, std::uint64_t size, std::string& error)
{
    const std::optional<Footer> footer = FindFooter(read, size);
    if (!footer) {
        error = "it has no Nero footer (NER5 or NERO) at its end";
        return std::nullopt;
    }
    if (footer->chain >= footer->at) {
        error = "its footer points outside the file";
        return std::nullopt;
    }
    if (footer->at - footer->chain > kMaxChain) {
        error = "its footer points to more chunks than any Nero image has";
        return std::nullopt;
    }
    std::vector<unsigned char> chain(std::size_t(footer->at - footer->chain));
    if (!read(footer->chain, reinterpret_cast<char*>(chain.data()), chain.size())) {
        error = "its chunks cannot be read";
        return std::nullopt;
    }

    std::optional<bool> cueSaysData;  // of track 1, where a cue sheet chunk tells
    std::optional<FirstTrack> dao, tao;
    std::size_t pos = 0;
    while (pos + 8 <= chain.size()) {
        const unsigned char* head = chain.data() + pos;
        const std::string id(reinterpret_cast<const char*>(head), 4);
        const std::uint64_t length = Be(head + 4, 4);
        if (id == "END!")
            break;
        if (length > chain.size() - pos - 8) {
            error = "a chunk runs past the end of the file";
            return std::nullopt;
        }
        const unsigned char* d = head + 8;
        if ((id == "CUEX" || id == "CUES") && !cueSaysData) {
            // Cue points of 8 bytes: control and address, track and index
            // in BCD, then the position. Track 1's index 1 tells data from audio.
            for (std::uint64_t i = 0; i + 8 <= length; i += 8)
                if (FromBcd(d[i + 1]) == 1 && FromBcd(d[i + 2]) == 1) {
                    cueSaysData = (d[i] & 0x40) != 0;
                    break;
                }
        } else if ((id == "DAOX" || id == "DAOI") && !dao) {
            // 22 bytes for the disc, then one entry a track: its sector
            // size, mode, and where its index 0, index 1 and end lie in the
            // image (64-bit in DAOX, 32-bit in DAOI).
            const bool wide = id == "DAOX";
            const std::uint64_t entry = wide ? 42 : 30;
            if (length < 22 + entry || d[21] < d[20]) {
                error = "its disc-at-once chunk describes no track";
                return std::nullopt;
            }
            const unsigned char* t = d + 22;
            const int w = wide ? 8 : 4;
            const std::uint64_t sectorSize = Be(t + 12, 2);
            const std::uint64_t index1 = Be(t + 18 + w, w), end = Be(t + 18 + 2 * w, w);
            const auto framings = FramingsOfSize(sectorSize);
            if (!framings) {
                error = SizeWords(sectorSize);
                return std::nullopt;
            }
            if (index1 > end) {
                error = "its first track ends before it starts";
                return std::nullopt;
            }
            dao = FirstTrack{index1, end - index1, *framings, t[14] == 0x07 || t[14] == 0x10};
        } else if ((id == "ETN2" || id == "ETNF") && !tao) {
            // Track-at-once: one entry a track, its offset and length in
            // the image, its mode and where it starts on the disc.
            const bool wide = id == "ETN2";
            if (length < (wide ? 32u : 20u)) {
                error = "its track-at-once chunk describes no track";
                return std::nullopt;
            }
            const int w = wide ? 8 : 4;
            const std::uint64_t offset = Be(d, w), bytes = Be(d + w, w), mode = Be(d + 2 * w, 4);
            std::optional<std::vector<SectorFraming>> framings;
            bool audio = false;
            switch (mode) {
            case 0x00:
            case 0x02: framings = FramingsOfSize(2048); break;  // mode 1, mode 2 form 1
            case 0x03: framings = FramingsOfSize(2336); break;
            case 0x05: framings = std::vector<SectorFraming>{kRawMode1Framing}; break;
            case 0x06: framings = std::vector<SectorFraming>{kRawMode2Framing}; break;
            case 0x0F: framings = std::vector<SectorFraming>{{2352 + kSubchannelBytes, 16}}; break;
            case 0x11: framings = std::vector<SectorFraming>{{2352 + kSubchannelBytes, 24}}; break;
            case 0x07:
            case 0x10: audio = true; framings = FramingsOfSize(2352); break;
            default:
                error = "its first track's mode (" + std::to_string(mode) + ") is none the player reads";
                return std::nullopt;
            }
            tao = FirstTrack{offset, bytes, *framings, audio};
        }
        pos += 8 + std::size_t(length);
    }
    std::optional<FirstTrack> first = dao ? dao : tao;
    if (!first) {
        error = "its chunks describe no track";
        return std::nullopt;
    }
    if (cueSaysData ? !*cueSaysData : first->audio) {
        error = "its first track is audio; only data tracks are read";
        return std::nullopt;
    }
    // The tracks lie before the chunks that describe them.
    if (first->offset > footer->chain || first->bytes > footer->chain - first->offset) {
        error = "its first track runs into the chunks that describe it";
        return std::nullopt;
    }
    DataTrack track;
    track.framings = first->framings;
    track.pieces.push_back(TrackPiece{0, first->offset, first->bytes, 0});
    return track;
}

}  // namespace qm
