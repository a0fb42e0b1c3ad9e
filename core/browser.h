// Opening the current web address in the chosen browser, the choice itself,
// and the search for browser programs on the disk.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// What a launch needs of the system.
class BrowserHost {
public:
    virtual ~BrowserHost() = default;
    virtual std::string ReadBrowserChoice() = 0;
    virtual void StoreBrowserChoice(const std::string& choice) = 0;
    // Whether the system has a default web browser.
    virtual bool HasDefaultBrowser() = 0;
    // Each attempt either starts something or fails.
    virtual bool OpenWithDefaultBrowser(const std::string& address) = 0;
    virtual bool StartBrowser(const std::string& program, const std::string& address) = 0;
};

inline constexpr const char* kBrowserFailed = "Your selected browser failed to run!";

// One launch of an address: the stored choice, or the user's, until a start
// succeeds (the choice is then stored) or the user cancels. The user is
// asked in dialogs that stay open while the program goes on, so the launch
// stops where it asks and goes on with the answer.
class BrowserLaunch {
public:
    // What the user is asked next.
    enum class Ask {
        Nothing,        // the launch is over
        SelectBrowser,  // the Select Browser dialog: its choice, or Cancel
        StartFailed,    // "Your selected browser failed to run!", until closed
    };

    // Starts a launch of `address`, on its own copy of it: nothing for an
    // empty one. A launch under way is dropped.
    Ask Start(const std::string& address, BrowserHost& host);
    // The answer to what was asked last: the Select Browser dialog's choice,
    // nullopt for its Cancel; the message's answer does not matter.
    Ask Answer(const std::optional<std::string>& choice, BrowserHost& host);

private:
    enum class State {
        Idle,      // no launch under way
        Choosing,  // the Select Browser dialog is open
        Failed,    // the failure message is open; the user chooses next
    };
    Ask Choose();
    Ask Attempt(BrowserHost& host);

    State m_state = State::Idle;
    std::string m_address;
    std::string m_choice;  // empty: none yet, or the last one failed
};

// The Select Browser dialog's OK: the result, or the message that keeps the
// dialog open.
struct BrowserDialogResult {
    bool accepted = false;
    std::string choice;  // "(Default Browser)" or the path as typed
    std::string error;   // the message when not accepted
    bool pathEmpty = false;  // the dialog's own "Error" message, not the length one
};
inline constexpr std::size_t kMaxBrowserPath = 256;
BrowserDialogResult AcceptBrowserDialog(bool useDefault, const std::string& path);

// Whether the desktop names a program for web pages: a default or an added
// association for text/html or http(s) in a mimeapps.list or defaults.list,
// or an application that declares one (mimeinfo.cache). `configDirs` and
// `dataDirs` are the XDG folders, most important first. Only reads files.
bool DesktopHasWebHandler(const std::vector<std::filesystem::path>& configDirs,
                          const std::vector<std::filesystem::path>& dataDirs);

// The program file names searched for: the two browsers of the discs' time,
// and the usual Linux browsers (found only when executable).
bool IsBrowserFileName(std::string_view name, bool executable);

// How far a search running on another thread has come, for its dialog.
class SearchProgress {
public:
    std::atomic<std::size_t> folders{0};  // folders read so far
    std::size_t Found() const { return m_found.load(std::memory_order_relaxed); }
    // The paths found since the last call, in the order found.
    std::vector<std::string> TakeFound();
    void Add(const std::string& path);

private:
    std::atomic<std::size_t> m_found{0};
    std::mutex m_mutex;
    std::vector<std::string> m_new;
};

// Every browser program in the tree below `root` (itself included), sorted
// without regard to case. One walk serves all names; symbolic links are not
// followed, the walk stays on the file system it starts on, and folders
// that cannot be read are skipped. When `stop` becomes true (from another
// thread) the walk ends at the next entry with what it has.
std::vector<std::string> SearchBrowsers(const std::filesystem::path& root, const std::atomic<bool>* stop = nullptr,
                                        SearchProgress* progress = nullptr);
// Sorted as the search's list shows them: without regard to case.
void SortPaths(std::vector<std::string>& paths);

// A browser the desktop has registered: an application entry for http or
// https addresses.
struct RegisteredBrowser {
    std::string name;    // the entry's Name
    std::string choice;  // what is stored when the user picks it
    std::string entry;   // the entry's file
};

// The registered browsers in the application folders (most important
// first; an entry hides those of the same desktop-file id after it),
// without the hidden ones, those not to be shown, and those whose program
// (TryExec, or Exec's) `pathList` does not find; sorted by name without
// regard to case, each choice once. An entry that starts its program with
// the address alone is chosen as that program's full path, as a typed path
// would be; any other (further arguments, a starting folder) as the path
// of its file, which `CommandForChoice` recognises.
std::vector<RegisteredBrowser> RegisteredBrowsers(const std::vector<std::filesystem::path>& folders,
                                                  std::string_view pathList);

// How a choice other than "(Default Browser)" starts for one address: a
// desktop entry's file (".desktop") as its Exec line says, in its Path;
// anything else as the program with the address as its one argument.
struct BrowserCommand {
    std::string program;
    std::vector<std::string> args;
    std::string workingDir;  // empty: the player's own
};
BrowserCommand CommandForChoice(const std::string& choice, const std::string& address, std::string_view pathList);

}  // namespace qm
