#include "core/posix/fileio.h"

#include <sys/mman.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {
namespace {

FileError FromErrno(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return FileError::NotFound;
    case ENAMETOOLONG:
    case EILSEQ:
    case EINVAL:
    case ELOOP:
        return FileError::InvalidPath;
    case EACCES:
    case EPERM:
    case EISDIR:
        return FileError::AccessDenied;
    case ENXIO:  // a socket, or a device without its driver
        return FileError::NotRegularFile;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
        return FileError::SharingViolation;
    default:
        return FileError::Other;
    }
}

// OpenDiscFile, also giving the file's status.
FileError OpenRegular(const std::filesystem::path& path, int& fd, struct stat& st)
{
    fd = -1;
    // O_NONBLOCK so that opening a FIFO returns at once instead of waiting
    // for a writer; it is cleared again once the file is known to be regular.
    int f = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (f < 0)
        return FromErrno(errno);
    if (::fstat(f, &st) != 0) {
        int err = errno;
        ::close(f);
        return FromErrno(err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(f);
        return S_ISDIR(st.st_mode) ? FileError::AccessDenied : FileError::NotRegularFile;
    }
    // The status flags it was opened with are known: only O_NONBLOCK goes.
    if (::fcntl(f, F_SETFL, 0) != 0) {
        int err = errno;
        ::close(f);
        return FromErrno(err);
    }
    fd = f;
    return FileError::None;
}

}  // namespace

FileError MemoryFile(const std::string& bytes, int& fd)
{
    fd = -1;
    const int memory = ::memfd_create("quillmark-disc-file", MFD_CLOEXEC);
    if (memory < 0)
        return FromErrno(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(memory, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int err = errno;
            ::close(memory);
            return FromErrno(err);
        }
        done += std::size_t(n);
    }
    ::lseek(memory, 0, SEEK_SET);
    fd = memory;
    return FileError::None;
}

FileError OpenDiscFile(const std::filesystem::path& path, int& fd)
{
    struct stat st {};
    return OpenRegular(path, fd, st);
}

std::int64_t ReadDiscFileAt(int fd, std::uint64_t offset, void* out, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, static_cast<char*>(out) + done, n - done, off_t(offset + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        done += std::size_t(r);
    }
    return std::int64_t(done);
}

std::optional<std::uint64_t> DiscFileSizeOf(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return std::uint64_t(st.st_size);
}

void CloseDiscFile(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

std::optional<std::uint64_t> DiscFileSize(const std::filesystem::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return std::uint64_t(st.st_size);
}

namespace {

template <class Buffer>
FileError ReadWhole(const std::filesystem::path& path, Buffer& out, std::size_t maxBytes)
{
    int fd = -1;
    struct stat st {};
    if (FileError err = OpenRegular(path, fd, st); err != FileError::None) {
        out.clear();
        return err;
    }
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        ::close(fd);
        out.clear();
        return FileError::TooLarge;
    }
    // A buffer of the same size (a page's background after another) is
    // taken as it is, without clearing it first.
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            ::close(fd);
            out.clear();
            return FromErrno(err);
        }
        if (n == 0)
            break;  // the file shrank meanwhile: keep what is there
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    ::close(fd);
    return FileError::None;
}

}  // namespace

FileError ReadWholeFile(const std::filesystem::path& path, std::string& out, std::size_t maxBytes)
{
    return ReadWhole(path, out, maxBytes);
}

FileError ReadWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out, std::size_t maxBytes)
{
    return ReadWhole(path, out, maxBytes);
}

}  // namespace qm
