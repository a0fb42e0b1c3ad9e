#include "core/browser.h"

#include <algorithm>

#include "core/posix/fileio.h"
#include "core/posix/walk.h"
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

bool IsBrowserFileName(std::string_view name, bool executable)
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


std::vector<std::string> SearchBrowsers(const std::filesystem::path& root, const std::atomic<bool>* stop)
{
    std::vector<std::string> found;
    // Names first: whether a file may be run is asked only of the few whose
    // name could be a browser's.
    WalkFiles(
        root, stop, [](const char* name) { return IsBrowserFileName(name, /*executable=*/true); },
        [&](const std::string& path, const char* name, bool executable) {
            if (IsBrowserFileName(name, executable))
                found.push_back(path);
        });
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
