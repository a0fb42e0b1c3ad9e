#include "app/Quillmark.h"

#include <QApplication>
#include <QFileDialog>

#include <cstdio>

#include "app/MainFrm.h"
#include "app/PageActions.h"
#include "app/RecentFiles.h"
#include "app/codepage.h"
#include "core/click.h"
#include "core/inspect.h"
#include "core/page.h"
#include "elements/ElementFactory.h"
#include "media/MediaBackend.h"
#include "media/Wait.h"
#include "media/WavePlayer.h"
#include "ui/BrowserLaunch.h"
#include "ui/Dialogs.h"
#include "ui/MessageBox.h"
#include "ui/ProgramStart.h"
#include "view/QuillmarkView.h"

namespace qm {
namespace {

const char* ResultName(OpenResult r)
{
    switch (r) {
    case OpenResult::Loaded: return "loaded";
    case OpenResult::Same: return "same";
    case OpenResult::Empty: return "empty";
    case OpenResult::Failed: return "failed";
    case OpenResult::Ignored: return "ignored";
    }
    return "failed";
}

// What drive C: was: the root of the main file system. Tests search a tree
// of their own.
std::filesystem::path BrowserSearchRoot()
{
    const QString root = qEnvironmentVariable("QUILLMARK_SEARCH_ROOT");
    return root.isEmpty() ? std::filesystem::path("/") : std::filesystem::path(root.toStdString());
}

}  // namespace

CQuillmarkApp::CQuillmarkApp(const Options& options, const Disc& disc, Trace& trace, QSize screen)
    : m_options(options),
      m_disc(disc),
      m_trace(trace),
      m_screen(screen),
      m_sound(std::make_unique<CWavePlayer>()),
      m_factory(std::make_unique<CElementFactory>(MakeElementContext())),
      m_doc(std::make_unique<PageDocument>(disc, *m_sound, *m_factory, trace)),
      m_opener(disc, *this),
      m_browser(std::make_unique<CBrowserLaunch>(trace, m_run, BrowserSearchRoot())),
      m_actions(std::make_unique<CPageActions>(*this, *m_browser, disc, trace)),
      m_recent(std::make_unique<RecentFiles>())
{
}

CMainFrame* CQuillmarkApp::Frame() const { return m_frame.data(); }

CQuillmarkApp::~CQuillmarkApp()
{
    // The document goes first: its element windows are children of the view.
    m_doc.reset();
    delete m_frame.data();
}

bool CQuillmarkApp::InitInstance(const std::string& firstPage)
{
    m_frame = new CMainFrame(m_screen, m_options.windowed);
    m_view = new CQuillmarkView(*m_doc, m_trace, m_run, nullptr);
    m_frame->SetView(m_view);
    m_frame->onFileNew = [this] { OnFileNew(); };
    m_frame->onFileOpen = [this] { OnFileOpen(); };
    m_frame->onCloseRequest = [this] { Exit("close"); };
    m_view->onAutoClose = [this] { Exit("autoclose"); };
    m_browser->SetOwner(m_view);

    OpenOutcome first = OpenDocumentFile(firstPage);
    if (Ending())
        return true;  // ended while the first page was opening
    if (first.result != OpenResult::Loaded && first.result != OpenResult::Empty) {
        Exit("start-failed", 1);
        return false;
    }
    m_frame->show();
    m_view->setFocus();
    m_started = true;
    return true;
}

OpenOutcome CQuillmarkApp::OpenDocumentFile(std::string_view name)
{
    if (Ending())
        return {};
    const std::string asked(name);
    OpenOutcome outcome = m_opener.OpenDocumentFile(asked);
    if (Ending())
        return outcome;  // the end came during it (a message box): nothing more to say
    // Written when the operation returns: after the loaded page's own events.
    m_trace.Open(m_disc.Decoder()(asked), outcome.path, ResultName(outcome.result), DecodedHistory());
    return outcome;
}

std::vector<std::string> CQuillmarkApp::DecodedHistory() const
{
    std::vector<std::string> names;
    for (const std::string& n : m_opener.History().Names())
        names.push_back(m_disc.Decoder()(n));
    return names;
}

void CQuillmarkApp::ReportOpenFailure(const std::filesystem::path& path, FileError error)
{
    m_trace.Problem(ProblemWhat::Page, path.string(), ProblemReasonOf(error));
    if (!m_started)  // the program will not start: say why where a terminal sees it too
        std::fprintf(stderr, "quillmark: %s\n", OpenFailureMessage(error, path).c_str());
    ShowMessageBox(m_started ? m_frame.data() : nullptr, m_trace, m_run, kAppTitle,
                   QString::fromStdString(OpenFailureMessage(error, path)), QMessageBox::Warning);
}

void CQuillmarkApp::ShowPage(const std::filesystem::path& path, const std::string& bytes)
{
    m_doc->DeleteContents();
    if (!bytes.empty())
        m_doc->Serialize(path, bytes);
    m_recent->Add(path);
    m_view->OnInitialUpdate();
}

void CQuillmarkApp::BringForward()
{
    if (m_frame && m_started) {
        m_frame->raise();
        m_frame->activateWindow();
    }
}

ElementContext CQuillmarkApp::MakeElementContext()
{
    ElementContext ctx;
    ctx.disc = &m_disc;
    ctx.trace = &m_trace;
    ctx.run = &m_run;
    ctx.onClick = [this](ClickFields fields, std::function<void(const std::string&)> keepTarget) {
        // Run from the event loop, not from inside the button's own mouse
        // handling: the click may replace the page, the button with it. A
        // click during a movie's wait is taken after it.
        QMetaObject::invokeMethod(
            qApp,
            [this, fields = std::move(fields), keepTarget = std::move(keepTarget)] {
                WhenFree(m_run, qApp, [this, fields, keepTarget] { DispatchClick(fields, *m_actions, keepTarget); });
            },
            Qt::QueuedConnection);
    };
    ctx.openPage = [this](const std::string& name) { OpenDocumentFile(name); };
    ctx.exitProgram = [this](const char* reason) { Exit(reason); };
    ctx.startInstaller = [this] { StartInstaller(); };
    ctx.isQuickTimeAvailable = [] { return QuickTimeAvailable(); };
    ctx.clearHoverExcept = [this](CPageElement* keep) {
        if (m_view)
            m_view->ClearHoverExcept(keep);
    };
    return ctx;
}

void CQuillmarkApp::StartInstaller()
{
    // Then the program quits, once what is already queued (the movie's end
    // handling) has run.
    const std::string installer = "\\QTW\\SETUP.EXE";
    StartFromDisc("installer", installer, ProgramPath(m_disc, installer), m_trace, m_run);
    QMetaObject::invokeMethod(qApp, [this] { Exit("installer"); }, Qt::QueuedConnection);
}

void CQuillmarkApp::OnFileNew()
{
    if (Ending())
        return;
    m_doc->DeleteContents();
    m_opener.ForgetCurrentPath();
    m_view->OnInitialUpdate();
    m_trace.New(DecodedHistory());
}

void CQuillmarkApp::OnFileOpen()
{
    QFileDialog dialog(m_frame, QStringLiteral("Open"));
    PrepareFilePrompt(dialog);
    dialog.setDirectory(QString::fromStdString(m_disc.Root().string()));
    if (ExecTraced(dialog, "Open", m_trace, m_run) != DialogOutcome::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The full path goes to the page-opening operation, which looks for it
    // in the data folder, as the framework's open command did.
    const QString chosen = dialog.selectedFiles().first();
    OpenDocumentFile(EncodeToCodePage(m_options.codepage, chosen.toLocal8Bit().toStdString()));
}

void CQuillmarkApp::Exit(const char* reason, int status)
{
    if (!m_run.BeginEnding())
        return;
    m_exitStatus = status;
    m_trace.Exit(reason, status);
    if (m_frame)
        m_frame->hide();
    m_sound->Stop();
    m_recent->Save();
    QCoreApplication::exit(status);  // leaves every nested loop too
}

}  // namespace qm
