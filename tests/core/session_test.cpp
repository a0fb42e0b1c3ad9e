#include "core/session.h"

#include <gtest/gtest.h>

#include <sstream>

#include "temp_tree.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using Log = std::vector<std::string>;

class Silence : public SoundPlayer {
public:
    void Stop() override {}
    std::optional<FileProblem> Play(const DiscFiles&, const fs::path&, bool) override { return std::nullopt; }
};

class PlainElement : public PageElement {
public:
    explicit PlainElement(ElementSettings s) : m_settings(std::move(s)) {}
    const ElementSettings& Settings() const override { return m_settings; }

private:
    ElementSettings m_settings;
};

class PlainFactory : public ElementFactory {
public:
    std::unique_ptr<PageElement> Make(const ElementSettings& s, const fs::path&) override
    {
        return std::make_unique<PlainElement>(s);
    }
};

// The system side of a browser launch: a stored choice, and programs that
// start.
class FakeBrowsers : public BrowserHost {
public:
    explicit FakeBrowsers(Log& log) : m_log(log) {}
    std::string stored = "/ok";
    std::string ReadBrowserChoice() override { return stored; }
    void StoreBrowserChoice(const std::string& c) override
    {
        stored = c;
        m_log.push_back("store " + c);
    }
    bool HasDefaultBrowser() override { return false; }
    bool OpenWithDefaultBrowser(const std::string&) override { return false; }
    bool StartBrowser(const std::string& program, const std::string& address) override
    {
        const bool ok = program == "/ok";
        m_log.push_back("start " + program + " " + address + (ok ? "" : " (fails)"));
        return ok;
    }

private:
    Log& m_log;
};

// The platform as the session sees it: every call logged. Element ids come
// from one counter from 100, as the view's do; every movie has ended at
// its tick. A dialog stays open until the script answers it.
class Host : public SessionHost {
public:
    Host(PageDocument& doc, RunState& run) : m_doc(doc), m_run(run) {}
    PageSession* session = nullptr;
    Log log;
    bool woken = false;
    int holdMs = 0;
    FakeBrowsers browsers{log};
    std::vector<Answered> open;  // the dialogs open, innermost last

    void Wake() override { woken = true; }
    void StartHold(int ms) override
    {
        holdMs = ms;
        log.push_back("hold " + std::to_string(ms));
    }
    bool ReportOpenFailure(const fs::path& path, FileError, Answered answered) override
    {
        return Dialog("message " + path.filename().string(), std::move(answered));
    }
    bool PromptForPage(Answered answered) override { return Dialog("prompt", std::move(answered)); }
    bool SelectBrowser(Answered answered) override { return Dialog("select", std::move(answered)); }
    bool ShowBrowserFailed(Answered answered) override { return Dialog("failed", std::move(answered)); }
    void CloseDialogs() override
    {
        log.push_back("close dialogs");
        // Closed: their answers come, unanswered, and must change nothing.
        for (Answered& a : std::exchange(open, {}))
            a({});
    }
    void BringForward() override { log.push_back("forward"); }
    void PageLoaded(const fs::path& path) override { log.push_back("loaded " + path.filename().string()); }
    void BeginPlacement() override
    {
        log.push_back("begin");
        m_page.clear();
    }
    int PlaceElement(std::size_t index) override
    {
        const unsigned id = m_nextId++;
        m_page[id] = index;
        log.push_back("place " + std::to_string(id));
        if (const auto* m = std::get_if<MovieSettings>(&Settings(index)))
            return MovieWaitMs(m->waitBefore);
        return 0;
    }
    void StartElement(std::size_t index) override
    {
        for (auto& [id, i] : m_page)
            if (i == index) {
                log.push_back("start " + std::to_string(id));
                // A QuickTime movie named "fails.mov" cannot start.
                if (const auto* m = std::get_if<MovieSettings>(&Settings(index)); m && m->path == "fails.mov")
                    session->Post(Request::MovieEnd(id));
            }
    }
    void ReleaseOldPage() override { log.push_back("release"); }
    void ApplyPendingBookmark() override
    {
        if (m_doc.GetPendingBookmarkPosition() >= 0) {
            log.push_back("scroll to " + std::to_string(m_doc.GetPendingBookmark()));
            m_doc.SetPendingBookmark(-1);
        }
    }
    void StartAutoClose() override
    {
        if (m_doc.GetAutoClose() > 0)
            log.push_back("autoclose timer " + std::to_string(m_nextId++));
    }
    void TraceOpen(const std::string& name, const OpenOutcome& o, const std::deque<std::string>& history) override
    {
        static const char* results[] = {"loaded", "same", "empty", "failed", "ignored"};
        std::string h;
        for (const std::string& n : history)
            h += (h.empty() ? "" : ",") + n;
        log.push_back("open " + name + " " + results[int(o.result)] + " [" + h + "]");
    }
    void TraceNew(const std::deque<std::string>&) override { log.push_back("new"); }
    void FirstPageShown() override { log.push_back("shown"); }
    void SetCurrentURL(const std::string& url) override { log.push_back("url " + url); }
    BrowserHost& Browsers() override { return browsers; }
    void ScrollToBookmark(int n) override { log.push_back("scroll " + std::to_string(n)); }
    void StartProgram(const std::string& r) override { log.push_back("program " + r); }
    void KeepTarget(unsigned element, const std::string& target) override
    {
        if (m_page.count(element))
            log.push_back("keep " + std::to_string(element) + " " + target);
    }
    std::optional<MovieSettings> MovieEndDue(unsigned element, bool) override
    {
        auto it = m_page.find(element);
        if (it == m_page.end())
            return std::nullopt;  // not on the page on screen
        if (const auto* m = std::get_if<MovieSettings>(&Settings(it->second)))
            return *m;
        return std::nullopt;
    }
    void HideMovie(unsigned element) override { log.push_back("hide " + std::to_string(element)); }
    void TraceIdle() override { log.push_back("idle"); }
    void End(const std::string& reason, int status) override
    {
        if (!m_run.BeginEnding())
            return;
        log.push_back("end " + reason + " " + std::to_string(status));
    }

    // The dialog open now answered (`ok`, with `text`), as the event loop
    // delivers a person's answer.
    void Answer(bool ok, const std::string& text)
    {
        if (open.empty()) {
            ADD_FAILURE() << "no dialog is open";
            return;
        }
        Answered a = std::move(open.back());
        open.pop_back();
        a({ok, text});
    }

private:
    const ElementSettings& Settings(std::size_t index) { return m_doc.GetElementList()[index]->Settings(); }
    bool Dialog(const std::string& what, Answered answered)
    {
        if (m_run.Ending())
            return false;  // none shows once the program is ending
        log.push_back(what);
        open.push_back(std::move(answered));
        return true;
    }

    PageDocument& m_doc;
    RunState& m_run;
    std::map<unsigned, std::size_t> m_page;  // id -> index in the element list
    unsigned m_nextId = 100;
};

// The pages every case plays from.
class Pages : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.Write("Data/a.qmk", "[General]\nButton1=B\nText1=T\nMovie1=M\n"
                                 "[B]\nCX=10\nCY=10\ntarget=b.qmk\n[T]\nCX=10\nCY=10\n"
                                 "[M]\nIsAVI=1\nPath=m.avi\nWaitBefore=1\n");
        tree.Write("Data/b.qmk", "[General]\nButton1=B\nBookMark1=40\n[B]\ntarget=a.qmk\n");
        tree.Write("Data/c.qmk", "[General]\nAutoClose=5\nButton1=B\n[B]\ntarget=c.qmk\n");
        tree.Write("Data/zero.qmk", "");
        tree.Write("Data/end.qmk", "[General]\nMovie1=M\n[M]\nIsAVI=1\nPath=m.avi\nWaitAfter=2\ntarget=b.qmk\n");
        tree.Write("Data/hide.qmk", "[General]\nMovie1=M\n[M]\nIsAVI=1\nPath=m.avi\nCloseAfter=1\n");
        tree.Write("Data/qt.qmk", "[General]\nMovie1=M\n[M]\nPath=fails.mov\ntarget=b.qmk\n");
        tree.Write("Data/qthide.qmk", "[General]\nMovie1=M\n[M]\nPath=fails.mov\nCloseAfter=1\n");
    }
    test::TempTree tree;
    Disc disc{tree.Root(), FolderFiles()};
};

// A player: the session, its document and the logging host.
struct Player {
    explicit Player(const Disc& disc) : disc(disc) { host.session = &session; }

    // One command of a case's script.
    void Run(const std::string& command)
    {
        std::istringstream in(command);
        std::string verb, arg, arg2;
        in >> verb >> arg >> arg2;
        if (verb == "start")  // start PAGE [HOME]: HOME, the disc's first page, when it resumes on PAGE
            session.Post(Request::Start(arg, arg2));
        else if (verb == "open")
            session.Post(Request::Open(arg));
        else if (verb == "click")  // click ID TARGET; net, setup and mark are buttons of their own
            session.Post(Request::Click(arg2 == "net"     ? ClickFields{"GotoInternet", "http://x", -1, "", "b.qmk"}
                                        : arg2 == "setup" ? ClickFields{"GotoSetup", "", -1, "", ""}
                                        : arg2 == "mark"  ? ClickFields{"b.qmk", "", 1, "", ""}
                                                          : ClickFields{arg2, "", -1, "", ""},
                                        unsigned(std::stoul(arg))));
        else if (verb == "tick")
            session.Post(Request::MovieTick(unsigned(std::stoul(arg))));
        else if (verb == "autoclose")
            session.Post(Request::End("autoclose", 0, Request::When::UnlessHeld));
        else if (verb == "close")
            session.Post(Request::End("close", 0, Request::When::Now));
        else if (verb == "installer")
            session.Post(Request::End("installer", 0, Request::When::InTurn));
        else if (verb == "reset")
            session.Post(Request::IdleReset());
        else if (verb == "new")
            session.Post(Request::NewPage());
        else if (verb == "prompt")
            session.Post(Request::OpenPrompt());
        else if (verb == "ok")  // the dialog open is answered with OK (and a text)
            host.Answer(true, arg);
        else if (verb == "cancel")
            host.Answer(false, {});
        else if (verb == "stored")  // the browser choice stored, "-" for none
            host.browsers.stored = arg == "-" ? std::string() : arg;
        else if (verb == "step")  // one posted step, as the event loop takes it
            session.Step();
        else if (verb == "loop")  // the event loop, until nothing is left to do
            for (int i = 0; i < 100 && session.HasWork(); ++i)
                session.Step();
        else if (verb == "resume") {  // the hold's timer fires
            session.Resume();
            session.Step();
        } else
            ADD_FAILURE() << "unknown command " << command;
    }

    const Disc& disc;
    Silence sound;
    PlainFactory factory;
    Trace trace;
    PageDocument doc{disc, sound, factory, trace};
    RunState run;
    Host host{doc, run};
    PageSession session{disc, doc, run, host};
};

// The first page, a.qmk, in place: its movie's wait held it, then resumed.
const std::vector<std::string> kStarted = {"start a.qmk", "loop", "resume", "loop"};

TEST_F(Pages, Transitions)
{
    struct Case {
        const char* what;
        std::vector<std::string> script;
        Log expected;
    } cases[] = {
        {"the first page: the movie's wait holds the placement pass; released after placement; the open "
         "traced after the page's own events; then the window shows",
         {"start a.qmk", "loop", "loop", "resume"},
         {"loaded a.qmk", "begin", "place 100", "start 100", "place 101", "start 101", "place 102", "hold 1000",
          "start 102", "release", "open a.qmk loaded [a.qmk]", "shown"}},
        {"a first page that cannot open ends the program with status 1, after its message",
         {"start nothere.qmk", "loop", "ok", "loop"},
         {"message nothere.qmk", "open nothere.qmk failed [nothere.qmk]", "end start-failed 1"}},
        {"an empty first page starts",
         {"start zero.qmk", "loop"},
         {"loaded zero.qmk", "begin", "release", "open zero.qmk empty [zero.qmk]", "shown"}},
        {"while held, clicks, ticks and AutoClose wait, in their order, after the whole transition",
         {"start a.qmk", "loop", "click 100 b.qmk", "tick 102", "autoclose", "loop", "resume", "loop"},
         {"loaded a.qmk", "begin", "place 100", "start 100", "place 101", "start 101", "place 102", "hold 1000",
          "start 102", "release", "open a.qmk loaded [a.qmk]", "shown",
          "loaded b.qmk", "begin", "place 103", "start 103", "release", "open b.qmk loaded [b.qmk,a.qmk]",
          "end autoclose 0"}},
        {"the window's close acts at once, even while held: nothing of the transition follows",
         {"start a.qmk", "loop", "close", "resume", "loop"},
         {"loaded a.qmk", "begin", "place 100", "start 100", "place 101", "start 101", "place 102", "hold 1000",
          "end close 0"}},
        {"AutoClose acts at once when nothing holds the page",
         {"start c.qmk", "loop", "autoclose", "click 100 c.qmk", "loop"},
         {"loaded c.qmk", "begin", "place 100", "start 100", "release", "autoclose timer 101",
          "open c.qmk loaded [c.qmk]", "shown", "end autoclose 0"}},
        {"the same page is not read again; GoBack with fewer than two entries is ignored",
         {"start c.qmk", "loop", "click 100 c.qmk", "loop", "open GoBack", "open GoBack", "loop"},
         {"loaded c.qmk", "begin", "place 100", "start 100", "release", "autoclose timer 101",
          "open c.qmk loaded [c.qmk]", "shown", "forward", "open c.qmk same [c.qmk,c.qmk]", "forward",
          "open GoBack same [c.qmk]", "open GoBack ignored [c.qmk]"}},
        {"a failed open keeps the page on screen and shows the message; the open is traced once it is "
         "answered, and a click during the message waits for that",
         {"start c.qmk", "loop", "open nothere.qmk", "loop", "click 100 b.qmk", "step", "loop", "ok", "loop"},
         {"loaded c.qmk", "begin", "place 100", "start 100", "release", "autoclose timer 101",
          "open c.qmk loaded [c.qmk]", "shown", "message nothere.qmk", "open nothere.qmk failed [nothere.qmk,c.qmk]",
          "loaded b.qmk", "begin", "place 102", "start 102", "release",
          "open b.qmk loaded [b.qmk,nothere.qmk,c.qmk]"}},
        {"AutoClose during a dialog ends the program at once; the rest of the click does nothing, nor "
         "does the answer",
         {"start c.qmk", "loop", "stored -", "click 100 net", "loop", "autoclose", "ok /ok", "loop"},
         {"loaded c.qmk", "begin", "place 100", "start 100", "release", "autoclose timer 101",
          "open c.qmk loaded [c.qmk]", "shown", "url http://x", "select", "end autoclose 0"}},
        {"a click's actions in order; target2 kept by the button while it is on the page",
         {"start c.qmk", "loop", "click 100 net", "loop"},
         {"loaded c.qmk", "begin", "place 100", "start 100", "release", "autoclose timer 101",
          "open c.qmk loaded [c.qmk]", "shown", "url http://x", "start /ok http://x", "store /ok",
          "keep 100 b.qmk", "url http://x", "loaded b.qmk", "begin", "place 102", "start 102", "release",
          "open b.qmk loaded [b.qmk,c.qmk]"}},
        {"GotoInternet with no choice stored: the click stops at Select Browser and goes on with its "
         "answer; a click meanwhile waits for the whole transition",
         {"start c.qmk", "loop", "stored -", "click 100 net", "loop", "click 100 c.qmk", "loop", "ok /ok", "loop"},
         {"loaded c.qmk", "begin", "place 100", "start 100", "release", "autoclose timer 101",
          "open c.qmk loaded [c.qmk]", "shown", "url http://x", "select", "start /ok http://x", "store /ok",
          "keep 100 b.qmk", "url http://x", "loaded b.qmk", "begin", "place 102", "start 102", "release",
          "open b.qmk loaded [b.qmk,c.qmk]", "loaded c.qmk", "begin", "place 103", "start 103", "release",
          "autoclose timer 104", "open c.qmk loaded [c.qmk,b.qmk,c.qmk]"}},
        {"a browser that fails: the message, then Select Browser; Cancel ends the launch, nothing is "
         "stored, and the click goes on",
         {"start c.qmk", "loop", "stored /gone", "click 100 net", "loop", "ok", "loop", "cancel", "loop"},
         {"loaded c.qmk", "begin", "place 100", "start 100", "release", "autoclose timer 101",
          "open c.qmk loaded [c.qmk]", "shown", "url http://x", "start /gone http://x (fails)", "failed",
          "select", "keep 100 b.qmk", "url http://x", "loaded b.qmk", "begin", "place 102", "start 102",
          "release", "open b.qmk loaded [b.qmk,c.qmk]"}},
        {"a movie whose end comes while a dialog is open: its tick waits for the answer, then acts",
         {"start end.qmk", "loop", "click 1 setup", "loop", "tick 100", "loop", "ok /x", "loop", "resume", "loop"},
         {"loaded end.qmk", "begin", "place 100", "start 100", "release", "open end.qmk loaded [end.qmk]", "shown",
          "select", "store /x", "hold 2000", "loaded b.qmk", "begin", "place 101", "start 101", "release",
          "open b.qmk loaded [b.qmk,end.qmk]"}},
        {"GotoSetup stores the choice; after Cancel the empty one",
         {"start zero.qmk", "loop", "click 1 setup", "loop", "ok /new", "click 1 setup", "loop", "cancel"},
         {"loaded zero.qmk", "begin", "release", "open zero.qmk empty [zero.qmk]", "shown", "select",
          "store /new", "select", "store "}},
        {"a pending bookmark applies after the release, before the open is traced",
         {"start c.qmk", "loop", "click 100 mark", "loop"},
         {"loaded c.qmk", "begin", "place 100", "start 100", "release", "autoclose timer 101",
          "open c.qmk loaded [c.qmk]", "shown", "loaded b.qmk", "begin", "place 102", "start 102", "release",
          "scroll to 1", "open b.qmk loaded [b.qmk,c.qmk]"}},
        {"a movie's end: the tick, the WaitAfter hold (ticks merge meanwhile), then its target",
         {"start end.qmk", "loop", "tick 100", "loop", "tick 100", "tick 100", "loop", "resume", "loop"},
         {"loaded end.qmk", "begin", "place 100", "start 100", "release", "open end.qmk loaded [end.qmk]", "shown",
          "hold 2000", "loaded b.qmk", "begin", "place 101", "start 101", "release",
          "open b.qmk loaded [b.qmk,end.qmk]"}},
        {"a movie's end without target hides it, at every tick",
         {"start hide.qmk", "loop", "tick 100", "loop", "tick 100", "loop"},
         {"loaded hide.qmk", "begin", "place 100", "start 100", "release", "open hide.qmk loaded [hide.qmk]",
          "shown", "hide 100", "hide 100"}},
        {"a tick of a movie no longer on the page does nothing",
         {"start end.qmk", "loop", "open c.qmk", "loop", "tick 100", "loop"},
         {"loaded end.qmk", "begin", "place 100", "start 100", "release", "open end.qmk loaded [end.qmk]", "shown",
          "loaded c.qmk", "begin", "place 101", "start 101", "release", "autoclose timer 102",
          "open c.qmk loaded [c.qmk,end.qmk]"}},
        {"a QuickTime movie that cannot start: its end handling after placement, once",
         {"start qt.qmk", "loop"},
         {"loaded qt.qmk", "begin", "place 100", "start 100", "release", "open qt.qmk loaded [qt.qmk]", "shown",
          "loaded b.qmk", "begin", "place 101", "start 101", "release", "open b.qmk loaded [b.qmk,qt.qmk]"}},
        {"... and with CloseAfter and no target, it is hidden",
         {"start qthide.qmk", "loop"},
         {"loaded qthide.qmk", "begin", "place 100", "start 100", "release", "open qthide.qmk loaded [qthide.qmk]",
          "shown", "hide 100"}},
        {"the installer's quit comes in its turn, after the queued end handling",
         {"start qt.qmk", "step", "installer", "loop"},
         {"loaded qt.qmk", "begin", "place 100", "start 100", "release", "open qt.qmk loaded [qt.qmk]", "shown",
          "loaded b.qmk", "begin", "place 101", "start 101", "release", "open b.qmk loaded [b.qmk,qt.qmk]",
          "end installer 0"}},
        {"AutoClose timers outlive their page; ids grow for the whole run",
         {"start c.qmk", "loop", "click 100 b.qmk", "loop", "click 102 c.qmk", "loop"},
         {"loaded c.qmk", "begin", "place 100", "start 100", "release", "autoclose timer 101",
          "open c.qmk loaded [c.qmk]", "shown", "loaded b.qmk", "begin", "place 102", "start 102", "release",
          "open b.qmk loaded [b.qmk,c.qmk]", "loaded c.qmk", "begin", "place 103", "start 103", "release",
          "autoclose timer 104", "open c.qmk loaded [c.qmk,b.qmk,c.qmk]"}},
        {"Ctrl+N empties the page; the same page then loads again",
         {"start c.qmk", "loop", "new", "open c.qmk", "loop"},
         {"loaded c.qmk", "begin", "place 100", "start 100", "release", "autoclose timer 101",
          "open c.qmk loaded [c.qmk]", "shown", "begin", "release", "autoclose timer 102", "new",
          "loaded c.qmk", "begin", "place 103", "start 103", "release", "autoclose timer 104",
          "open c.qmk loaded [c.qmk,c.qmk]"}},
        {"Ctrl+O: the prompt, then its choice opens; Cancel opens nothing",
         {"start zero.qmk", "loop", "prompt", "loop", "ok b.qmk", "loop", "prompt", "loop", "cancel", "loop"},
         {"loaded zero.qmk", "begin", "release", "open zero.qmk empty [zero.qmk]", "shown", "prompt",
          "loaded b.qmk", "begin", "place 100", "start 100", "release", "open b.qmk loaded [b.qmk,zero.qmk]",
          "prompt"}},
        {"the idle reset: the first page anew with an empty history",
         {"start zero.qmk", "loop", "open b.qmk", "loop", "reset", "loop"},
         {"loaded zero.qmk", "begin", "release", "open zero.qmk empty [zero.qmk]", "shown", "loaded b.qmk", "begin",
          "place 100", "start 100", "release", "open b.qmk loaded [b.qmk,zero.qmk]", "idle", "loaded zero.qmk",
          "begin", "release", "open zero.qmk empty [zero.qmk]"}},
        {"a disc resumed on another page: the idle reset opens its own first page, with an empty history",
         {"start b.qmk zero.qmk", "loop", "reset", "loop"},
         {"loaded b.qmk", "begin", "place 100", "start 100", "release", "open b.qmk loaded [b.qmk]", "shown", "idle",
          "loaded zero.qmk", "begin", "release", "open zero.qmk empty [zero.qmk]"}},
        {"the idle reset closes an open dialog first: what it would have done does not happen",
         {"start zero.qmk", "loop", "click 1 setup", "loop", "open b.qmk", "reset", "loop"},
         {"loaded zero.qmk", "begin", "release", "open zero.qmk empty [zero.qmk]", "shown", "select",
          "close dialogs", "idle", "loaded zero.qmk", "begin", "release", "open zero.qmk empty [zero.qmk]",
          "loaded b.qmk", "begin", "place 100", "start 100", "release", "open b.qmk loaded [b.qmk,zero.qmk]"}},
        {"nothing happens once the program ends",
         {"start zero.qmk", "loop", "click 1 setup", "loop", "close", "open b.qmk", "ok /new", "loop", "reset",
          "loop"},
         {"loaded zero.qmk", "begin", "release", "open zero.qmk empty [zero.qmk]", "shown", "select", "end close 0"}},
    };
    for (const Case& c : cases) {
        Player p(disc);
        for (const std::string& command : c.script)
            p.Run(command);
        EXPECT_EQ(p.host.log, c.expected) << c.what;
    }
}

TEST_F(Pages, ATransitionWaitsForItsDialog)
{
    // Steps taken while a dialog is open do nothing; what is posted waits,
    // and the answer takes the transition on before it.
    Player p(disc);
    for (const std::string& c : kStarted)
        p.Run(c);
    p.host.log.clear();
    p.Run("click 100 setup");
    p.Run("step");
    p.Run("open b.qmk");
    p.Run("step");
    p.Run("loop");
    EXPECT_EQ(p.host.log, (Log{"select"}));
    EXPECT_TRUE(p.session.Asking());
    EXPECT_FALSE(p.session.HasWork());
    p.host.woken = false;
    p.Run("ok /chosen");
    EXPECT_FALSE(p.session.Asking());
    EXPECT_TRUE(p.session.HasWork());
    EXPECT_TRUE(p.host.woken);
    p.Run("loop");
    EXPECT_EQ(p.host.log, (Log{"select", "store /chosen", "loaded b.qmk", "begin", "place 103", "start 103",
                               "release", "open b.qmk loaded [b.qmk,a.qmk]"}));
    EXPECT_FALSE(p.session.HasWork());
}

TEST_F(Pages, AFirstPageThatCannotOpenEndsOnceItsMessageIsAnswered)
{
    Player p(disc);
    p.Run("start nothere.qmk");
    p.Run("loop");
    EXPECT_EQ(p.host.log, (Log{"message nothere.qmk"}));
    EXPECT_FALSE(p.run.Ended());
    p.Run("ok");
    EXPECT_EQ(p.host.log, (Log{"message nothere.qmk", "open nothere.qmk failed [nothere.qmk]", "end start-failed 1"}));
}

}  // namespace
}  // namespace qm
