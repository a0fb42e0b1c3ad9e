#include "core/session.h"

#include <algorithm>

namespace qm {

void PageSession::Post(Request r)
{
    if (m_run.Ended())
        return;  // nothing more happens
    if (r.kind == Request::Kind::End) {
        if (r.when == Request::When::Now || (r.when == Request::When::UnlessHeld && !m_held)) {
            m_host.End(r.name, r.status);
            return;
        }
        m_queue.push_back(std::move(r));
        m_host.Wake();
        return;
    }
    if (r.kind == Request::Kind::IdleReset && m_run.Ending())
        return;  // one reset at a time
    if (r.kind == Request::Kind::IdleReset && !m_held) {
        // Before whatever waits. A dialog open is closed first, unanswered:
        // nothing the transition would have done with its answer happens.
        m_queue.push_front(std::move(r));
        if (m_asking) {
            m_asking = false;
            m_steps.clear();
            m_run.SetResetting(true);
            m_host.CloseDialogs();
        }
        m_host.Wake();
        return;
    }
    if (r.kind == Request::Kind::MovieTick) {
        // The ticks of a busy program merge: one waits at most.
        const unsigned id = r.element;
        if (std::any_of(m_queue.begin(), m_queue.end(), [id](const Request& q) {
                return q.kind == Request::Kind::MovieTick && q.element == id;
            }))
            return;
    }
    m_queue.push_back(std::move(r));
    m_host.Wake();
}

bool PageSession::HasWork() const
{
    if (m_held || m_applying || m_asking)
        return false;
    return !m_steps.empty() || (!m_queue.empty() && !m_run.Ended());
}

void PageSession::Resume()
{
    m_held = false;
}

void PageSession::Step()
{
    if (m_applying || m_held || m_asking)
        return;
    m_applying = true;
    if (m_run.Ended())
        m_queue.clear();
    if (m_steps.empty() && !m_queue.empty()) {
        Request r = std::move(m_queue.front());
        m_queue.pop_front();
        Expand(r);
    }
    while (!m_steps.empty() && !m_held && !m_asking) {
        // An end (or an idle reset closing a dialog) drops the rest of the
        // transition: nothing it would have done happens.
        if (m_run.Ended() || (m_run.Resetting() && m_steps.front().kind != Op::Kind::Reset)) {
            m_steps.clear();
            break;
        }
        Op op = std::move(m_steps.front());
        m_steps.pop_front();
        Apply(op);
    }
    if (m_run.Ended())
        m_queue.clear();
    m_applying = false;
    if (HasWork())
        m_host.Wake();
}

void PageSession::Expand(const Request& r)
{
    using K = Request::Kind;
    switch (r.kind) {
    case K::Start:
        m_firstPage = r.home.empty() ? r.name : r.home;
        m_steps.push_back({Op::Kind::Open, r.name});
        m_steps.push_back({Op::Kind::StartDone});
        return;
    case K::Open:
        m_steps.push_back({Op::Kind::Open, r.name});
        return;
    case K::Click:
        for (const ClickAction& a : DispatchClick(r.click)) {
            using A = ClickAction::Kind;
            switch (a.kind) {
            case A::Exit: m_steps.push_back({Op::Kind::End, "exit", 0}); break;
            case A::SetURL: m_steps.push_back({Op::Kind::SetURL, a.text}); break;
            case A::LaunchBrowser: m_steps.push_back({Op::Kind::LaunchBrowser}); break;
            case A::KeepTarget: {
                Op op{Op::Kind::KeepTarget, a.text};
                op.element = r.element;
                m_steps.push_back(std::move(op));
                break;
            }
            case A::ChooseBrowser: m_steps.push_back({Op::Kind::ChooseBrowser}); break;
            case A::Scroll: m_steps.push_back({Op::Kind::Scroll, {}, a.number}); break;
            case A::PendingBookmark: m_steps.push_back({Op::Kind::Pending, {}, a.number}); break;
            case A::Open: m_steps.push_back({Op::Kind::Open, a.text}); break;
            case A::Run: m_steps.push_back({Op::Kind::Run, a.text}); break;
            }
        }
        return;
    case K::MovieTick:
    case K::MovieEnd:
        if (const std::optional<MovieSettings> movie = m_host.MovieEndDue(r.element, r.kind == K::MovieTick))
            ExpandMovieEnd(*movie, r.element);
        return;
    case K::NewPage: {
        std::vector<Op> ops{{Op::Kind::Empty}};
        PlacementOps(ops);
        ops.push_back({Op::Kind::New});
        m_steps.insert(m_steps.end(), ops.begin(), ops.end());
        return;
    }
    case K::OpenPrompt:
        m_steps.push_back({Op::Kind::Prompt});
        return;
    case K::IdleReset:
        m_steps.push_back({Op::Kind::Reset});
        return;
    case K::End:
        m_steps.push_back({Op::Kind::End, r.name, r.status});
        return;
    }
}

void PageSession::ExpandMovieEnd(const MovieSettings& movie, unsigned element)
{
    // The wait, then exit, open the target, or hide.
    const MovieEndAction action = DecideMovieEnd(movie);
    if (action.waitAfterMs > 0)
        m_steps.push_back({Op::Kind::Hold, {}, action.waitAfterMs});
    switch (action.kind) {
    case MovieEndAction::Kind::Exit:
        m_steps.push_back({Op::Kind::End, "exit", 0});
        break;
    case MovieEndAction::Kind::Open:
        m_steps.push_back({Op::Kind::Open, action.target});
        break;
    case MovieEndAction::Kind::Hide: {
        Op op{Op::Kind::HideMovie};
        op.element = element;
        m_steps.push_back(std::move(op));
        break;
    }
    case MovieEndAction::Kind::Nothing:
        break;
    }
}

void PageSession::PlacementOps(std::vector<Op>& ops)
{
    // Release after placement: the old page's windows go once the new
    // page's exist.
    ops.push_back({Op::Kind::Begin});
    ops.push_back({Op::Kind::Place});
    ops.push_back({Op::Kind::Release});
    ops.push_back({Op::Kind::Bookmark});
    ops.push_back({Op::Kind::AutoClose});
}

void PageSession::AskThen(Question question, Op::Kind then)
{
    Op ask{Op::Kind::Ask};
    ask.question = question;
    m_steps.push_front({then});
    m_steps.push_front(std::move(ask));
}

void PageSession::Ask(const Op& op)
{
    // A dialog of the transition waits for its answer; one the program's
    // end or an idle reset closed has none.
    const unsigned dialog = ++m_dialog;
    m_answer = {};
    m_asking = true;
    Answered answered = [this, dialog](DialogAnswer a) { Answer(dialog, std::move(a)); };
    bool opened = false;
    switch (op.question) {
    case Question::OpenFailed: opened = m_host.ReportOpenFailure(op.path, op.error, std::move(answered)); break;
    case Question::OpenPrompt: opened = m_host.PromptForPage(std::move(answered)); break;
    case Question::SelectBrowser: opened = m_host.SelectBrowser(std::move(answered)); break;
    case Question::BrowserFailed: opened = m_host.ShowBrowserFailed(std::move(answered)); break;
    }
    if (!opened && dialog == m_dialog)
        m_asking = false;
}

void PageSession::Answer(unsigned dialog, DialogAnswer answer)
{
    if (!m_asking || dialog != m_dialog || m_run.Ended())
        return;
    m_asking = false;
    m_answer = std::move(answer);
    // From the event loop, as a hold's end: the transition goes on now.
    Step();
}

void PageSession::Launch(BrowserLaunch::Ask ask)
{
    switch (ask) {
    case BrowserLaunch::Ask::Nothing: break;
    case BrowserLaunch::Ask::SelectBrowser: AskThen(Question::SelectBrowser, Op::Kind::Launching); break;
    case BrowserLaunch::Ask::StartFailed: AskThen(Question::BrowserFailed, Op::Kind::Launching); break;
    }
}

void PageSession::ReportOpenFailure(const std::filesystem::path& path, FileError error)
{
    Op op{Op::Kind::Ask};
    op.question = Question::OpenFailed;
    op.path = path;
    op.error = error;
    m_expansion.push_back(std::move(op));
}

void PageSession::ShowPage(const std::filesystem::path& path, const std::string& bytes)
{
    Op op{Op::Kind::Load};
    op.path = path;
    op.bytes = bytes;
    m_expansion.push_back(std::move(op));
    PlacementOps(m_expansion);
}

void PageSession::BringForward() { m_expansion.push_back({Op::Kind::BringForward}); }

void PageSession::Apply(Op& op)
{
    using K = Op::Kind;
    switch (op.kind) {
    case K::Open: {
        // The opening decides at once (history, same page, the file read);
        // what it decided goes first, then the `open` event, after the
        // loaded page's own.
        m_expansion.clear();
        m_lastOpen = m_opener.OpenDocumentFile(op.text);
        Op opened{K::Opened, op.text};
        opened.outcome = m_lastOpen;
        m_expansion.push_back(std::move(opened));
        m_steps.insert(m_steps.begin(), std::make_move_iterator(m_expansion.begin()),
                       std::make_move_iterator(m_expansion.end()));
        m_expansion.clear();
        break;
    }
    case K::Ask: Ask(op); break;
    case K::BringForward: m_host.BringForward(); break;
    case K::Load:
        m_doc.DeleteContents();
        if (!op.bytes.empty())
            m_doc.Serialize(op.path, op.bytes);
        m_host.PageLoaded(op.path);
        break;
    case K::Empty:
        m_doc.DeleteContents();
        m_opener.ForgetCurrentPath();
        break;
    case K::Begin: m_host.BeginPlacement(); break;
    case K::Place: {
        // One element at a time, so that a movie's wait can hold the pass:
        // the elements after it appear only after the wait.
        if (op.index >= m_doc.GetElementList().size())
            break;
        const int holdMs = m_host.PlaceElement(op.index);
        Op next{K::Place};
        next.index = op.index + 1;
        Op start{K::StartElement};
        start.index = op.index;
        m_steps.push_front(std::move(next));
        m_steps.push_front(std::move(start));
        if (holdMs > 0)
            m_steps.push_front({K::Hold, {}, holdMs});
        break;
    }
    case K::Hold:
        m_held = true;
        m_host.StartHold(op.number);
        break;
    case K::StartElement: m_host.StartElement(op.index); break;
    case K::Release: m_host.ReleaseOldPage(); break;
    case K::Bookmark: m_host.ApplyPendingBookmark(); break;
    case K::AutoClose: m_host.StartAutoClose(); break;
    case K::Opened: m_host.TraceOpen(op.text, op.outcome, m_opener.History().Names()); break;
    case K::New: m_host.TraceNew(m_opener.History().Names()); break;
    case K::StartDone:
        if (m_lastOpen.result == OpenResult::Loaded || m_lastOpen.result == OpenResult::Empty)
            m_host.FirstPageShown();
        else
            m_host.End("start-failed", 1);
        break;
    case K::SetURL:
        m_currentURL = MakeCurrentURL(m_disc, op.text);
        m_host.SetCurrentURL(m_currentURL);
        break;
    case K::LaunchBrowser:
        // On its own copy of the address: a later click's does not change it.
        Launch(m_launch.Start(m_currentURL, m_host.Browsers()));
        break;
    case K::Launching:
        Launch(m_launch.Answer(m_answer.ok ? std::optional<std::string>(m_answer.text) : std::nullopt,
                               m_host.Browsers()));
        break;
    case K::ChooseBrowser: AskThen(Question::SelectBrowser, K::StoreChoice); break;
    case K::StoreChoice: m_host.Browsers().StoreBrowserChoice(m_answer.ok ? m_answer.text : std::string()); break;
    case K::Scroll: m_host.ScrollToBookmark(op.number); break;
    case K::Pending: m_doc.SetPendingBookmark(op.number); break;
    case K::Run: m_host.StartProgram(op.text); break;
    case K::KeepTarget: m_host.KeepTarget(op.element, op.text); break;
    case K::HideMovie: m_host.HideMovie(op.element); break;
    case K::Prompt: AskThen(Question::OpenPrompt, K::Prompted); break;
    case K::Prompted:
        if (m_answer.ok)
            m_steps.push_front({K::Open, m_answer.text});
        break;
    case K::Reset:
        m_run.SetResetting(false);
        if (m_run.Ending())
            break;
        m_host.TraceIdle();
        m_opener.Restart();
        m_steps.push_front({K::Open, m_firstPage});
        break;
    case K::End: m_host.End(op.text, op.number); break;
    }
}

}  // namespace qm
