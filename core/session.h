// The page session: every change of the page goes through one queue of
// requests. Clicks, movie ticks and ends, AutoClose, the idle reset, keys
// and scripts post requests; one step takes one request and applies its
// whole transition (retire the page, load, place the elements, release the
// old page, bookmark, AutoClose) before the next request is looked at. A
// movie's wait is a timed hold of the session, not a sleep: the transition
// stops there and the platform resumes it when the time is over, painting
// and playing sound meanwhile.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/click.h"
#include "core/document.h"
#include "core/history.h"
#include "core/movie.h"
#include "core/runstate.h"

namespace qm {

struct Request {
    enum class Kind {
        Start,       // the first page, `name`: the program starts on it, or ends when it cannot open;
                     // `home` (else `name`) is the disc's first page, which the idle reset opens
        Open,        // `name`: a page name, or "GoBack"
        Click,       // a button's click: `click`, from element `element`
        MovieTick,   // the once-a-second tick of movie `element` (one waits at most)
        MovieEnd,    // movie `element` could not start: its end handling, once
        NewPage,     // Ctrl+N: the page emptied
        OpenPrompt,  // Ctrl+O: the file prompt, then its choice opens
        IdleReset,   // nobody used the program: the first page anew, with no history
        End,         // the program ends: `name` the reason, `status`
    };
    // When an end acts: in its turn, at once unless a hold is under way (as
    // input and the page's timers waited for the original's sleep), or at
    // once whatever is under way.
    enum class When { InTurn, UnlessHeld, Now };

    Kind kind = Kind::Open;
    std::string name;
    int status = 0;
    unsigned element = 0;
    ClickFields click;
    When when = When::InTurn;
    std::string home;

    // A disc resumed where it was left starts on that `page`; `home` is its own first page.
    static Request Start(std::string page, std::string home = {})
    {
        Request r = Make(Kind::Start, std::move(page));
        r.home = std::move(home);
        return r;
    }
    static Request Open(std::string page) { return Make(Kind::Open, std::move(page)); }
    static Request Click(ClickFields fields, unsigned element)
    {
        Request r = Make(Kind::Click, {}, element);
        r.click = std::move(fields);
        return r;
    }
    static Request MovieTick(unsigned element) { return Make(Kind::MovieTick, {}, element); }
    static Request MovieEnd(unsigned element) { return Make(Kind::MovieEnd, {}, element); }
    static Request NewPage() { return Make(Kind::NewPage); }
    static Request OpenPrompt() { return Make(Kind::OpenPrompt); }
    static Request IdleReset() { return Make(Kind::IdleReset); }
    static Request End(std::string reason, int status, When when)
    {
        Request r = Make(Kind::End, std::move(reason));
        r.status = status;
        r.when = when;
        return r;
    }

private:
    static Request Make(Kind kind, std::string name = {}, unsigned element = 0)
    {
        Request r;
        r.kind = kind;
        r.name = std::move(name);
        r.element = element;
        return r;
    }
};

// What the session asks of the platform, one call per step. No call may
// step the session itself; a call that runs a dialog may post requests,
// which wait for the transition under way.
class SessionHost {
public:
    virtual ~SessionHost() = default;

    // A step is ready to be taken: have Step() called from the event loop.
    virtual void Wake() = 0;
    // Hold the transition for `ms`, then call Resume() and Step().
    virtual void StartHold(int ms) = 0;

    // Opening a page.
    virtual void ReportOpenFailure(const std::filesystem::path& path, FileError error) = 0;
    virtual void BringForward() = 0;
    // The page just loaded (or emptied) from `path`: the recent-file list.
    virtual void PageLoaded(const std::filesystem::path& path) = 0;
    // The view's set-up, in order: the background and scroll range; each
    // element's window (the ms its movie holds the page first, 0 for none);
    // after the hold the element starts; the old page released; the
    // pending bookmark; the AutoClose timer.
    virtual void BeginPlacement() = 0;
    virtual int PlaceElement(std::size_t index) = 0;
    virtual void StartElement(std::size_t index) = 0;
    virtual void ReleaseOldPage() = 0;
    virtual void ApplyPendingBookmark() = 0;
    virtual void StartAutoClose() = 0;
    // The trace: an opening returned (`history` most recent first); the page emptied.
    virtual void TraceOpen(const std::string& name, const OpenOutcome& outcome,
                           const std::deque<std::string>& history) = 0;
    virtual void TraceNew(const std::deque<std::string>& history) = 0;
    // The first page is in place: show the window.
    virtual void FirstPageShown() = 0;

    // A click's actions.
    virtual void SetCurrentURL(const std::string& url) = 0;
    virtual void LaunchBrowser() = 0;
    virtual void ChooseBrowser() = 0;
    virtual void ScrollToBookmark(int number) = 0;
    virtual void StartProgram(const std::string& run) = 0;
    // The button `element` of the page on screen keeps `target`; nothing
    // when it is no longer there.
    virtual void KeepTarget(unsigned element, const std::string& target) = 0;

    // Movie `element` of the page on screen: for a tick, its state machine
    // steps and the settings come back when its end handling is due now;
    // for a movie that could not start, the settings while it is there.
    virtual std::optional<MovieSettings> MovieEndDue(unsigned element, bool tick) = 0;
    // The end handling hides the movie's window.
    virtual void HideMovie(unsigned element) = 0;

    // The Ctrl+O prompt: the path chosen, nothing when cancelled.
    virtual std::optional<std::string> PromptForPage() = 0;
    // An idle reset while a dialog is open: close what is open, unanswered.
    virtual void CloseDialogs() = 0;
    virtual void TraceIdle() = 0;

    // The program's one end.
    virtual void End(const std::string& reason, int status) = 0;
};

class PageSession : private PageHost {
public:
    PageSession(const Disc& disc, PageDocument& doc, RunState& run, SessionHost& host)
        : m_disc(disc), m_doc(doc), m_run(run), m_host(host), m_opener(disc, *this)
    {
    }

    // Queues a request; the program's end may act at once (see When).
    void Post(Request request);

    // Applies the transition under way up to its next hold, or, with none
    // under way, takes the next request and applies its transition. Does
    // nothing inside a step (from a dialog a step runs) or while held.
    void Step();
    // The hold's time is over; the transition goes on at the next Step().
    void Resume();

    // A step is running (a dialog it shows runs the event loop).
    bool Applying() const { return m_applying; }
    // A movie's wait holds the transition.
    bool Held() const { return m_held; }
    // Step() has something to do.
    bool HasWork() const;

    const PageHistory& History() const { return m_opener.History(); }
    // Before the first page: the history below it (see PageHistory::Seed).
    void SeedHistory(std::deque<std::string> older) { m_opener.SeedHistory(std::move(older)); }
    const std::optional<std::filesystem::path>& CurrentPath() const { return m_opener.CurrentPath(); }

private:
    // One step of a transition.
    struct Op {
        enum class Kind {
            Open,            // text: through the page-opening operation
            ReportFailure,   // path, error
            BringForward,
            Load,            // path, bytes: retire the page on screen, load the new one
            Empty,           // the new-document command: retire, nothing loaded
            Begin,           // the view's background
            Place,           // index: an element's window, and its hold
            Hold,            // number: ms
            StartElement,    // index
            Release,
            Bookmark,
            AutoClose,
            Opened,          // text: the name asked; outcome
            New,             // the trace's `new`
            StartDone,       // the first page's outcome decides
            SetURL,          // text
            LaunchBrowser,
            ChooseBrowser,
            Scroll,          // number
            Pending,         // number
            Run,             // text
            KeepTarget,      // element, text
            HideMovie,       // element
            Prompt,
            Reset,
            End,             // text: reason; number: status
        };
        Op(Kind k, std::string t = {}, int n = 0) : kind(k), text(std::move(t)), number(n) {}
        Kind kind;
        std::string text;
        int number = 0;
        std::size_t index = 0;
        unsigned element = 0;
        std::filesystem::path path;
        std::string bytes;
        FileError error = FileError::None;
        OpenOutcome outcome;
    };

    void Expand(const Request& request);
    void ExpandMovieEnd(const MovieSettings& movie, unsigned element);
    void Apply(Op& op);
    void PlacementOps(std::vector<Op>& ops);

    // PageHost: what the page-opening operation decided becomes steps.
    void ReportOpenFailure(const std::filesystem::path& path, FileError error) override;
    void ShowPage(const std::filesystem::path& path, const std::string& bytes) override;
    void BringForward() override;

    const Disc& m_disc;
    PageDocument& m_doc;
    RunState& m_run;
    SessionHost& m_host;
    PageOpener m_opener;

    std::deque<Request> m_queue;
    std::deque<Op> m_steps;       // the transition under way
    std::vector<Op> m_expansion;  // what an opening just decided
    OpenOutcome m_lastOpen;       // for the first page's verdict
    std::string m_firstPage;
    bool m_applying = false;
    bool m_held = false;
};

}  // namespace qm
