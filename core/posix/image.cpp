#include "core/posix/image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <system_error>

namespace qm {

namespace fs = std::filesystem;

constexpr std::size_t kRawFrame = 2352;    // a raw CD sector: sync, header, data, error codes
constexpr std::size_t kRawDataStart = 16;  // a mode-1 sector's data after its sync and header

struct DiscImage::Impl {
    int fd = -1;           // the image file, or
    std::string memory;    // its bytes
    std::size_t frame = kIsoBlock;
    std::size_t dataStart = 0;  // where a sector's 2048 bytes begin in its frame
    std::uint64_t fileBytes = 0;
    std::uint64_t blocks = 0;  // whole sectors the file holds
    IsoTree tree;

    bool ReadBytes(std::uint64_t offset, char* out, std::size_t n) const
    {
        if (offset > fileBytes || n > fileBytes - offset)
            return false;
        if (fd < 0) {
            std::memcpy(out, memory.data() + offset, n);
            return true;
        }
        for (std::size_t done = 0; done < n;) {
            const ssize_t got = ::pread(fd, out + done, n - done, off_t(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            done += std::size_t(got);
        }
        return true;
    }
    bool ReadSector(std::uint32_t lsn, char* out) const
    {
        return lsn < blocks && ReadBytes(std::uint64_t(lsn) * frame + dataStart, out, kIsoBlock);
    }
};

namespace {

// The sector size a volume descriptor at sector 16 says, read by `read`
// (offset, bytes, count); nullopt when there is none.
template <class Read>
std::optional<std::size_t> FrameOf(const Read& read)
{
    char id[5];
    if (read(std::uint64_t(16) * kIsoBlock + 1, id, 5) && std::memcmp(id, "CD001", 5) == 0)
        return kIsoBlock;
    if (read(std::uint64_t(16) * kRawFrame + kRawDataStart + 1, id, 5) && std::memcmp(id, "CD001", 5) == 0)
        return kRawFrame;
    return std::nullopt;
}

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

}  // namespace

DiscImage::~DiscImage()
{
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
    std::size_t frame = kIsoBlock;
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
        frame = Lower(text).find("mode1/2048") != std::string::npos ? kIsoBlock : kRawFrame;
    }
    const int fd = ::open(data.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        const std::string why = std::generic_category().message(errno);
        if (fd >= 0)
            ::close(fd);
        error = cue ? "the CUE sheet " + file.string() + " names " + data.filename().string() +
                          ", which cannot be opened: " + why
                    : "cannot open the disc image " + file.string() + ": " + why;
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        error = data.string() + " is not a file";
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, 0);
    auto m = std::make_unique<Impl>();
    m->fd = fd;
    m->fileBytes = std::uint64_t(st.st_size);
    // Whatever its name says, an image is known by its volume descriptor.
    if (!cue)
        frame = FrameOf([&m](std::uint64_t at, char* out, std::size_t n) { return m->ReadBytes(at, out, n); })
                    .value_or(kIsoBlock);
    return FromImpl(std::move(m), frame, data.string(), error);
}

bool LooksLikeDiscImage(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool image = regular && FrameOf([fd](std::uint64_t at, char* out, std::size_t n) {
                           return ::pread(fd, out, n, off_t(at)) == ssize_t(n);
                       }).has_value();
    ::close(fd);
    return image;
}

std::shared_ptr<DiscImage> DiscImage::FromMemory(std::string bytes, std::size_t frame, const std::string& name,
                                                 std::string& error)
{
    auto m = std::make_unique<Impl>();
    m->fileBytes = bytes.size();
    m->memory = std::move(bytes);
    return FromImpl(std::move(m), frame, name, error);
}

std::shared_ptr<DiscImage> DiscImage::FromImpl(std::unique_ptr<Impl> impl, std::size_t frame, const std::string& name,
                                               std::string& error)
{
    std::shared_ptr<DiscImage> image(new DiscImage);
    image->m = std::move(impl);
    Impl& m = *image->m;
    m.frame = frame == kRawFrame ? kRawFrame : kIsoBlock;
    m.dataStart = m.frame == kRawFrame ? kRawDataStart : 0;
    m.blocks = m.fileBytes / m.frame;
    bool notIso = false;
    std::string why;
    const SectorReader read = [&m](std::uint32_t lsn, char* out) { return m.ReadSector(lsn, out); };
    if (!ReadIsoTree(read, m.blocks, m.tree, why, &notIso)) {
        error = notIso ? name + " is not an ISO 9660 disc image (" + why + ")"
                       : "the disc image " + name + " cannot be read: " + why;
        return nullptr;
    }
    for (const auto& [path, entry] : m.tree.entries)
        if (entry.pastEnd) {
            error = "the disc image " + name + " cannot be read: " + path +
                    " lies past the end of the file: it is truncated";
            return nullptr;
        }
    return image;
}

std::optional<FolderListing> DiscImage::List(const std::string& relative) const
{
    auto it = m->tree.folders.find(relative);
    if (it == m->tree.folders.end())
        return std::nullopt;
    return FolderListing{FolderStamp{1, 0, 0}, it->second};
}

const DiscImage::Entry* DiscImage::Find(const std::string& relative) const
{
    if (relative.empty()) {
        static const Entry top{true, 0, 0};
        return &top;
    }
    auto it = m->tree.entries.find(relative);
    return it == m->tree.entries.end() ? nullptr : &it->second;
}

std::int64_t DiscImage::ReadAt(const Entry& entry, std::uint64_t offset, char* out, std::size_t n) const
{
    if (offset >= entry.size)
        return 0;
    n = std::size_t(std::min<std::uint64_t>(n, entry.size - offset));
    if (m->frame == kIsoBlock) {
        // A file's sectors lie one after the other: read them straight into
        // the caller's buffer, which a page change reuses, with no copy.
        return m->ReadBytes(std::uint64_t(entry.lsn) * kIsoBlock + offset, out, n) ? std::int64_t(n) : -1;
    }
    for (std::size_t done = 0; done < n;) {
        const std::uint64_t at = offset + done;
        const std::size_t inSector = std::size_t(at % kIsoBlock);
        const std::size_t take = std::min(n - done, std::size_t(kIsoBlock) - inSector);
        const std::uint64_t lsn = entry.lsn + at / kIsoBlock;
        if (lsn >= m->blocks || !m->ReadBytes(lsn * m->frame + m->dataStart + inSector, out + done, take))
            return -1;
        done += take;
    }
    return std::int64_t(n);
}

const std::string& DiscImage::VolumeId() const { return m->tree.volumeId; }

FileError DiscImage::Read(const Entry& entry, char* out) const
{
    return ReadAt(entry, 0, out, entry.size) == std::int64_t(entry.size) ? FileError::None : FileError::Other;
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

CopiedFile CopyFromImage(const DiscImage& image, const fs::path& imageFile, const std::string& relative,
                         const fs::path& cacheDir, std::uint64_t maxBytes, std::uint64_t folderBytes)
{
    CopiedFile out;
    const DiscImage::Entry* entry = relative.empty() ? nullptr : image.Find(relative);
    if (!entry || entry->folder) {
        out.error = !entry ? FileError::NotFound : FileError::AccessDenied;
        return out;
    }
    const std::string name = fs::path(relative).filename().string();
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
        const std::string from = fs::path(relative).parent_path().generic_string();
        out.folderCopied = PlanFolder(image, from, "", 0, std::min(folderBytes, maxBytes), plan);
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
                  std::hash<std::string>{}((imageFile / relative).lexically_normal().string() + '\n' + std::to_string(entry->lsn) +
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
            out.error = WriteCopy(image, f.entry, partial / f.relative, out.detail);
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
