// The application object: builds the player from its parts, owns the
// page-opening operation every page change goes through, and ends the
// program.
#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>

#include <memory>
#include <string>
#include <string_view>

#include "core/cmdline.h"
#include "core/disc.h"
#include "core/document.h"
#include "core/history.h"
#include "core/runstate.h"
#include "core/trace.h"

namespace qm {

class CMainFrame;
class CInputWatch;
class CQuillmarkView;
class CSoundOutput;
class CElementFactory;
class CBrowserLaunch;
class CPageActions;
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

class CQuillmarkApp : public PageHost {
public:
    // A full-screen frame of `screen` at the desktop's origin, factor 1.
    CQuillmarkApp(const Options& options, const Disc& disc, Trace& trace, QSize screen);
    CQuillmarkApp(const Options& options, const Disc& disc, Trace& trace, const FramePlacement& placement);
    ~CQuillmarkApp() override;

    // Creates the frame, opens the first page and shows it. False when the
    // first page could not be opened; the program then ends with status 1.
    bool InitInstance(const std::string& firstPage);

    // The page-opening operation every page change goes through. Once the
    // program is ending it opens nothing (result Ignored, nothing traced).
    OpenOutcome OpenDocumentFile(std::string_view name);

    // Ends the program: from now on nothing more happens; the main window
    // goes and every event loop returns. The first call decides the reason.
    void Exit(const char* reason, int status = 0);

    bool Started() const { return m_started; }
    bool Ending() const { return m_run.Ending(); }
    RunState& Run() { return m_run; }
    int ExitStatus() const { return m_exitStatus; }
    CMainFrame* Frame() const;
    CQuillmarkView* View() const { return m_view; }
    PageDocument& Document() { return *m_doc; }
    const PageHistory& History() const { return m_opener.History(); }

    // PageHost
    void ReportOpenFailure(const std::filesystem::path& path, FileError error) override;
    void ShowPage(const std::filesystem::path& path, const std::string& bytes) override;
    void BringForward() override;

private:
    ElementContext MakeElementContext();
    void StartInstaller();
    void OnFileNew();
    void OnFileOpen();
    void ToggleFullScreen();
    void SaveSnapshot();
    void ToggleMute();
    void IdleReset();
    void FinishIdleReset();
    std::vector<std::string> DecodedHistory() const;

    const Options& m_options;
    const Disc& m_disc;
    Trace& m_trace;
    FramePlacement m_placement;
    RunState m_run;
    std::unique_ptr<CSoundOutput> m_sound;
    std::unique_ptr<CElementFactory> m_factory;
    std::unique_ptr<PageDocument> m_doc;
    PageOpener m_opener;
    std::unique_ptr<CBrowserLaunch> m_browser;
    std::unique_ptr<CPageActions> m_actions;
    std::unique_ptr<RecentFiles> m_recent;
    std::unique_ptr<CInputWatch> m_inputWatch;
    std::string m_firstPage;
    QPointer<CMainFrame> m_frame;
    CQuillmarkView* m_view = nullptr;
    bool m_started = false;
    int m_exitStatus = 0;
};

}  // namespace qm
