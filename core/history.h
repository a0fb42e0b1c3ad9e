// The page history and the page-opening operation that every page change
// goes through (through the page session): start-up, buttons, the end of
// a movie.
#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/disc.h"
#include "core/fileerror.h"

namespace qm {

// Names handed to the page-opening operation, most recent first, stored
// letter for letter. "GoBack" walks back through it and is never stored.
class PageHistory {
public:
    // Records a name and returns the name to open: the name itself, or for
    // "GoBack" the entry below the head (the head is dropped). "GoBack" with
    // fewer than two entries has nothing to go back to: nullopt, and the
    // history stays as it is.
    std::optional<std::string> Record(std::string_view name);

    const std::deque<std::string>& Names() const { return m_names; }
    void Clear() { m_names.clear(); }
    // The names below the first page's, most recent first: a disc resumed
    // walks back through the history it was left with.
    void Seed(std::deque<std::string> older) { m_names = std::move(older); }

private:
    std::deque<std::string> m_names;
};

enum class OpenResult {
    Loaded,   // the page was read and shown
    Same,     // already on screen: nothing reloaded
    Empty,    // a zero-byte file: the page emptied, nothing loaded
    Failed,   // could not be read: the page on screen stays
    Ignored,  // "GoBack" with nowhere to go
};

struct OpenOutcome {
    OpenResult result = OpenResult::Ignored;
    std::optional<std::filesystem::path> path;  // the full path tried
    FileError error = FileError::None;
};

// What the page-opening operation asks of the document and view side.
class PageHost {
public:
    virtual ~PageHost() = default;
    // The file could not be read; the page on screen stays.
    virtual void ReportOpenFailure(const std::filesystem::path& path, FileError error) = 0;
    // Retire the page on screen, load the new one from its bytes and set up
    // the view. `bytes` is empty for a zero-byte file: retire and set up the
    // view without loading.
    virtual void ShowPage(const std::filesystem::path& path, const std::string& bytes) = 0;
    // The page asked for is the one on screen.
    virtual void BringForward() {}
};

class PageOpener {
public:
    PageOpener(const Disc& disc, PageHost& host) : m_disc(disc), m_host(host) {}

    // The page-opening operation: records the name, reads the file and
    // tells the host what it decided. The page session turns that into the
    // steps of its transition.
    OpenOutcome OpenDocumentFile(std::string_view name);

    const PageHistory& History() const { return m_history; }
    void SeedHistory(std::deque<std::string> older) { m_history.Seed(std::move(older)); }
    const std::optional<std::filesystem::path>& CurrentPath() const { return m_current; }
    // The new-document command empties the page: no path on screen.
    void ForgetCurrentPath() { m_current.reset(); }
    // As at start: no history, no page on screen, so the next page opened
    // is read anew even when it is the one showing.
    void Restart()
    {
        m_history.Clear();
        m_current.reset();
    }

private:
    const Disc& m_disc;
    PageHost& m_host;
    PageHistory m_history;
    std::optional<std::filesystem::path> m_current;
};

}  // namespace qm
