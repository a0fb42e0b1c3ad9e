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
#include <vector>

#include "core/posix/nrg.h"
#include "core/posix/sheets.h"

namespace qm {

namespace fs = std::filesystem;

struct DiscImage::Impl {
    std::vector<int> fds;  // the track's files, or
    std::string memory;    // the one file's bytes
    std::vector<std::uint64_t> fileBytes;
    std::vector<fs::path> dataFiles;  // a sheet's data files; empty for an image that is one file
    SectorFraming framing;
    TrackMap map;
    IsoTree tree;
    bool truncated = false;  // cut short: fewer sectors than its volume, or names past the end

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl()
    {
        for (int fd : fds)
            ::close(fd);
    }

    bool ReadBytes(int file, std::uint64_t offset, char* out, std::size_t n) const
    {
        const std::uint64_t size = fileBytes[std::size_t(file)];
        if (offset > size || n > size - offset)
            return false;
        if (fds.empty()) {
            std::memcpy(out, memory.data() + offset, n);
            return true;
        }
        for (std::size_t done = 0; done < n;) {
            const ssize_t got = ::pread(fds[std::size_t(file)], out + done, n - done, off_t(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            done += std::size_t(got);
        }
        return true;
    }
    // `n` bytes of sector `lsn`'s data from `at` on (at + n <= 2048); false
    // past the sectors the image holds.
    bool ReadData(std::uint64_t lsn, std::size_t at, char* out, std::size_t n) const
    {
        const std::optional<TrackMap::Place> place = map.Locate(lsn);
        if (!place)
            return false;
        // What the sheet's length leaves out of a sector reads as zeros.
        const std::uint64_t from = framing.dataStart + at;
        const std::size_t have = place->bytes > from ? std::size_t(std::min<std::uint64_t>(n, place->bytes - from)) : 0;
        if (have > 0 && !ReadBytes(place->file, place->offset + from, out, have))
            return false;
        std::memset(out + have, 0, n - have);
        return true;
    }
    bool ReadSector(std::uint32_t lsn, char* out) const { return ReadData(lsn, 0, out, kIsoBlock); }
};

namespace {

// The framing in which sector 16 holds a volume descriptor, read by `read`
// (offset, bytes, count) from the file's start; nullopt when none does.
std::optional<SectorFraming> FramingOf(const ImageBytes& read)
{
    for (const SectorFraming f : {kCookedFraming, kRawMode1Framing, kRawMode2Framing, kMode2Framing}) {
        char id[5];
        if (read(std::uint64_t(16) * f.frame + f.dataStart + 1, id, 5) && std::memcmp(id, "CD001", 5) == 0)
            return f;
    }
    return std::nullopt;
}

// The whole file as one track in `framing`: an ISO image or a raw dump.
DataTrack WholeFile(SectorFraming framing)
{
    DataTrack track;
    track.framings = {framing};
    track.pieces = {TrackPiece{0, 0, kToFileEnd, 0}};
    return track;
}

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Opens a file of an image for reading, never waiting on a FIFO; false with
// the system's words.
bool OpenImageFile(const fs::path& path, int& fd, std::uint64_t& size, std::string& why)
{
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        why = std::generic_category().message(errno);
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        fd = -1;
        why = "it is not a file";
        return false;
    }
    ::fcntl(fd, F_SETFL, 0);
    size = std::uint64_t(st.st_size);
    return true;
}

}  // namespace

DiscImage::~DiscImage() = default;

std::shared_ptr<DiscImage> DiscImage::Open(const fs::path& file, std::string& error)
{
    const std::string ext = Lower(file.extension().string());
    if (ext == ".cue" || ext == ".toc") {
        const std::string sheet = ext == ".cue" ? "the CUE sheet " : "the table of contents ";
        std::string text;
        if (const FileError e = ReadWholeFile(file, text, 1 << 20); e != FileError::None) {
            error = "cannot read " + sheet + file.string() + ": " +
                    (e == FileError::NotFound ? "No such file or directory" : "it is unreadable");
            return nullptr;
        }
        const std::optional<DataTrack> track =
            ext == ".cue" ? ReadCueSheet(file, text, error) : ReadTocSheet(file, text, error);
        if (!track)
            return nullptr;
        auto m = std::make_unique<Impl>();
        for (const fs::path& data : track->files) {
            int fd = -1;
            std::uint64_t size = 0;
            std::string why;
            if (!OpenImageFile(data, fd, size, why)) {
                error = sheet + file.string() + " names " + data.filename().string() + ", which cannot be opened: " + why;
                return nullptr;
            }
            m->fds.push_back(fd);
            m->fileBytes.push_back(size);
            m->dataFiles.push_back(data);
        }
        return FromTrack(std::move(m), *track, track->files.front().string(), error);
    }
    int fd = -1;
    std::uint64_t size = 0;
    std::string why;
    if (!OpenImageFile(file, fd, size, why)) {
        error = "cannot open the disc image " + file.string() + ": " + why;
        return nullptr;
    }
    auto m = std::make_unique<Impl>();
    m->fds = {fd};
    m->fileBytes = {size};
    const Impl& impl = *m;
    const ImageBytes read = [&impl](std::uint64_t at, char* out, std::size_t n) { return impl.ReadBytes(0, at, out, n); };
    // Whatever its name says, an image is known by its content: a Nero
    // footer at its end, else a volume descriptor where an ISO image or a
    // raw dump has one.
    std::string nero;
    if (HasNrgFooter(read, size))
        if (const std::optional<DataTrack> track = ReadNrgTrack(read, size, nero))
            return FromTrack(std::move(m), *track, file.string(), error);
    if (const std::optional<SectorFraming> framing = FramingOf(read))
        return FromTrack(std::move(m), WholeFile(*framing), file.string(), error);
    if (!nero.empty()) {
        error = "the Nero image " + file.string() + " cannot be read: " + nero;
        return nullptr;
    }
    if (ext == ".nrg") {
        error = file.string() + " is not a Nero image: it has no Nero footer (NER5 or NERO) at its end, which an"
                                " image cut short loses";
        return nullptr;
    }
    return FromTrack(std::move(m), WholeFile(kCookedFraming), file.string(), error);
}

bool LooksLikeDiscImage(const fs::path& file)
{
    int fd = -1;
    std::uint64_t size = 0;
    std::string why;
    if (!OpenImageFile(file, fd, size, why))
        return false;
    const ImageBytes read = [fd](std::uint64_t at, char* out, std::size_t n) {
        return ::pread(fd, out, n, off_t(at)) == ssize_t(n);
    };
    const bool image = HasNrgFooter(read, size) || FramingOf(read).has_value();
    ::close(fd);
    return image;
}

std::shared_ptr<DiscImage> DiscImage::FromMemory(std::string bytes, SectorFraming framing, const std::string& name,
                                                 std::string& error)
{
    auto m = std::make_unique<Impl>();
    m->fileBytes = {bytes.size()};
    m->memory = std::move(bytes);
    return FromTrack(std::move(m), WholeFile(framing), name, error);
}

std::shared_ptr<DiscImage> DiscImage::NeroFromMemory(std::string bytes, const std::string& name, std::string& error)
{
    auto m = std::make_unique<Impl>();
    m->fileBytes = {bytes.size()};
    m->memory = std::move(bytes);
    const Impl& impl = *m;
    const ImageBytes read = [&impl](std::uint64_t at, char* out, std::size_t n) { return impl.ReadBytes(0, at, out, n); };
    std::string why;
    const std::optional<DataTrack> track = ReadNrgTrack(read, impl.fileBytes[0], why);
    if (!track) {
        error = "the Nero image " + name + " cannot be read: " + why;
        return nullptr;
    }
    return FromTrack(std::move(m), *track, name, error);
}

std::shared_ptr<DiscImage> DiscImage::FromTrack(std::unique_ptr<Impl> impl, const DataTrack& track,
                                                const std::string& name, std::string& error)
{
    std::shared_ptr<DiscImage> image(new DiscImage);
    image->m = std::move(impl);
    Impl& m = *image->m;
    // The framing whose sector 16 holds a volume descriptor, else the
    // likeliest one, which the volume reader then finds wanting.
    std::string why;
    bool chosen = false;
    for (const SectorFraming& f : track.framings) {
        std::optional<TrackMap> map = TrackMap::Make(track, f.frame, m.fileBytes, why);
        if (!map) {
            error = "the disc image " + name + " cannot be read: " + why;
            return nullptr;
        }
        m.framing = f;
        m.map = std::move(*map);
        char sector[kIsoBlock];
        if (m.ReadSector(16, sector) && std::memcmp(sector + 1, "CD001", 5) == 0) {
            chosen = true;
            break;
        }
    }
    if (!chosen && !track.framings.empty()) {
        m.framing = track.framings.front();
        m.map = *TrackMap::Make(track, m.framing.frame, m.fileBytes, why);
    }
    bool notIso = false;
    const SectorReader read = [&m](std::uint32_t lsn, char* out) { return m.ReadSector(lsn, out); };
    if (!ReadIsoTree(read, m.map.Held(), m.tree, why, &notIso)) {
        error = notIso ? name + " is not an ISO 9660 disc image (" + why + ")"
                       : "the disc image " + name + " cannot be read: " + why;
        return nullptr;
    }
    // Files and folders past the end of an image cut short are kept, marked:
    // what lies before the end plays.
    m.truncated = m.map.Held() < image->VolumeSectors() ||
                  std::any_of(m.tree.entries.begin(), m.tree.entries.end(),
                              [](const auto& e) { return e.second.pastEnd; });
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
    for (std::size_t done = 0; done < n;) {
        const std::uint64_t at = offset + done;
        const std::size_t inSector = std::size_t(at % kIsoBlock);
        const std::uint64_t lsn = entry.lsn + at / kIsoBlock;
        if (m->framing == kCookedFraming) {
            // A file's sectors lie one after the other: a run of them is read
            // straight into the caller's buffer, which a page change reuses.
            if (const std::uint64_t run = m->map.RunFrom(lsn); run > 0) {
                const std::size_t take = std::size_t(std::min<std::uint64_t>(n - done, run * kIsoBlock - inSector));
                if (!m->ReadBytes(m->map.Locate(lsn)->file, m->map.Locate(lsn)->offset + inSector, out + done, take))
                    return -1;
                done += take;
                continue;
            }
        }
        const std::size_t take = std::min(n - done, std::size_t(kIsoBlock) - inSector);
        if (!m->ReadData(lsn, inSector, out + done, take))
            return -1;
        done += take;
    }
    return std::int64_t(n);
}

const std::string& DiscImage::VolumeId() const { return m->tree.volumeId; }

const std::vector<fs::path>& DiscImage::DataFiles() const { return m->dataFiles; }

std::uint64_t DiscImage::VolumeSectors() const
{
    // A descriptor that gives no size, or less than the track holds, is not
    // what tells an image cut short.
    return std::max<std::uint64_t>(m->tree.volumeBlocks, std::min(m->map.Held(), m->map.Sectors()));
}

std::uint64_t DiscImage::SectorsHeld() const { return std::min(m->map.Held(), VolumeSectors()); }

bool DiscImage::Truncated() const { return m->truncated; }

FileError DiscImage::Read(const Entry& entry, char* out) const
{
    if (entry.pastEnd)
        return FileError::Truncated;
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
// Whether the copy at `p` holds the entry's bytes: another image now at
// the same path may keep a program of the same size at the same place.
bool SameBytes(const DiscImage& image, const DiscImage::Entry& entry, const fs::path& p)
{
    const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::vector<char> want(entry.size), have(entry.size);
    bool same = image.Read(entry, want.data()) == FileError::None;
    for (std::size_t done = 0; same && done < have.size();) {
        const ssize_t n = ::read(fd, have.data() + done, have.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        same = n > 0;
        done += same ? std::size_t(n) : 0;
    }
    ::close(fd);
    return same && want == have;
}

bool HoldsCopy(const DiscImage& image, const fs::path& folder, const CopyPlan& plan)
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
    for (const CopyPlan::File& f : plan.files)
        if (!SameBytes(image, f.entry, folder / f.relative))
            return false;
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
    if (HoldsCopy(image, folder, plan)) {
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
