#include "core/fileio.h"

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
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
        return FileError::SharingViolation;
    default:
        return FileError::Other;
    }
}

}  // namespace

FileError OpenDiscFile(const std::filesystem::path& path, int& fd)
{
    fd = -1;
    // O_NONBLOCK keeps a FIFO planted on a disc from hanging the player.
    int f = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (f < 0)
        return FromErrno(errno);
    struct stat st {};
    if (::fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        const bool folder = S_ISDIR(st.st_mode);
        ::close(f);
        return folder ? FileError::AccessDenied : (st.st_mode == 0 ? FromErrno(err) : FileError::Other);
    }
    ::fcntl(f, F_SETFL, ::fcntl(f, F_GETFL) & ~O_NONBLOCK);
    fd = f;
    return FileError::None;
}

FileError ReadWholeFile(const std::filesystem::path& path, std::string& out, std::size_t maxBytes)
{
    out.clear();
    // O_NONBLOCK keeps a FIFO planted on a disc from hanging the player.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return FromErrno(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return FromErrno(err);
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return FileError::AccessDenied;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return FileError::Other;
    }
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        ::close(fd);
        return FileError::TooLarge;
    }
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

}  // namespace qm
