#include "app/Quillmark.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cstdio>

#include "app/InputWatch.h"
#include "app/MainFrm.h"
#include "app/PageActions.h"
#include "app/RecentFiles.h"
#include "app/codepage.h"
#include "core/click.h"
#include "core/inspect.h"
#include "core/page.h"
#include "core/scale.h"
#include "elements/ElementFactory.h"
#include "media/MediaBackend.h"
#include "media/SoundVolume.h"
#include "media/Wait.h"
#include "media/SoundOutput.h"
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

FramePlacement PlacementAtOrigin(QSize screen)
{
    FramePlacement p;
    p.full = QRect(QPoint(0, 0), screen);
    p.windowed = screen;
    p.monitor = p.full;
    p.screenPixels = screen;
    return p;
}

}  // namespace

CQuillmarkApp::CQuillmarkApp(const Options& options, const Disc& disc, Trace& trace, QSize screen)
    : CQuillmarkApp(options, disc, trace, PlacementAtOrigin(screen))
{
}

CQuillmarkApp::CQuillmarkApp(const Options& options, const Disc& disc, Trace& trace, const FramePlacement& placement)
    : m_options(options),
      m_disc(disc),
      m_trace(trace),
      m_placement(placement),
      m_sound(std::make_unique<CSoundOutput>()),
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
    m_frame = new CMainFrame(m_placement.full, m_placement.windowed, m_placement.monitor,
                             m_options.windowed ? CMainFrame::Mode::Windowed : CMainFrame::Mode::Full,
                             m_placement.scale);
    m_view = new CQuillmarkView(*m_doc, m_trace, m_run, nullptr);
    m_view->SetScale(m_placement.scale);
    m_view->SetSmoothScaling(!IsWholeFactor(m_placement.factor));
    m_frame->SetView(m_view);
    const QSize client = m_view->PageClientSize();
    m_trace.Scale(m_placement.factor, m_placement.screenPixels.width(), m_placement.screenPixels.height(),
                  client.width(), client.height());
    m_frame->onFileNew = [this] { OnFileNew(); };
    m_frame->onToggleMute = [this] { ToggleMute(); };
    m_frame->onPageKey = [this](QKeyEvent* e) { return m_view->HandlePageKey(e); };
    m_frame->onFocusStep = [this](bool next) { m_view->FocusStep(next); };
    // A kiosk offers no way out of the disc, nor around it.
    m_frame->SetKiosk(m_options.kiosk);
    if (!m_options.kiosk) {
        m_frame->onFileOpen = [this] { OnFileOpen(); };
        m_frame->onQuit = [this] { Exit("quit"); };
        m_frame->onToggleFullScreen = [this] { ToggleFullScreen(); };
        m_frame->onSnapshot = [this] { SaveSnapshot(); };
    }
    m_firstPage = firstPage;
    if (m_options.kiosk || m_options.idleReset > 0) {
        m_inputWatch = std::make_unique<CInputWatch>(m_options.idleReset, m_options.kiosk);
        m_inputWatch->onIdle = [this] { IdleReset(); };
    }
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
    m_frame->SetCoversMonitor(m_placement.fullCoversMonitor);
    m_frame->ShowInMode();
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
    // Screen readers tell the page by its name.
    m_view->setAccessibleName(QString::fromStdString(m_disc.Decoder()(path.stem().string())));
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
    ctx.scale = m_placement.scale;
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

void CQuillmarkApp::ToggleFullScreen()
{
    if (Ending() || !m_frame)
        return;
    const bool toFull = m_frame->CurrentMode() == CMainFrame::Mode::Windowed;
    m_frame->SetMode(toFull ? CMainFrame::Mode::Full : CMainFrame::Mode::Windowed);
    m_view->FollowResize();
    m_trace.Window(toFull ? "full" : "windowed");
}

void CQuillmarkApp::SaveSnapshot()
{
    if (Ending() || !m_frame)
        return;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    if (!QDir().mkpath(folder))
        return;
    const std::vector<std::string> history = DecodedHistory();
    std::filesystem::path root = m_disc.Root().lexically_normal();
    if (!root.has_filename())
        root = root.parent_path();  // written with a trailing slash
    const std::string disc = root.filename().string();
    const std::string page = history.empty() ? std::string() : history.front();
    const std::string stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    // Never over an earlier picture: a second one in the same second gets a number.
    QString file = QDir(folder).filePath(QString::fromStdString(SnapshotFileName(disc, page, stamp)));
    for (int n = 2; QFileInfo::exists(file); ++n)
        file = QDir(folder).filePath(
            QString::fromStdString(SnapshotFileName(disc, page, stamp + "-" + std::to_string(n))));
    if (m_frame->grab().save(file, "PNG"))
        m_trace.Snapshot(file.toStdString());
}

void CQuillmarkApp::ToggleMute()
{
    if (Ending())
        return;
    SetSoundMuted(!SoundMuted());
    m_trace.SoundMute(SoundMuted());
}

void CQuillmarkApp::IdleReset()
{
    if (Ending())
        return;
    // A movie's wait holds everything: the reset comes after it.
    if (m_run.Waiting()) {
        WhenFree(m_run, qApp, [this] { IdleReset(); });
        return;
    }
    m_run.SetResetting(true);
    FinishIdleReset();
}

void CQuillmarkApp::FinishIdleReset()
{
    // Open dialogs are closed first, and the page opens only once their
    // loops have returned: what called them must be gone from the stack
    // before its page is.
    for (int i = 0; i < 8; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            break;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
    if (QApplication::activeModalWidget() || QThread::currentThread()->loopLevel() > 1) {
        QTimer::singleShot(10, qApp, [this] { FinishIdleReset(); });
        return;
    }
    m_run.SetResetting(false);
    if (Ending())
        return;
    m_trace.Idle(m_options.idleReset);
    m_opener.Restart();
    OpenDocumentFile(m_firstPage);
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
