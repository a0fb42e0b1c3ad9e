#include "core/posix/image.h"

#include <cdio/cdio.h>
#include <cdio/iso9660.h>
#include <cdio/logging.h>
#include <cdio/read.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

namespace qm {

namespace fs = std::filesystem;

struct DiscImage::Impl {
    iso9660_t* iso = nullptr;  // an image of 2048-byte sectors
    CdIo_t* cdio = nullptr;    // a CUE sheet's raw dump, through libcdio's own CUE reader
    std::uint64_t blocks = 0;  // whole data blocks the file holds
    std::map<std::string, Entry> entries;
    std::map<std::string, std::vector<FolderEntry>> folders;
    mutable std::mutex mutex;  // the library's reads seek a shared file
};

namespace {

constexpr std::size_t kMaxEntries = 200000;
constexpr int kMaxDepth = 32;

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

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Reads one folder of the image and those below it into the index.
bool Index(DiscImage::Impl& m, const std::string& raw, const std::string& rel, int depth,
           std::set<std::uint32_t>& seen, std::string& error)
{
    CdioList_t* list = m.iso ? iso9660_ifs_readdir(m.iso, raw.c_str()) : iso9660_fs_readdir(m.cdio, raw.c_str());
    if (!list) {
        error = "its folder " + (rel.empty() ? std::string("/") : rel) + " cannot be read";
        return false;
    }
    std::vector<FolderEntry>& listing = m.folders[rel];
    struct Sub {
        std::string raw, rel;
    };
    std::vector<Sub> subs;
    bool ok = true;
    for (CdioListNode_t* node = _cdio_list_begin(list); node; node = _cdio_list_node_next(node)) {
        const auto* st = static_cast<const iso9660_stat_t*>(_cdio_list_node_data(node));
        const std::string rawName = st->filename;
        if (rawName.empty() || rawName == "." || rawName == ".." || rawName.find('/') != std::string::npos)
            continue;  // nothing may name a way out of its folder
        const std::string name = Translated(rawName);
        const bool folder = st->type == iso9660_stat_s::_STAT_DIR;
        const std::uint64_t blocks = (std::uint64_t(st->size) + ISO_BLOCKSIZE - 1) / ISO_BLOCKSIZE;
        if (std::uint64_t(st->lsn) + blocks > m.blocks) {
            error = (rel.empty() ? "" : rel + "/") + name + " lies past the end of the file: it is truncated";
            ok = false;
            break;
        }
        const std::string path = rel.empty() ? name : rel + "/" + name;
        if (m.entries.size() >= kMaxEntries) {
            error = "it holds more names than any disc";
            ok = false;
            break;
        }
        if (!m.entries.emplace(path, DiscImage::Entry{folder, std::uint32_t(st->lsn), st->size}).second)
            continue;  // a second version of a name: the first is the one a copy keeps
        listing.push_back(FolderEntry{name, folder ? EntryType::Folder : EntryType::File});
        if (folder && seen.insert(st->lsn).second)
            subs.push_back({raw + rawName + "/", path});
    }
    iso9660_filelist_free(list);
    if (!ok)
        return false;
    if (!subs.empty() && depth >= kMaxDepth) {
        error = "its folders are nested deeper than any disc's";
        return false;
    }
    for (const Sub& s : subs)
        if (!Index(m, s.raw, s.rel, depth + 1, seen, error))
            return false;
    return true;
}

struct Attached {
    std::mutex mutex;
    std::vector<std::pair<fs::path, std::shared_ptr<DiscImage>>> images;
};

Attached& AttachedImages()
{
    static Attached attached;
    return attached;
}

}  // namespace

DiscImage::~DiscImage()
{
    if (m && m->iso)
        iso9660_close(m->iso);
    if (m && m->cdio)
        cdio_destroy(m->cdio);
}

std::optional<fs::path> CueDataFile(const fs::path& cue, const std::string& text, std::string& error)
{
    std::istringstream in(text);
    std::string line;
    std::optional<fs::path> file;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        keyword = Lower(keyword);
        if (keyword == "file" && !file) {
            std::string rest;
            std::getline(words >> std::ws, rest);
            std::string name;
            if (!rest.empty() && rest[0] == '"') {
                const auto close = rest.find('"', 1);
                name = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            } else {
                name = rest.substr(0, rest.find(' '));
            }
            // Only the file's own name, in the sheet's folder: a sheet
            // names the dump beside it, never a file elsewhere.
            std::replace(name.begin(), name.end(), '\\', '/');
            name = fs::path(name).filename().string();
            if (name.empty() || name == "." || name == "..") {
                error = "the CUE sheet " + cue.string() + " names no data file";
                return std::nullopt;
            }
            file = cue.parent_path() / name;
        } else if (keyword == "track" && file) {
            std::string number, mode;
            words >> number >> mode;
            mode = Lower(mode);
            if (mode != "mode1/2352" && mode != "mode1/2048") {
                error = "the CUE sheet " + cue.string() + " starts with a " + mode +
                        " track; only MODE1/2352 and MODE1/2048 data tracks are read";
                return std::nullopt;
            }
            return file;
        }
    }
    error = "the CUE sheet " + cue.string() + " names no data file and track";
    return std::nullopt;
}

std::shared_ptr<DiscImage> DiscImage::Open(const fs::path& file, std::string& error)
{
    fs::path data = file;
    std::size_t frame = ISO_BLOCKSIZE;
    const bool cue = Lower(file.extension().string()) == ".cue";
    if (cue) {
        std::string text;
        if (const FileError e = ReadWholeFile(file, text, 1 << 20); e != FileError::None) {
            error = "cannot read the CUE sheet " + file.string() + ": " +
                    (e == FileError::NotFound ? "No such file or directory" : "it is unreadable");
            return nullptr;
        }
        const auto named = CueDataFile(file, text, error);
        if (!named)
            return nullptr;
        data = *named;
        frame = Lower(text).find("mode1/2048") != std::string::npos ? ISO_BLOCKSIZE : CDIO_CD_FRAMESIZE_RAW;
    }
    struct stat st {};
    if (::stat(data.c_str(), &st) != 0) {
        const std::string why = std::generic_category().message(errno);
        error = cue ? "the CUE sheet " + file.string() + " names " + data.filename().string() +
                          ", which cannot be opened: " + why
                    : "cannot open the disc image " + file.string() + ": " + why;
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        error = data.string() + " is not a file";
        return nullptr;
    }
    // The library's own warnings would reach the terminal; our message says it.
    cdio_log_set_handler([](cdio_log_level_t, const char*) {});
    std::shared_ptr<DiscImage> image(new DiscImage);
    image->m = std::make_unique<Impl>();
    Impl& m = *image->m;
    if (cue) {
        m.cdio = cdio_open(file.c_str(), DRIVER_BINCUE);
        if (m.cdio && !iso9660_fs_read_superblock(m.cdio, ISO_EXTENSION_ALL)) {
            cdio_destroy(m.cdio);
            m.cdio = nullptr;
        }
    } else {
        m.iso = iso9660_open_ext(data.c_str(), ISO_EXTENSION_ALL);
    }
    if (!m.iso && !m.cdio) {
        error = data.string() + " is not an ISO 9660 disc image (no volume descriptor where one belongs)";
        return nullptr;
    }
    m.blocks = std::uint64_t(st.st_size) / frame;
    std::set<std::uint32_t> seen;
    if (!Index(m, "/", "", 0, seen, error)) {
        error = "the disc image " + data.string() + " cannot be read: " + error;
        return nullptr;
    }
    return image;
}

std::optional<FolderListing> DiscImage::List(const std::string& relative) const
{
    auto it = m->folders.find(relative);
    if (it == m->folders.end())
        return std::nullopt;
    return FolderListing{FolderStamp{1, 0, 0}, it->second};
}

const DiscImage::Entry* DiscImage::Find(const std::string& relative) const
{
    if (relative.empty()) {
        static const Entry top{true, 0, 0};
        return &top;
    }
    auto it = m->entries.find(relative);
    return it == m->entries.end() ? nullptr : &it->second;
}

FileError DiscImage::Read(const Entry& entry, char* out) const
{
    if (entry.size == 0)
        return FileError::None;
    const long blocks = long((std::uint64_t(entry.size) + ISO_BLOCKSIZE - 1) / ISO_BLOCKSIZE);
    std::vector<char> buffer(std::size_t(blocks) * ISO_BLOCKSIZE);
    std::lock_guard lock(m->mutex);
    if (m->iso) {
        if (iso9660_iso_seek_read(m->iso, buffer.data(), entry.lsn, blocks) < long(entry.size))
            return FileError::Other;
    } else if (cdio_read_data_sectors(m->cdio, buffer.data(), entry.lsn, ISO_BLOCKSIZE, std::uint32_t(blocks)) !=
               DRIVER_OP_SUCCESS) {
        return FileError::Other;
    }
    std::memcpy(out, buffer.data(), entry.size);
    return FileError::None;
}

void AttachImage(const fs::path& file, std::shared_ptr<DiscImage> image)
{
    Attached& a = AttachedImages();
    std::lock_guard lock(a.mutex);
    a.images.emplace_back(file.lexically_normal(), std::move(image));
}

std::optional<ImagePath> InAttachedImage(const fs::path& path)
{
    Attached& a = AttachedImages();
    std::lock_guard lock(a.mutex);
    if (a.images.empty())
        return std::nullopt;
    const fs::path p = path.lexically_normal();
    for (const auto& [file, image] : a.images) {
        auto part = p.begin();
        bool below = true;
        for (auto f = file.begin(); below && f != file.end(); ++f, ++part)
            below = part != p.end() && *part == *f;
        if (!below)
            continue;
        std::string rel;
        for (; part != p.end(); ++part) {
            const std::string c = part->string();
            if (c.empty())
                continue;  // a trailing separator
            if (c == "." || c == "..")
                return ImagePath{image, std::string(1, '\0')};  // no such name in an image
            rel += (rel.empty() ? "" : "/") + c;
        }
        return ImagePath{image, rel};
    }
    return std::nullopt;
}

}  // namespace qm
