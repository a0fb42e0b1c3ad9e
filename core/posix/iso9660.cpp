#include "core/posix/iso9660.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

namespace qm {
namespace {

constexpr std::size_t kMaxEntries = 200000;
constexpr int kMaxDepth = 32;
constexpr std::uint32_t kMaxFolderBytes = 16u << 20;  // far more than any disc's folder
constexpr std::uint64_t kMaxAllFolderBytes = std::uint64_t(256) << 20;  // and all of them together
constexpr int kMaxContinuations = 16;                   // Rock Ridge CE areas per record
constexpr std::uint32_t kFirstDescriptor = 16;
constexpr int kMaxDescriptors = 64;

std::uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t Le16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }

// One directory record, as far as it was read.
struct Record {
    std::uint32_t lsn = 0;
    std::uint32_t size = 0;
    bool folder = false;
    std::string name;  // the plain name, as recorded
    const unsigned char* sua = nullptr;
    std::size_t suaLength = 0;
};

// A record at `p` with `avail` bytes before the end of its sector; nullopt
// when its lengths do not fit.
std::optional<Record> ParseRecord(const unsigned char* p, std::size_t avail)
{
    const std::size_t length = p[0];
    if (length < 34 || length > avail)
        return std::nullopt;
    const std::size_t nameLength = p[32];
    if (33 + nameLength > length)
        return std::nullopt;
    Record r;
    r.lsn = Le32(p + 2);
    r.size = Le32(p + 10);
    r.folder = (p[25] & 0x02) != 0;
    r.name.assign(reinterpret_cast<const char*>(p + 33), nameLength);
    const std::size_t sua = 33 + nameLength + (nameLength % 2 == 0 ? 1 : 0);
    if (sua < length) {
        r.sua = p + sua;
        r.suaLength = length - sua;
    }
    return r;
}

// What the Rock Ridge entries of one record say.
struct RockRidge {
    bool any = false;
    std::optional<std::string> name;
    std::optional<std::uint32_t> mode;
    bool link = false;        // a symbolic link: no file of its own
    bool relocated = false;   // RE: the real place of a folder moved elsewhere
    std::optional<std::uint32_t> childLink;  // CL: the folder this record stands for
};

class Reader {
public:
    Reader(const SectorReader& read, std::uint64_t blocks, IsoTree& out) : m_read(read), m_blocks(blocks), m_out(out)
    {
    }

    bool Sector(std::uint32_t lsn, std::vector<unsigned char>& into)
    {
        into.resize(kIsoBlock);
        return lsn < m_blocks && m_read(lsn, reinterpret_cast<char*>(into.data()));
    }

    // The system use entries of a record, continuation areas followed.
    void ReadSystemUse(const unsigned char* sua, std::size_t length, std::size_t skip, RockRidge& rr)
    {
        std::vector<unsigned char> area(sua, sua + length);
        std::size_t pos = std::min(skip, area.size());
        std::string name;
        bool naming = false;
        for (int hops = 0;;) {
            std::optional<std::uint32_t> ceBlock, ceOffset, ceLength;
            while (pos + 4 <= area.size()) {
                const unsigned char* e = area.data() + pos;
                const std::size_t len = e[2];
                if (len < 4 || pos + len > area.size())
                    break;
                const std::string sig(reinterpret_cast<const char*>(e), 2);
                if (sig == "ST")
                    break;
                if (sig == "CE" && len >= 28) {
                    ceBlock = Le32(e + 4);
                    ceOffset = Le32(e + 12);
                    ceLength = Le32(e + 20);
                } else if (sig == "NM" && len >= 5) {
                    rr.any = true;
                    const unsigned flags = e[4];
                    if (!(flags & 0x06)) {  // not "." or ".."
                        name.append(reinterpret_cast<const char*>(e + 5), len - 5);
                        naming = true;
                    }
                } else if (sig == "PX" && len >= 12) {
                    rr.any = true;
                    rr.mode = Le32(e + 4);
                } else if (sig == "SL") {
                    rr.any = true;
                    rr.link = true;
                } else if (sig == "RE") {
                    rr.any = true;
                    rr.relocated = true;
                } else if (sig == "CL" && len >= 12) {
                    rr.any = true;
                    rr.childLink = Le32(e + 4);
                }
                pos += len;
            }
            if (!ceBlock || ++hops > kMaxContinuations)
                break;
            // The continuation area lies inside one sector.
            if (*ceOffset >= kIsoBlock || *ceLength > kIsoBlock - *ceOffset || !Sector(*ceBlock, m_sector))
                break;
            area.assign(m_sector.begin() + *ceOffset, m_sector.begin() + *ceOffset + *ceLength);
            pos = 0;
        }
        if (naming)
            rr.name = name;
    }

    // The records of the folder at `lsn` of `size` bytes, as far as the
    // image holds them (a truncated image may hold part of a folder, or
    // none); false when they cannot be read.
    bool Records(std::uint32_t lsn, std::uint32_t size, std::vector<unsigned char>& bytes)
    {
        if (size > kMaxFolderBytes)
            return false;
        const std::uint64_t sectors = (std::uint64_t(size) + kIsoBlock - 1) / kIsoBlock;
        const std::uint64_t held = lsn < m_blocks ? std::min<std::uint64_t>(sectors, m_blocks - lsn) : 0;
        // Folders that overlap or repeat cost a read each: all together are bounded.
        m_folderBytes += held * kIsoBlock;
        if (m_folderBytes > kMaxAllFolderBytes)
            return false;
        bytes.assign(held * kIsoBlock, 0);
        for (std::uint64_t i = 0; i < held; ++i)
            if (!m_read(std::uint32_t(lsn + i), reinterpret_cast<char*>(bytes.data() + i * kIsoBlock)))
                return false;
        return true;
    }

    std::uint64_t m_folderBytes = 0;  // read so far
    std::size_t m_suspSkip = 0;
    bool m_useRockRidge = false;
    bool m_joliet = false;
    std::vector<unsigned char> m_sector;

    const SectorReader& m_read;
    std::uint64_t m_blocks;
    IsoTree& m_out;
};

// "README.TXT;1" -> "README.TXT", "NOTES.;1" -> "NOTES": the names a copy
// of the disc shows.
std::string Translated(std::string name)
{
    if (auto semi = name.rfind(';'); semi != std::string::npos && semi + 1 < name.size() &&
                                     name.find_first_not_of("0123456789", semi + 1) == std::string::npos)
        name.erase(semi);
    if (name.size() > 1 && name.back() == '.')
        name.pop_back();
    return name;
}

void AppendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | cp >> 6);
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12);
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | cp >> 18);
        out += char(0x80 | (cp >> 12 & 0x3F));
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Joliet's UCS-2 (big-endian) names in UTF-8; a lone surrogate becomes U+FFFD.
std::string FromUcs2(const std::string& raw)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
        std::uint32_t c = std::uint8_t(raw[i]) << 8 | std::uint8_t(raw[i + 1]);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < raw.size()) {
            const std::uint32_t low = std::uint8_t(raw[i + 2]) << 8 | std::uint8_t(raw[i + 3]);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

struct Walker {
    Reader& r;
    std::set<std::uint32_t> seen;
    std::string error;

    // Reads one folder of the image and those below it into the tree. A
    // folder past the end of a truncated image lists what the image holds
    // of it; the top folder must be there.
    bool Index(std::uint32_t lsn, std::uint32_t size, const std::string& rel, int depth)
    {
        std::vector<unsigned char> bytes;
        if (!r.Records(lsn, size, bytes) || (rel.empty() && bytes.empty() && size > 0)) {
            const bool past = std::uint64_t(lsn) >= r.m_blocks;
            error = "its folder " + (rel.empty() ? std::string("/") : rel) +
                    (size > kMaxFolderBytes ? " is larger than any disc's"
                     : past                 ? " lies past the end of the file: it is truncated"
                                            : " cannot be read");
            return false;
        }
        std::vector<FolderEntry>& listing = r.m_out.folders[rel];
        struct Sub {
            std::uint32_t lsn, size;
            std::string rel;
        };
        std::vector<Sub> subs;
        const std::size_t used = std::min<std::size_t>(size, bytes.size());
        for (std::size_t pos = 0; pos < used;) {
            const std::size_t inSector = kIsoBlock - pos % kIsoBlock;
            if (bytes[pos] == 0) {  // the rest of this sector is padding
                pos += inSector;
                continue;
            }
            const std::optional<Record> rec = ParseRecord(bytes.data() + pos, std::min(inSector, used - pos));
            if (!rec) {
                pos += inSector;  // a record that does not fit: the sector's rest is not read
                continue;
            }
            pos += bytes[pos];
            if (rec->name.size() == 1 && (rec->name[0] == 0 || rec->name[0] == 1))
                continue;  // "." and ".."
            RockRidge rr;
            if (r.m_useRockRidge && rec->sua)
                r.ReadSystemUse(rec->sua, rec->suaLength, r.m_suspSkip, rr);
            if (rr.relocated || rr.link)
                continue;  // a moved folder is listed where it belongs; links lead nowhere on an image
            std::string name = rr.name ? *rr.name
                               : r.m_joliet ? Translated(FromUcs2(rec->name))
                                            : Translated(rec->name);
            if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
                name.find('\0') != std::string::npos)
                continue;  // nothing may name a way out of its folder
            bool folder = rec->folder;
            std::uint32_t at = rec->lsn, bytesOf = rec->size;
            if (rr.childLink) {
                // A deep folder moved elsewhere: its own "." record gives its size.
                std::vector<unsigned char> first;
                const std::optional<Record> dot =
                    r.Sector(*rr.childLink, first) ? ParseRecord(first.data(), kIsoBlock) : std::nullopt;
                if (!dot)
                    continue;
                folder = true;
                at = *rr.childLink;
                bytesOf = dot->size;
            }
            const std::string path = rel.empty() ? name : rel + "/" + name;
            if (r.m_out.entries.size() >= kMaxEntries) {
                error = "it holds more names than any disc";
                return false;
            }
            r.m_out.rockRidge = r.m_out.rockRidge || rr.any;
            const std::uint64_t blocks = (std::uint64_t(bytesOf) + kIsoBlock - 1) / kIsoBlock;
            IsoEntry entry;
            entry.folder = folder;
            entry.lsn = at;
            entry.size = bytesOf;
            entry.executable = !folder && rr.mode && (*rr.mode & S_IXUSR);
            entry.pastEnd = std::uint64_t(at) + blocks > r.m_blocks;
            if (!r.m_out.entries.emplace(path, entry).second)
                continue;  // a second version of a name: the first is the one a copy keeps
            listing.push_back(FolderEntry{name, folder ? EntryType::Folder : EntryType::File});
            if (folder && seen.insert(at).second)
                subs.push_back({at, bytesOf, path});
        }
        if (!subs.empty() && depth >= kMaxDepth) {
            error = "its folders are nested deeper than any disc's";
            return false;
        }
        for (const Sub& s : subs)
            if (!Index(s.lsn, s.size, s.rel, depth + 1))
                return false;
        return true;
    }
};

}  // namespace

bool ReadIsoTree(const SectorReader& read, std::uint64_t blocks, IsoTree& out, std::string& error, bool* notIso)
{
    out = IsoTree{};
    if (notIso)
        *notIso = false;
    Reader r(read, blocks, out);
    // The descriptors: the primary volume's, and a Joliet one where there is.
    std::optional<std::vector<unsigned char>> primary, joliet;
    std::vector<unsigned char> sector;
    for (int i = 0; i < kMaxDescriptors; ++i) {
        if (!r.Sector(kFirstDescriptor + i, sector) || std::memcmp(sector.data() + 1, "CD001", 5) != 0)
            break;
        const unsigned type = sector[0];
        if (type == 255)
            break;
        if (type == 1 && !primary)
            primary = sector;
        const unsigned char* esc = sector.data() + 88;
        if (type == 2 && !joliet && esc[0] == '%' && esc[1] == '/' && (esc[2] == '@' || esc[2] == 'C' || esc[2] == 'E'))
            joliet = sector;
    }
    if (!primary || Le16(primary->data() + 128) != kIsoBlock) {
        if (notIso)
            *notIso = true;
        error = "no volume descriptor where one belongs";
        return false;
    }
    out.volumeBlocks = Le32(primary->data() + 80);
    std::string volumeId(reinterpret_cast<const char*>(primary->data() + 40), 32);
    while (!volumeId.empty() && (volumeId.back() == ' ' || volumeId.back() == '\0'))
        volumeId.pop_back();
    out.volumeId = volumeId;
    const std::optional<Record> root = ParseRecord(primary->data() + 156, 34);
    if (!root) {
        if (notIso)
            *notIso = true;
        error = "its volume descriptor has no top folder";
        return false;
    }
    // Rock Ridge: the top folder's own record starts with the SP entry
    // that says how many bytes to skip in every record.
    std::vector<unsigned char> top;
    if (root->lsn < blocks && r.Sector(root->lsn, top)) {
        if (const std::optional<Record> dot = ParseRecord(top.data(), kIsoBlock); dot && dot->suaLength >= 7) {
            const unsigned char* sp = dot->sua;
            if (sp[0] == 'S' && sp[1] == 'P' && sp[2] >= 7 && sp[4] == 0xBE && sp[5] == 0xEF) {
                r.m_useRockRidge = true;
                r.m_suspSkip = sp[6];
            }
        }
    }
    Walker w{r, {}, {}};
    if (r.m_useRockRidge) {
        w.seen.insert(root->lsn);
        if (!w.Index(root->lsn, root->size, "", 0)) {
            error = w.error;
            return false;
        }
        if (out.rockRidge || !joliet)
            return true;
        // Rock Ridge announced but no name carries it: Joliet's names, if any.
    }
    // Joliet's names where there are, else the plain ones; a Joliet tree
    // that cannot be read leaves the plain names.
    r.m_useRockRidge = false;
    std::vector<const std::vector<unsigned char>*> candidates;
    if (joliet)
        candidates.push_back(&*joliet);
    candidates.push_back(&*primary);
    for (const std::vector<unsigned char>* d : candidates) {
        out = IsoTree{};
        out.volumeBlocks = Le32(primary->data() + 80);
        out.volumeId = volumeId;
        r.m_joliet = d != &*primary;
        out.joliet = r.m_joliet;
        const std::optional<Record> top = ParseRecord(d->data() + 156, 34);
        Walker again{r, {}, {}};
        if (top) {
            again.seen.insert(top->lsn);
            if (again.Index(top->lsn, top->size, "", 0))
                return true;
        } else {
            again.error = "its volume descriptor has no top folder";
        }
        error = again.error;
    }
    return false;
}

}  // namespace qm
