#include "core/posix/fileio.h"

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

}  // namespace

const char* FileErrorReason(FileError error)
{
    switch (error) {
    case FileError::None: return "";
    case FileError::NotFound: return "missing";
    default: return "unreadable";
    }
}

namespace {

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

FileError OpenDiscFile(const std::filesystem::path& path, int& fd)
{
    struct stat st {};
    return OpenRegular(path, fd, st);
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
