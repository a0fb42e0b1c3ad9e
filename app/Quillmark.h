// The application object: builds the player from its parts, owns the
// page-opening operation every page change goes through, and ends the
// program.
#pragma once

#include <QPointer>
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
class CQuillmarkView;
class CSoundOutput;
class CElementFactory;
class CBrowserLaunch;
class CPageActions;
class RecentFiles;
struct ElementContext;

class CQuillmarkApp : public PageHost {
public:
    CQuillmarkApp(const Options& options, const Disc& disc, Trace& trace, QSize screen);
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
    std::vector<std::string> DecodedHistory() const;

    const Options& m_options;
    const Disc& m_disc;
    Trace& m_trace;
    QSize m_screen;
    RunState m_run;
    std::unique_ptr<CSoundOutput> m_sound;
    std::unique_ptr<CElementFactory> m_factory;
    std::unique_ptr<PageDocument> m_doc;
    PageOpener m_opener;
    std::unique_ptr<CBrowserLaunch> m_browser;
    std::unique_ptr<CPageActions> m_actions;
    std::unique_ptr<RecentFiles> m_recent;
    QPointer<CMainFrame> m_frame;
    CQuillmarkView* m_view = nullptr;
    bool m_started = false;
    int m_exitStatus = 0;
};

}  // namespace qm
