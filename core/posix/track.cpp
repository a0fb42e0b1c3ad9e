#include "core/posix/track.h"

#include <algorithm>

namespace qm {

namespace {

// More than any disc's: sector numbers in a volume's records are 32-bit.
constexpr std::uint64_t kMaxSectors = 0xFFFFFFFFull;
constexpr std::size_t kMaxPieces = 4096;

}  // namespace

std::optional<TrackMap> TrackMap::Make(const DataTrack& track, std::uint32_t frame,
                                       const std::vector<std::uint64_t>& fileBytes, std::string& error)
{
    TrackMap map;
    map.m_frame = frame;
    if (frame == 0 || track.pieces.size() > kMaxPieces) {
        error = "its track is made of more pieces than any disc's";
        return std::nullopt;
    }
    // Each piece's sectors, and how many of them its file holds.
    struct Laid {
        Piece piece;
        std::uint64_t held = 0;
    };
    std::vector<Laid> laid;
    std::uint64_t skip = track.skipSectors;
    for (std::size_t i = 0; i < track.pieces.size(); ++i) {
        const TrackPiece& p = track.pieces[i];
        Laid l;
        l.piece.file = p.file;
        if (p.file < 0) {
            l.piece.sectors = p.sectors;
            l.held = p.sectors;
        } else {
            if (std::size_t(p.file) >= fileBytes.size()) {
                error = "its track names a file it does not have";
                return std::nullopt;
            }
            const std::uint64_t size = fileBytes[std::size_t(p.file)];
            const std::uint64_t there = p.offset < size ? size - p.offset : 0;
            l.piece.offset = p.offset;
            // To the file's end: the whole sectors there are; a sheet's
            // length: its sectors, the last one filled out with zeros.
            l.piece.bytes = p.bytes == kToFileEnd ? there / frame * frame : p.bytes;
            l.piece.sectors = l.piece.bytes / frame + (l.piece.bytes % frame ? 1 : 0);
            l.held = l.piece.bytes <= there ? l.piece.sectors : there / frame;
        }
        if (i < track.skipPieces) {
            if (l.piece.sectors > kMaxSectors - skip) {
                error = "its track holds more sectors than any disc";
                return std::nullopt;
            }
            skip += l.piece.sectors;
        }
        laid.push_back(l);
    }
    // The volume starts `skip` sectors in.
    bool whole = true;  // every sector so far is held
    for (Laid& l : laid) {
        const std::uint64_t cut = std::min(skip, l.piece.sectors);
        skip -= cut;
        l.piece.sectors -= cut;
        l.held -= std::min(l.held, cut);
        if (l.piece.file >= 0) {
            const std::uint64_t bytes = cut * frame;
            l.piece.offset += bytes;  // within the file's size or past it: never read past what is held
            l.piece.bytes -= std::min(l.piece.bytes, bytes);
        }
        if (l.piece.sectors == 0)
            continue;
        if (l.piece.sectors > kMaxSectors - map.m_sectors) {
            error = "its track holds more sectors than any disc";
            return std::nullopt;
        }
        l.piece.first = map.m_sectors;
        map.m_sectors += l.piece.sectors;
        if (whole)
            map.m_held += l.held;
        whole = whole && l.held == l.piece.sectors;
        map.m_pieces.push_back(l.piece);
    }
    return map;
}

std::optional<TrackMap::Place> TrackMap::Locate(std::uint64_t lsn) const
{
    if (lsn >= m_held)
        return std::nullopt;
    auto it = std::upper_bound(m_pieces.begin(), m_pieces.end(), lsn,
                               [](std::uint64_t n, const Piece& p) { return n < p.first; });
    const Piece& p = *std::prev(it);  // the held sectors all lie in pieces
    const std::uint64_t in = lsn - p.first;
    if (p.file < 0)
        return Place{-1, 0, 0};
    const std::uint64_t start = in * m_frame;
    return Place{p.file, p.offset + start, std::min<std::uint64_t>(m_frame, p.bytes - start)};
}

std::uint64_t TrackMap::RunFrom(std::uint64_t lsn) const
{
    if (lsn >= m_held)
        return 0;
    auto it = std::upper_bound(m_pieces.begin(), m_pieces.end(), lsn,
                               [](std::uint64_t n, const Piece& p) { return n < p.first; });
    const Piece& p = *std::prev(it);
    if (p.file < 0)
        return 0;
    const std::uint64_t whole = p.bytes / m_frame;
    const std::uint64_t end = std::min(p.first + whole, m_held);
    return end > lsn ? end - lsn : 0;
}

}  // namespace qm
