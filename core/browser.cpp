#include "core/browser.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/fileio.h"
#include "core/page.h"
#include "core/profile.h"

namespace qm {

void LaunchBrowser(const std::string& address, BrowserHost& host)
{
    if (address.empty())
        return;
    std::string choice = host.ReadBrowserChoice();
    for (;;) {
        if (choice.empty() && !host.SelectBrowser(choice))
            return;  // cancelled: nothing started, nothing stored
        bool launched;
        if (choice == names::kDefaultBrowser)
            launched = host.HasDefaultBrowser() && host.OpenWithDefaultBrowser(address);
        else
            launched = host.StartBrowser(choice, address);
        if (launched) {
            host.StoreBrowserChoice(choice);
            return;
        }
        host.ShowStartFailed();
        choice.clear();
    }
}

bool DesktopHasWebHandler(const std::vector<std::filesystem::path>& configDirs,
                          const std::vector<std::filesystem::path>& dataDirs)
{
    std::vector<std::filesystem::path> files;
    for (const auto& d : configDirs)
        files.push_back(d / "mimeapps.list");
    for (const auto& d : dataDirs)
        for (const char* name : {"mimeapps.list", "defaults.list", "mimeinfo.cache"})
            files.push_back(d / "applications" / name);
    for (const auto& file : files) {
        std::string bytes;
        if (ReadWholeFile(file, bytes, std::size_t(4) << 20) != FileError::None)
            continue;
        const ProfileFile list = ProfileFile::Parse(bytes);
        for (const char* section : {"Default Applications", "Added Associations", "MIME Cache"})
            for (const char* type : {"text/html", "x-scheme-handler/http", "x-scheme-handler/https"})
                if (!list.GetString(section, type).empty())
                    return true;
    }
    return false;
}

BrowserDialogResult AcceptBrowserDialog(bool useDefault, const std::string& path)
{
    BrowserDialogResult r;
    // The length, in characters, is checked first, whichever button is
    // selected.
    const auto characters = std::count_if(path.begin(), path.end(),
                                          [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    if (std::size_t(characters) > kMaxBrowserPath) {
        r.error = "Please enter no more than " + std::to_string(kMaxBrowserPath) + " characters.";
        return r;
    }
    if (!useDefault && path.empty()) {
        r.pathEmpty = true;
        r.error = "The browser path can not be empty!";
        return r;
    }
    r.accepted = true;
    r.choice = useDefault ? std::string(names::kDefaultBrowser) : path;
    return r;
}

bool IsBrowserFileName(const std::string& name, bool executable)
{
    if (EqualsNoCase(name, "netscape.exe") || EqualsNoCase(name, "iexplore.exe"))
        return true;
    static const char* const kLinux[] = {"firefox", "firefox-esr", "chromium", "chromium-browser", "google-chrome",
                                         "google-chrome-stable", "epiphany", "konqueror", "falkon"};
    if (!executable)
        return false;
    for (const char* n : kLinux)
        if (name == n)
            return true;
    return false;
}

namespace {

bool Stopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

void Walk(const std::string& folder, dev_t device, std::vector<std::string>& found, const std::atomic<bool>* stop)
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
        if (S_ISREG(st.st_mode) && IsBrowserFileName(n, (st.st_mode & 0111) != 0))
            found.push_back(prefix + n);
    }
    ::closedir(dir);
    for (const std::string& sub : subfolders) {
        if (Stopped(stop))
            return;
        Walk(sub, device, found, stop);
    }
}

}  // namespace

std::vector<std::string> SearchBrowsers(const std::filesystem::path& root, const std::atomic<bool>* stop)
{
    std::vector<std::string> found;
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return found;
    Walk(root.string(), st.st_dev, found, stop);
    // As a sorted list box shows them: without regard to case.
    std::stable_sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            auto lx = static_cast<unsigned char>((x >= 'A' && x <= 'Z') ? x - 'A' + 'a' : x);
            auto ly = static_cast<unsigned char>((y >= 'A' && y <= 'Z') ? y - 'A' + 'a' : y);
            return lx < ly;
        });
    });
    return found;
}

}  // namespace qm
