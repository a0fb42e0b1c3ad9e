#include "core/browser.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "core/desktop_entry.h"
#include "core/posix/fileio.h"
#include "core/posix/folder.h"
#include "core/posix/program.h"
#include "core/posix/walk.h"
#include "core/page.h"
#include "core/profile.h"

namespace qm {
namespace {

// Without regard to case, as a sorted list box orders its entries.
bool LowerLess(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lx = static_cast<unsigned char>((x >= 'A' && x <= 'Z') ? x - 'A' + 'a' : x);
        auto ly = static_cast<unsigned char>((y >= 'A' && y <= 'Z') ? y - 'A' + 'a' : y);
        return lx < ly;
    });
}

}  // namespace

BrowserLaunch::Ask BrowserLaunch::Start(const std::string& address, BrowserHost& host)
{
    m_state = State::Idle;
    if (address.empty())
        return Ask::Nothing;  // no setting read, no dialog, no message
    m_address = address;
    m_choice = host.ReadBrowserChoice();
    return m_choice.empty() ? Choose() : Attempt(host);
}

BrowserLaunch::Ask BrowserLaunch::Answer(const std::optional<std::string>& choice, BrowserHost& host)
{
    switch (m_state) {
    case State::Idle:
        return Ask::Nothing;
    case State::Choosing:
        if (!choice) {
            m_state = State::Idle;  // cancelled: nothing started, nothing stored
            return Ask::Nothing;
        }
        m_choice = *choice;
        return m_choice.empty() ? Choose() : Attempt(host);
    case State::Failed:
        m_choice.clear();  // the next pass asks the user
        return Choose();
    }
    return Ask::Nothing;
}

BrowserLaunch::Ask BrowserLaunch::Choose()
{
    m_state = State::Choosing;
    return Ask::SelectBrowser;
}

BrowserLaunch::Ask BrowserLaunch::Attempt(BrowserHost& host)
{
    const bool launched = m_choice == names::kDefaultBrowser
                              ? host.HasDefaultBrowser() && host.OpenWithDefaultBrowser(m_address)
                              : host.StartBrowser(m_choice, m_address);
    if (!launched) {
        m_state = State::Failed;
        return Ask::StartFailed;
    }
    // Also when the choice came unchanged from the setting.
    host.StoreBrowserChoice(m_choice);
    m_state = State::Idle;
    return Ask::Nothing;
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


std::vector<std::string> SearchProgress::TakeFound()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_new, {});
}

void SearchProgress::Add(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    m_new.push_back(path);
    m_found.fetch_add(1, std::memory_order_relaxed);
}

void SortPaths(std::vector<std::string>& paths) { std::stable_sort(paths.begin(), paths.end(), LowerLess); }

std::vector<std::string> SearchBrowsers(const std::filesystem::path& root, const std::atomic<bool>* stop,
                                        SearchProgress* progress)
{
    std::vector<std::string> found;
    // Names first: whether a file may be run is asked only of the few whose
    // name could be a browser's.
    WalkFiles(
        root, stop, [](const char* name) { return IsBrowserFileName(name, /*executable=*/true); },
        [&](const std::string& path, const char* name, bool executable) {
            if (!IsBrowserFileName(name, executable))
                return;
            found.push_back(path);
            if (progress)
                progress->Add(path);
        },
        progress ? &progress->folders : nullptr);
    SortPaths(found);
    return found;
}

namespace {

constexpr std::size_t kMaxDesktopEntry = std::size_t(1) << 20;
constexpr int kMaxApplicationDepth = 8;

// The ".desktop" files below `folder`, with their paths relative to it.
// Folder links are not followed (they can loop); file links are, as Flatpak
// exports are links.
void ListEntries(const std::filesystem::path& folder, const std::filesystem::path& relative, int depth,
                 std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& out)
{
    if (depth > kMaxApplicationDepth)
        return;
    const auto listing = ListFolder(folder / relative);
    if (!listing)
        return;
    std::vector<FolderEntry> entries = listing->entries;
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    for (const FolderEntry& e : entries) {
        if (e.type == EntryType::Folder)
            ListEntries(folder, relative / e.name, depth + 1, out);
        else if ((e.type == EntryType::File || e.type == EntryType::Link) && e.name.ends_with(".desktop"))
            out.emplace_back(folder / relative / e.name, relative / e.name);
    }
}

}  // namespace

std::vector<RegisteredBrowser> RegisteredBrowsers(const std::vector<std::filesystem::path>& folders,
                                                  std::string_view pathList)
{
    std::vector<RegisteredBrowser> out;
    std::unordered_set<std::string> ids;
    for (const auto& folder : folders) {
        std::vector<std::pair<std::filesystem::path, std::filesystem::path>> files;
        ListEntries(folder, {}, 0, files);
        for (const auto& [file, relative] : files) {
            const std::string id = DesktopFileId(relative);
            // The first folder's entry of an id is the one that counts, even
            // when it hides the application.
            if (!ids.insert(id).second)
                continue;
            std::string text;
            if (ReadWholeFile(file, text, kMaxDesktopEntry) != FileError::None)
                continue;
            const DesktopEntry e = ParseDesktopEntry(text);
            if (!e.application || !e.opensWeb || e.hidden || e.noDisplay || !e.exec)
                continue;
            if (!e.tryExec.empty() && !FindProgram(e.tryExec, pathList))
                continue;
            const auto program = FindProgram(e.exec->front().front().text, pathList);
            if (!program)
                continue;
            // Program and address alone: the choice is the program, started
            // as any chosen program is.
            const auto& args = *e.exec;
            const bool plain = e.path.empty() && args.size() == 2 && args[1].size() == 1 &&
                               args[1][0].code != 0 && std::string_view("uUfF").find(args[1][0].code) != std::string_view::npos;
            RegisteredBrowser b{e.name.empty() ? id : e.name, plain ? program->string() : file.string(),
                                file.string()};
            if (std::none_of(out.begin(), out.end(), [&](const RegisteredBrowser& o) { return o.choice == b.choice; }))
                out.push_back(std::move(b));
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const RegisteredBrowser& a, const RegisteredBrowser& b) { return LowerLess(a.name, b.name); });
    return out;
}

BrowserCommand CommandForChoice(const std::string& choice, const std::string& address, std::string_view pathList)
{
    if (choice.ends_with(".desktop")) {
        std::string text;
        if (ReadWholeFile(choice, text, kMaxDesktopEntry) == FileError::None) {
            const DesktopEntry e = ParseDesktopEntry(text);
            if (e.application && e.exec) {
                std::vector<std::string> args = ExpandExec(*e.exec, address);
                std::string program = std::move(args.front());
                args.erase(args.begin());
                if (const auto found = FindProgram(program, pathList))
                    program = found->string();
                return {std::move(program), std::move(args), e.path};
            }
        }
    }
    return {choice, {address}, {}};
}

}  // namespace qm
