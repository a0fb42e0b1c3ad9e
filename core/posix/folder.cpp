#include "core/posix/folder.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {
namespace {

FolderStamp StampOf(const struct stat& st)
{
    return FolderStamp{std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, std::uint64_t(st.st_ino),
                       std::uint64_t(st.st_dev)};
}

EntryType TypeOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return EntryType::File;
    if (S_ISDIR(mode))
        return EntryType::Folder;
    if (S_ISLNK(mode))
        return EntryType::Link;
    return EntryType::Other;
}

}  // namespace

std::optional<FolderStamp> StampFolder(const std::filesystem::path& dir)
{
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return StampOf(st);
}

std::optional<FolderListing> ListFolder(const std::filesystem::path& dir)
{
    // O_NONBLOCK: a FIFO in place of a folder must not hold the open.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (dfd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(dfd, &st) != 0) {
        ::close(dfd);
        return std::nullopt;
    }
    DIR* d = ::fdopendir(dfd);
    if (d == nullptr) {
        ::close(dfd);
        return std::nullopt;
    }
    FolderListing out;
    out.stamp = StampOf(st);
    while (dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0)
            continue;
        EntryType type;
        switch (e->d_type) {
        case DT_REG: type = EntryType::File; break;
        case DT_DIR: type = EntryType::Folder; break;
        case DT_LNK: type = EntryType::Link; break;
        case DT_UNKNOWN: {
            struct stat es {};
            if (::fstatat(dfd, n, &es, AT_SYMLINK_NOFOLLOW) != 0)
                continue;  // gone meanwhile
            type = TypeOfMode(es.st_mode);
            break;
        }
        default: type = EntryType::Other; break;
        }
        out.entries.push_back(FolderEntry{n, type});
    }
    ::closedir(d);
    return out;
}

}  // namespace qm
