#include "core/posix/walk.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace qm {
namespace {

using OnFile = std::function<void(const std::string&, const char*, bool)>;

bool Stopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

void Walk(const std::string& folder, dev_t device, const std::atomic<bool>* stop, const OnFile& onFile)
{
    // One open listing at a time: sub-folders are gathered, then visited.
    std::vector<std::string> subfolders;
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dfd < 0)
        return;  // cannot be entered: skipped with all below it
    DIR* dir = ::fdopendir(dfd);
    if (dir == nullptr) {
        ::close(dfd);
        return;
    }
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    while (dirent* e = ::readdir(dir)) {
        if (Stopped(stop))
            break;
        const char* n = e->d_name;
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0)
            continue;
        struct stat st {};
        if (::fstatat(dfd, n, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISLNK(st.st_mode))
            continue;  // links can loop, or lead off the file system
        if (S_ISDIR(st.st_mode)) {
            if (st.st_dev == device)
                subfolders.push_back(prefix + n);
            continue;
        }
        if (S_ISREG(st.st_mode))
            onFile(prefix + n, n, (st.st_mode & 0111) != 0);
    }
    ::closedir(dir);
    for (const std::string& sub : subfolders) {
        if (Stopped(stop))
            return;
        Walk(sub, device, stop, onFile);
    }
}

}  // namespace

void WalkFiles(const std::filesystem::path& root, const std::atomic<bool>* stop, const OnFile& onFile)
{
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    Walk(root.string(), st.st_dev, stop, onFile);
}

}  // namespace qm
