#include "core/posix/image.h"

#include <cdio/cdio.h>
#include <cdio/iso9660.h>
#include <cdio/logging.h>
#include <cdio/read.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

namespace qm {

namespace fs = std::filesystem;

struct DiscImage::Impl {
    iso9660_t* iso = nullptr;  // an image of 2048-byte sectors
    int fd = -1;               // the same image, read from without the library
    CdIo_t* cdio = nullptr;    // a CUE sheet's raw dump, through libcdio's own CUE reader
    std::uint64_t blocks = 0;  // whole data blocks the file holds
    bool rockRidge = false;    // some entry carried Rock Ridge names and modes
    std::string volumeId;      // the primary volume descriptor's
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
        m.rockRidge = m.rockRidge || st->rr.b3_rock == yep;
        const bool executable = !folder && st->rr.b3_rock == yep && (st->rr.st_mode & S_IXUSR);
        if (!m.entries.emplace(path, DiscImage::Entry{folder, std::uint32_t(st->lsn), st->size, executable}).second)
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

// The volume identifier, as the disc's label: a desktop names the mounted
// disc by it.
void ReadVolumeId(DiscImage::Impl& m)
{
    char* id = nullptr;
    if (m.iso) {
        if (!iso9660_ifs_get_volume_id(m.iso, &id))
            id = nullptr;
    } else if (m.cdio) {
        iso9660_pvd_t pvd;
        if (iso9660_fs_read_pvd(m.cdio, &pvd))
            id = iso9660_get_volume_id(&pvd);
    }
    if (!id)
        return;
    std::string text(id);
    std::free(id);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    m.volumeId = text;
}

}  // namespace

DiscImage::~DiscImage()
{
    if (m && m->iso)
        iso9660_close(m->iso);
    if (m && m->cdio)
        cdio_destroy(m->cdio);
    if (m && m->fd >= 0)
        ::close(m->fd);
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
    // Rock Ridge first: its names are the full ones and it keeps the
    // modes; Joliet's names where an image has no Rock Ridge.
    std::shared_ptr<DiscImage> image;
    for (const iso_extension_mask_t mask : {iso_extension_mask_t(ISO_EXTENSION_ALL & ~ISO_EXTENSION_JOLIET_LEVEL1 &
                                                                 ~ISO_EXTENSION_JOLIET_LEVEL2 &
                                                                 ~ISO_EXTENSION_JOLIET_LEVEL3),
                                            iso_extension_mask_t(ISO_EXTENSION_ALL)}) {
        image = OpenWith(file, data, cue, mask, std::uint64_t(st.st_size) / frame, error);
        if (!image || image->m->rockRidge)
            break;
    }
    return image;
}

std::shared_ptr<DiscImage> DiscImage::OpenWith(const fs::path& file, const fs::path& data, bool cue,
                                               unsigned char mask, std::uint64_t blocks, std::string& error)
{
    std::shared_ptr<DiscImage> image(new DiscImage);
    image->m = std::make_unique<Impl>();
    Impl& m = *image->m;
    if (cue) {
        m.cdio = cdio_open(file.c_str(), DRIVER_BINCUE);
        if (m.cdio && !iso9660_fs_read_superblock(m.cdio, mask)) {
            cdio_destroy(m.cdio);
            m.cdio = nullptr;
        }
    } else {
        m.iso = iso9660_open_ext(data.c_str(), mask);
        m.fd = ::open(data.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (!m.iso && !m.cdio) {
        error = data.string() + " is not an ISO 9660 disc image (no volume descriptor where one belongs)";
        return nullptr;
    }
    m.blocks = blocks;
    ReadVolumeId(m);
    std::set<std::uint32_t> seen;
    if (!Index(m, "/", "", 0, seen, error)) {
        error = "the disc image " + data.string() + " cannot be read: " + error;
        return nullptr;
    }
    return image;
}

const std::string& DiscImage::VolumeId() const { return m->volumeId; }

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
    if (m->fd >= 0) {
        // A file's sectors lie one after the other: read them straight into
        // the caller's buffer, which a page change reuses, with no copy and
        // no buffer of our own to fault in.
        std::size_t done = 0;
        const off_t start = off_t(entry.lsn) * ISO_BLOCKSIZE;
        while (done < entry.size) {
            const ssize_t n = ::pread(m->fd, out + done, entry.size - done, start + off_t(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return FileError::Other;  // a truncated image
            done += std::size_t(n);
        }
        return FileError::None;
    }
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

namespace {

// A folder of the cache: made for this user alone, or refused when it is a
// link, someone else's, or writable by others.
bool OwnFolder(const fs::path& dir, std::string& detail)
{
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        detail = "cannot make " + dir.string() + ": " + std::generic_category().message(errno);
        return false;
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH))) {
        detail = dir.string() + " is not a folder of this user's own";
        return false;
    }
    return true;
}

// The bytes of the regular files below `folder`, links not followed.
std::uint64_t BytesBelow(const fs::path& folder)
{
    std::uint64_t bytes = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator f(folder, ec), end; !ec && f != end; f.increment(ec))
        if (f->is_regular_file(ec) && !f->is_symlink(ec))
            bytes += f->file_size(ec);
    return bytes;
}

// Removes the oldest copies until `incoming` more bytes fit under `maxBytes`.
void Trim(const fs::path& cacheDir, std::uint64_t incoming, std::uint64_t maxBytes)
{
    struct Copy {
        fs::path folder;
        std::uint64_t bytes = 0;
        fs::file_time_type used;
    };
    std::vector<Copy> copies;
    std::uint64_t total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(cacheDir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_directory(ec) || it->is_symlink(ec))
            continue;
        Copy c{it->path(), BytesBelow(it->path()), it->last_write_time(ec)};
        total += c.bytes;
        copies.push_back(std::move(c));
    }
    std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) { return a.used < b.used; });
    for (const Copy& c : copies) {
        if (total + incoming <= maxBytes)
            break;
        fs::remove_all(c.folder, ec);
        total -= std::min(total, c.bytes);
    }
}

// A name from an image as it may be used in the cache: nothing that could
// lead out of the copy's folder.
bool SafeName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// What a copy holds: files relative to the copy's folder, and its folders.
struct CopyPlan {
    struct File {
        std::string relative;  // in the copy
        DiscImage::Entry entry;
    };
    std::vector<File> files;
    std::vector<std::string> folders;  // parents before children
    std::uint64_t bytes = 0;
};

constexpr int kMaxCopyDepth = 8;
constexpr std::size_t kMaxCopyFiles = 4096;

// Adds the files below the image's folder `from` (as `to` in the copy) to
// `plan`; false once they exceed `limit` bytes, the depth or the number of
// files a program's folder could sensibly hold. Only what the image's own
// index lists is taken: nothing outside the image is ever reached.
bool PlanFolder(const DiscImage& image, const std::string& from, const std::string& to, int depth,
                std::uint64_t limit, CopyPlan& plan)
{
    const std::optional<FolderListing> listing = image.List(from);
    if (!listing)
        return true;
    for (const FolderEntry& e : listing->entries) {
        if (!SafeName(e.name))
            continue;
        const std::string inImage = from.empty() ? e.name : from + "/" + e.name;
        const std::string inCopy = to.empty() ? e.name : to + "/" + e.name;
        const DiscImage::Entry* entry = image.Find(inImage);
        if (!entry)
            continue;
        if (entry->folder) {
            if (depth >= kMaxCopyDepth)
                return false;
            plan.folders.push_back(inCopy);
            if (!PlanFolder(image, inImage, inCopy, depth + 1, limit, plan))
                return false;
            continue;
        }
        plan.files.push_back({inCopy, *entry});
        plan.bytes += entry->size;
        if (plan.bytes > limit || plan.files.size() > kMaxCopyFiles)
            return false;
    }
    return true;
}

mode_t CopyMode(const DiscImage::Entry& entry) { return entry.executable ? 0700 : 0600; }

// Whether `folder` already holds the planned copy: every file there, this
// user's own, of its size and mode.
bool HoldsCopy(const fs::path& folder, const CopyPlan& plan)
{
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    for (const CopyPlan::File& f : plan.files) {
        const fs::path p = folder / f.relative;
        if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || std::uint64_t(st.st_size) != f.entry.size ||
            st.st_uid != ::getuid() || (st.st_mode & 07777) != CopyMode(f.entry))
            return false;
    }
    return true;
}

// One file of the image written at `to`, which must not exist yet.
FileError WriteCopy(const DiscImage& image, const DiscImage::Entry& entry, const fs::path& to, std::string& detail)
{
    std::vector<char> bytes(entry.size);
    if (const FileError e = image.Read(entry, bytes.data()); e != FileError::None)
        return e;
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, CopyMode(entry));
    bool ok = fd >= 0;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? std::size_t(n) : 0;
    }
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;
    if (!ok) {
        detail = "cannot write " + to.string() + ": " + std::generic_category().message(errno);
        return FileError::Other;
    }
    return FileError::None;
}

}  // namespace

fs::path ImageCacheFolder()
{
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    fs::path base = xdg && *xdg == '/' ? fs::path(xdg) : fs::path(std::getenv("HOME") ? std::getenv("HOME") : "/") / ".cache";
    return base / "quillmark" / "from-images";
}

CopiedFile CopyFromImage(const fs::path& path, const fs::path& cacheDir, std::uint64_t maxBytes,
                         std::uint64_t folderBytes)
{
    CopiedFile out;
    const auto in = InAttachedImage(path);
    const DiscImage::Entry* entry = in ? in->image->Find(in->relative) : nullptr;
    if (!entry || entry->folder) {
        out.error = !entry ? FileError::NotFound : FileError::AccessDenied;
        return out;
    }
    const std::string name = fs::path(in->relative).filename().string();
    if (!SafeName(name)) {
        out.error = FileError::InvalidPath;
        return out;
    }
    if (entry->size > maxBytes) {
        out.error = FileError::TooLarge;
        out.detail = "larger than the cache for programs from images";
        return out;
    }
    // The file's folder with it when asked and small enough; else the file alone.
    CopyPlan plan;
    if (folderBytes > 0) {
        const std::string from = fs::path(in->relative).parent_path().generic_string();
        out.folderCopied = PlanFolder(*in->image, from, "", 0, std::min(folderBytes, maxBytes), plan);
        const std::string bound = folderBytes % (1 << 20) == 0 ? std::to_string(folderBytes >> 20) + " MB"
                                                                : std::to_string(folderBytes) + " bytes";
        if (!out.folderCopied)
            out.detail = "its folder on the image holds more than " + bound +
                         " (or more files or deeper folders than a program's would): only the program was copied";
    }
    if (!out.folderCopied)
        plan = CopyPlan{{{name, *entry}}, {}, entry->size};
    // Each folder on the way that is ours: the cache's parents may be shared
    // (~/.cache), the last two are the player's own.
    std::error_code ec;
    fs::create_directories(cacheDir.parent_path().parent_path(), ec);
    if (!OwnFolder(cacheDir.parent_path(), out.detail) || !OwnFolder(cacheDir, out.detail)) {
        out.error = FileError::AccessDenied;
        return out;
    }
    char key[32];
    std::snprintf(key, sizeof key, "%016zx",
                  std::hash<std::string>{}(path.lexically_normal().string() + '\n' + std::to_string(entry->lsn) +
                                           (out.folderCopied ? "\nfolder" : "")));
    const fs::path folder = cacheDir / key;
    const fs::path copy = folder / name;
    if (HoldsCopy(folder, plan)) {
        fs::last_write_time(folder, fs::file_time_type::clock::now(), ec);  // recently used
        out.path = copy;
        return out;
    }
    Trim(cacheDir, plan.bytes, maxBytes);
    // Written into a folder beside and renamed: a half-written copy is
    // never started.
    const fs::path partial = cacheDir / (std::string(key) + ".part" + std::to_string(::getpid()));
    fs::remove_all(partial, ec);
    if (!OwnFolder(partial, out.detail)) {
        out.error = FileError::AccessDenied;
        return out;
    }
    out.error = FileError::None;
    for (const std::string& f : plan.folders)
        if (out.error == FileError::None && ::mkdir((partial / f).c_str(), 0700) != 0) {
            out.detail = "cannot make " + (partial / f).string() + ": " + std::generic_category().message(errno);
            out.error = FileError::Other;
        }
    for (const CopyPlan::File& f : plan.files)
        if (out.error == FileError::None)
            out.error = WriteCopy(*in->image, f.entry, partial / f.relative, out.detail);
    if (out.error == FileError::None) {
        fs::remove_all(folder, ec);  // an older copy that differs
        if (::rename(partial.c_str(), folder.c_str()) != 0) {
            out.detail = "cannot write " + folder.string() + ": " + std::generic_category().message(errno);
            out.error = FileError::Other;
        }
    }
    if (out.error != FileError::None) {
        fs::remove_all(partial, ec);
        return out;
    }
    out.path = copy;
    return out;
}

}  // namespace qm
