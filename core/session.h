// The page session: every change of the page goes through one queue of
// requests. Clicks, movie ticks and ends, AutoClose, the idle reset, keys
// and scripts post requests; one step takes one request and applies its
// whole transition (retire the page, load, place the elements, release the
// old page, bookmark, AutoClose) before the next request is looked at. A
// movie's wait is a timed hold of the session, not a sleep: the transition
// stops there and the platform resumes it when the time is over, painting
// and playing sound meanwhile. A dialog is a step of the same kind: it
// opens modal to the window and the transition goes on with its answer,
// while the page plays on.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/browser.h"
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

// A dialog's answer.
struct DialogAnswer {
    bool ok = false;   // OK; false for Cancel, a dialog closed or none shown
    std::string text;  // with OK: the path the prompt chose, the browser chosen
};
// Called once, from the event loop, when a dialog the session opened is
// answered. Answers the session no longer waits for are dropped.
using Answered = std::function<void(DialogAnswer)>;

// What the session asks of the platform, one call per step. No call may
// step the session itself or run an event loop of its own; a dialog opens
// and the call returns at once.
class SessionHost {
public:
    virtual ~SessionHost() = default;

    // A step is ready to be taken: have Step() called from the event loop.
    virtual void Wake() = 0;
    // Hold the transition for `ms`, then call Resume() and Step().
    virtual void StartHold(int ms) = 0;

    // The dialogs. Each opens modal to the window, returns at once and
    // true, and calls `answered` when the user has answered; the
    // transition waits for it. False when none opened (the program is
    // ending): the transition goes on unanswered.
    // The message of a page that cannot be opened.
    virtual bool ReportOpenFailure(const std::filesystem::path& path, FileError error, Answered answered) = 0;
    // The Ctrl+O prompt: the path chosen.
    virtual bool PromptForPage(Answered answered) = 0;
    // The Select Browser dialog: the choice.
    virtual bool SelectBrowser(Answered answered) = 0;
    // "Your selected browser failed to run!"
    virtual bool ShowBrowserFailed(Answered answered) = 0;
    // An idle reset while a dialog is open: close every dialog open,
    // unanswered.
    virtual void CloseDialogs() = 0;

    // Opening a page: the same page again brings the window forward.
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
    // The current web address is now `address` (made from the button's URL).
    virtual void SetCurrentURL(const std::string& address) = 0;
    // The system side of opening an address in a browser.
    virtual BrowserHost& Browsers() = 0;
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

    // Applies the transition under way up to its next hold or dialog, or,
    // with none under way, takes the next request and applies its
    // transition. Does nothing inside a step (from a call it makes), while
    // held, or while a dialog waits for its answer.
    void Step();
    // The hold's time is over; the transition goes on at the next Step().
    void Resume();

    // A movie's wait holds the transition.
    bool Held() const { return m_held; }
    // A dialog the transition opened waits for its answer; requests queue
    // meanwhile, and the page plays on.
    bool Asking() const { return m_asking; }
    // Step() has something to do.
    bool HasWork() const;
    // The address a "GotoInternet" opens.
    const std::string& CurrentURL() const { return m_currentURL; }

    const PageHistory& History() const { return m_opener.History(); }
    // Before the first page: the history below it (see PageHistory::Seed).
    void SeedHistory(std::deque<std::string> older) { m_opener.SeedHistory(std::move(older)); }
    const std::optional<std::filesystem::path>& CurrentPath() const { return m_opener.CurrentPath(); }

private:
    // One step of a transition.
    // A dialog the transition opens.
    enum class Question { OpenFailed, OpenPrompt, SelectBrowser, BrowserFailed };

    struct Op {
        enum class Kind {
            Open,            // text: through the page-opening operation
            Ask,             // question (the open failure's path, error): a dialog, then its answer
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
            LaunchBrowser,   // the current address in the chosen browser
            Launching,       // the launch goes on with the answer
            ChooseBrowser,   // the Select Browser dialog, then
            StoreChoice,     // its choice stored; after Cancel the empty one
            Scroll,          // number
            Pending,         // number
            Run,             // text
            KeepTarget,      // element, text
            HideMovie,       // element
            Prompt,          // the Ctrl+O prompt, then
            Prompted,        // the path chosen opens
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
        Question question = Question::OpenFailed;
    };

    void Expand(const Request& request);
    void ExpandMovieEnd(const MovieSettings& movie, unsigned element);
    void Apply(Op& op);
    void PlacementOps(std::vector<Op>& ops);
    // The dialog `question`, then `then`, which reads its answer.
    void AskThen(Question question, Op::Kind then);
    void Ask(const Op& op);
    void Answer(unsigned dialog, DialogAnswer answer);
    void Launch(BrowserLaunch::Ask ask);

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
    bool m_asking = false;     // a dialog waits for its answer
    unsigned m_dialog = 0;     // the dialog last opened, so that a stale answer is known
    DialogAnswer m_answer;     // the last dialog's, for the step after it
    std::string m_currentURL;  // UTF-8; empty at start, never cleared
    BrowserLaunch m_launch;
};

}  // namespace qm
