// The application object: builds the player from its parts, drives the page
// session every page change goes through (a posted step per request, a
// single-shot timer per hold, the dialogs it asks for, opened modal to the
// window, their answers handed back), and ends the program.
#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QTimer>

#include <memory>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "core/cmdline.h"
#include "core/disc.h"
#include "core/document.h"
#include "core/history.h"
#include "core/runstate.h"
#include "core/session.h"
#include "core/trace.h"

class QWidget;

namespace qm {

class CMainFrame;
class CInputWatch;
class CQuillmarkView;
class CSoundOutput;
class CElementFactory;
class CBrowserLaunch;
class CInputHold;
class RecentFiles;
struct ElementContext;

// Where the frame goes, in the desktop's coordinates (the screen's own
// pixels, unless the desktop scales its programs' windows).
struct FramePlacement {
    QRect full;          // the bare full-screen frame
    bool fullCoversMonitor = false;  // it is the whole monitor (no --screen)
    QSize windowed;      // the window's client area
    QRect monitor;       // the monitor's free area, where the window is centred
    double factor = 1;   // screen pixels per page pixel, for the whole run
    double scale = 1;    // desktop pixels per page pixel: the factor, over the desktop's own scaling
    QSize screenPixels;  // the monitor in its own pixels
};

class CQuillmarkApp : private SessionHost {
public:
    // A full-screen frame of `screen` at the desktop's origin, factor 1.
    CQuillmarkApp(const Options& options, const Disc& disc, Trace& trace, QSize screen);
    CQuillmarkApp(const Options& options, const Disc& disc, Trace& trace, const FramePlacement& placement);
    ~CQuillmarkApp() override;

    // Creates the frame and starts the first page's transition; the frame
    // shows once the page is in place. A first page that cannot be opened
    // ends the program with status 1 once its message has been answered.
    // False when the program has ended already without starting. `home`,
    // when a disc is resumed on another page, is its own first page (the
    // idle reset's).
    bool InitInstance(const std::string& firstPage, const std::string& home = {});
    // Nobody sees the window and no script answers it (offscreen, minimal):
    // the first page's failure is told on standard error and ends at once,
    // its message box not waited for.
    void SetUnattended(bool unattended) { m_unattended = unattended; }

    // Ends the program: from now on nothing more happens; the main window
    // goes and the event loop returns; a dialog still open goes unanswered.
    // The first call decides the reason.
    // `signal` names the signal that asked for it ("TERM"), if one did.
    void Exit(const char* reason, int status = 0, const char* signal = nullptr);

    // The first page is in place and the window shows.
    bool Started() const { return m_started; }
    bool Ending() const { return m_run.Ending(); }
    RunState& Run() { return m_run; }
    PageSession& Session() { return m_session; }
    int ExitStatus() const { return m_exitStatus; }
    CMainFrame* Frame() const;
    CQuillmarkView* View() const { return m_view; }
    PageDocument& Document() { return *m_doc; }
    const PageHistory& History() const { return m_session.History(); }
    // Before InitInstance: the history below the first page, for a disc
    // resumed where it was left.
    void SeedHistory(const std::vector<std::string>& older)
    {
        m_session.SeedHistory(std::deque<std::string>(older.begin(), older.end()));
    }

private:
    // SessionHost
    void Wake() override;
    void StartHold(int ms) override;
    bool ReportOpenFailure(const std::filesystem::path& path, FileError error, Answered answered) override;
    bool PromptForPage(Answered answered) override;
    bool SelectBrowser(Answered answered) override;
    bool ShowBrowserFailed(Answered answered) override;
    void CloseDialogs() override;
    void BringForward() override;
    void PageLoaded(const std::filesystem::path& path) override;
    void BeginPlacement() override;
    int PlaceElement(std::size_t index) override;
    void StartElement(std::size_t index) override;
    void ReleaseOldPage() override;
    void ApplyPendingBookmark() override;
    void StartAutoClose() override;
    void TraceOpen(const std::string& name, const OpenOutcome& outcome,
                   const std::deque<std::string>& history) override;
    void TraceNew(const std::deque<std::string>& history) override;
    void FirstPageShown() override;
    void SetCurrentURL(const std::string& address) override;
    BrowserHost& Browsers() override;
    void ScrollToBookmark(int number) override;
    void StartProgram(const std::string& run) override;
    void KeepTarget(unsigned element, const std::string& target) override;
    std::optional<MovieSettings> MovieEndDue(unsigned element, bool tick) override;
    void HideMovie(unsigned element) override;
    void TraceIdle() override;
    void End(const std::string& reason, int status) override;

    // The session's dialog now open: nullptr for none (the program is ending).
    bool Opened(QWidget* dialog);
    ElementContext MakeElementContext();
    void Pump();
    void EndHold();
    void StartInstaller();
    void ToggleFullScreen();
    void SaveSnapshot();
    void ToggleMute();
    std::vector<std::string> Decoded(const std::deque<std::string>& names) const;
    std::vector<std::string> DecodedHistory() const { return Decoded(m_session.History().Names()); }

    const Options& m_options;
    const Disc& m_disc;
    Trace& m_trace;
    FramePlacement m_placement;
    RunState m_run;
    std::unique_ptr<CSoundOutput> m_sound;
    std::unique_ptr<CElementFactory> m_factory;
    std::unique_ptr<PageDocument> m_doc;
    PageSession m_session;
    std::unique_ptr<CBrowserLaunch> m_browser;
    std::unique_ptr<RecentFiles> m_recent;
    std::jthread m_savingRecent;  // the recent pages written as the program ends
    std::unique_ptr<CInputWatch> m_inputWatch;
    QTimer m_holdTimer;        // a movie's wait
    std::unique_ptr<CInputHold> m_inputHold;  // input waits for the hold
    bool m_pumpPosted = false;
    QPointer<QWidget> m_dialog;  // the session's dialog open, or the last one
    QPointer<CMainFrame> m_frame;
    CQuillmarkView* m_view = nullptr;
    bool m_started = false;
    bool m_unattended = false;
    int m_exitStatus = 0;
};

}  // namespace qm
