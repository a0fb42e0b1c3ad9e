// The application: command line, start-up, the page-opening operation and
// the end of the program.
#pragma once

#include <QPointer>
#include <QSize>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/click.h"
#include "core/cmdline.h"
#include "core/disc.h"
#include "core/document.h"
#include "core/history.h"
#include "core/trace.h"

class QSettings;

namespace qm {

class CMainFrame;
class CQuillmarkView;
class CWavePlayer;
class CElementFactory;
class CHyperBitmapButton;
struct ElementContext;

// Runs the program; returns its exit status: 0 ended normally, 1 the first
// page could not be opened (or --inspect could not read its page), 2 a usage
// error, 3 a script error.
int RunQuillmark(int argc, char** argv);

class CQuillmarkApp : public PageHost, public ClickHost {
public:
    CQuillmarkApp(const Options& options, const Disc& disc, Trace& trace, QSize screen);
    ~CQuillmarkApp() override;

    // Creates the frame, opens the first page and shows it. False when the
    // first page could not be opened; the program then ends with status 1.
    bool InitInstance(const std::string& firstPage);

    // The page-opening operation every page change goes through.
    OpenOutcome OpenDocumentFile(std::string_view name);

    // Ends the program: the main window goes, the event loop ends.
    void Exit(const char* reason, int status = 0);

    bool Started() const { return m_started; }
    bool Ending() const { return m_ending; }
    int ExitStatus() const { return m_exitStatus; }
    CMainFrame* Frame() const;
    CQuillmarkView* View() const { return m_view; }
    PageDocument& Document() { return *m_doc; }
    const PageHistory& History() const { return m_opener.History(); }
    const Disc& GetDisc() const { return m_disc; }

    // PageHost
    void ReportOpenFailure(const std::filesystem::path& path, FileError error) override;
    void ShowPage(const std::filesystem::path& path, const std::string& bytes) override;
    void BringForward() override;

    // ClickHost
    void DestroyMainWindow() override;
    void SetCurrentURL(const std::string& url) override;
    void LaunchBrowser() override;
    void SelectAndStoreBrowser() override;
    void ScrollToBookmark(int number) override;
    void SetPendingBookmark(int number) override;
    void OpenPage(const std::string& name) override { OpenDocumentFile(name); }
    void StartProgram(const std::string& run) override;

    const std::string& GetCurrentURL() const { return m_currentURL; }

private:
    struct ElementContext MakeElementContext();
    static bool QuickTimeAvailable();
    static std::filesystem::path BrowserSearchRoot();
    void StartInstaller();
    bool StartFromDisc(const char* what, const std::filesystem::path& path);
    void OnFileNew();
    void OnFileOpen();
    void AddToRecentFiles(const std::filesystem::path& path);
    void TraceHistory(JsonWriter& j) const;

    const Options& m_options;
    const Disc& m_disc;
    Trace& m_trace;
    QSize m_screen;
    std::unique_ptr<CWavePlayer> m_sound;
    std::unique_ptr<CElementFactory> m_factory;
    std::unique_ptr<PageDocument> m_doc;
    PageOpener m_opener;
    std::unique_ptr<class CBrowserLaunch> m_browser;
    RecentFileList m_recent;
    // Where the framework kept the recent-file list, in the user's
    // configuration.
    std::unique_ptr<QSettings> m_settings;
    QPointer<CMainFrame> m_frame;
    CQuillmarkView* m_view = nullptr;
    std::string m_currentURL;  // UTF-8; empty at start, never cleared
    bool m_started = false;
    bool m_ending = false;
    int m_exitStatus = 0;
};

}  // namespace qm
