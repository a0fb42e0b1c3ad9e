// A disc image's data track as its sheet or footer describes it: which
// files hold its sectors, from where, and how each sector is framed. The
// readers of CUE sheets and cdrdao tables of contents (sheets.h) and of Nero
// footers (nrg.h) each give one; the image reader reads the volume's
// 2048-byte sectors through it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace qm {

// Where a sector's 2048 bytes of data lie in the bytes it takes in its file.
struct SectorFraming {
    std::uint32_t frame = 2048;   // bytes a sector takes in the file
    std::uint32_t dataStart = 0;  // its data's first byte in them
    bool operator==(const SectorFraming&) const = default;
};

inline constexpr SectorFraming kCookedFraming{2048, 0};     // data alone (mode 1, or mode 2 form 1)
inline constexpr SectorFraming kRawMode1Framing{2352, 16};  // sync, header, data, error codes
inline constexpr SectorFraming kRawMode2Framing{2352, 24};  // sync, header, sub-header, data, ...
inline constexpr SectorFraming kMode2Framing{2336, 8};      // sub-header, data, ...: a raw sector less its sync and header
inline constexpr std::uint32_t kSubchannelBytes = 96;       // after a raw sector, where a copy kept them

inline constexpr std::uint64_t kToFileEnd = std::numeric_limits<std::uint64_t>::max();

// A run of the track's sectors: in one of its files, or zeros that the sheet
// adds (a pre-gap).
struct TrackPiece {
    int file = -1;                     // index in DataTrack::files; -1 for zeros
    std::uint64_t offset = 0;          // of its first sector in the file
    std::uint64_t bytes = kToFileEnd;  // as the sheet gives it; kToFileEnd: the rest of the file
    std::uint64_t sectors = 0;         // zeros only: how many
};

struct DataTrack {
    // The files holding the sectors, in the sheet's folder; empty for an
    // image that holds its own (a Nero image: file 0 is the image itself).
    std::vector<std::filesystem::path> files;
    // The ways its mode may frame a sector, the likeliest first: the one
    // whose sector 16 holds a volume descriptor is used.
    std::vector<SectorFraming> framings{kCookedFraming};
    std::vector<TrackPiece> pieces;
    // Where the volume's sector 0 lies: after the first `skipPieces` pieces
    // (a pre-gap the sheet adds) and `skipSectors` more sectors.
    std::size_t skipPieces = 0;
    std::uint64_t skipSectors = 0;
};

// The track laid out once its files' sizes are known: where each sector
// lies, how many the sheet says there are, and how many of those from the
// first on the files really hold.
class TrackMap {
public:
    // Nullopt with a reason when the pieces say more than any disc holds.
    static std::optional<TrackMap> Make(const DataTrack& track, std::uint32_t frame,
                                        const std::vector<std::uint64_t>& fileBytes, std::string& error);

    struct Place {
        int file = -1;             // -1: a sector of zeros
        std::uint64_t offset = 0;  // of the sector's first byte in the file
        std::uint64_t bytes = 0;   // of its frame that the file holds; the rest reads as zeros
    };
    // Where sector `lsn` lies; nullopt past the last one held.
    std::optional<Place> Locate(std::uint64_t lsn) const;
    // The sectors `lsn` and on that lie one after the other in the same file,
    // each whole: a run of them is read at once.
    std::uint64_t RunFrom(std::uint64_t lsn) const;

    std::uint64_t Sectors() const { return m_sectors; }  // as the sheet says
    std::uint64_t Held() const { return m_held; }        // from the first on, all there

private:
    struct Piece {
        std::uint64_t first = 0;    // its first sector in the track
        std::uint64_t sectors = 0;
        int file = -1;
        std::uint64_t offset = 0;
        std::uint64_t bytes = 0;    // the sheet's bytes of it
    };
    std::vector<Piece> m_pieces;
    std::uint32_t m_frame = 2048;
    std::uint64_t m_sectors = 0;
    std::uint64_t m_held = 0;
};

}  // namespace qm
