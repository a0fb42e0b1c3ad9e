#include "core/posix/walk.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace qm {
namespace {

using Wanted = std::function<bool(const char*)>;
using OnFile = std::function<void(const std::string&, const char*, bool)>;

bool Stopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

void Walk(const std::string& folder, dev_t device, const std::atomic<bool>* stop, const Wanted& wanted,
          const OnFile& onFile, std::atomic<std::size_t>* folders)
{
    // One open listing at a time: sub-folders are gathered, then visited.
    std::vector<std::string> subfolders;
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (dfd < 0)
        return;  // cannot be entered: skipped with all below it
    // Another file system mounted here is not walked: the folder's own
    // device says so, one question per folder rather than per entry.
    struct stat self {};
    if (::fstat(dfd, &self) != 0 || self.st_dev != device) {
        ::close(dfd);
        return;
    }
    DIR* dir = ::fdopendir(dfd);
    if (dir == nullptr) {
        ::close(dfd);
        return;
    }
    if (folders)
        folders->fetch_add(1, std::memory_order_relaxed);
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    while (dirent* e = ::readdir(dir)) {
        if (Stopped(stop))
            break;
        const char* n = e->d_name;
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0)
            continue;
        unsigned char type = e->d_type;
        const bool want = wanted(n);
        if (type == DT_UNKNOWN || (type == DT_REG && want)) {
            struct stat st {};
            if (::fstatat(dfd, n, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
            if (type == DT_REG && want)
                onFile(prefix + n, n, (st.st_mode & 0111) != 0);
            else if (type == DT_DIR)
                subfolders.push_back(prefix + n);
            continue;
        }
        // Links are never followed: they can loop, or lead off the file system.
        if (type == DT_DIR)
            subfolders.push_back(prefix + n);
    }
    ::closedir(dir);
    for (const std::string& sub : subfolders) {
        if (Stopped(stop))
            return;
        Walk(sub, device, stop, wanted, onFile, folders);
    }
}

}  // namespace

void WalkFiles(const std::filesystem::path& root, const std::atomic<bool>* stop, const Wanted& wanted,
               const OnFile& onFile, std::atomic<std::size_t>* folders)
{
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    Walk(root.string(), st.st_dev, stop, wanted, onFile, folders);
}

}  // namespace qm
