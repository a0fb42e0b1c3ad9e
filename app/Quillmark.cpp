#include "app/Quillmark.h"


#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

#include "app/InputWatch.h"
#include "app/MainFrm.h"
#include "app/RecentFiles.h"
#include "app/codepage.h"
#include "core/browser.h"
#include "core/click.h"
#include "core/inspect.h"
#include "core/page.h"
#include "core/scale.h"
#include "elements/ElementFactory.h"
#include "elements/HyperBitmapButton.h"
#include "elements/MovieWnd.h"
#include "media/MediaBackend.h"
#include "media/SoundVolume.h"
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
      m_session(disc, *m_doc, m_run, *this),
      m_browser(std::make_unique<CBrowserLaunch>(trace, m_run, BrowserSearchRoot())),
      m_recent(std::make_unique<RecentFiles>())
{
    m_holdTimer.setSingleShot(true);
    m_holdTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_holdTimer, &QTimer::timeout, [this] { EndHold(); });
}

CMainFrame* CQuillmarkApp::Frame() const { return m_frame.data(); }

CQuillmarkApp::~CQuillmarkApp()
{
    // A dialog still open when the program ended: unanswered, it goes
    // first (the start-up message has no owner to take it along).
    delete m_dialog.data();
    // The document goes first: its element windows are children of the view.
    m_doc.reset();
    delete m_frame.data();
}

bool CQuillmarkApp::InitInstance(const std::string& firstPage, const std::string& home)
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
    // Keys post requests; those that only toggle something of the
    // window act at once.
    m_frame->onFileNew = [this] { m_session.Post(Request::NewPage()); };
    m_frame->onToggleMute = [this] { ToggleMute(); };
    m_frame->onPageKey = [this](QKeyEvent* e) { return m_view->HandlePageKey(e); };
    m_frame->onFocusStep = [this](bool next) { m_view->FocusStep(next); };
    // A kiosk offers no way out of the disc, nor around it.
    m_frame->SetKiosk(m_options.kiosk);
    if (!m_options.kiosk) {
        m_frame->onFileOpen = [this] { m_session.Post(Request::OpenPrompt()); };
        m_frame->onQuit = [this] { m_session.Post(Request::End("quit", 0, Request::When::UnlessHeld)); };
        m_frame->onToggleFullScreen = [this] { ToggleFullScreen(); };
        m_frame->onSnapshot = [this] { SaveSnapshot(); };
    }
    if (m_options.kiosk || m_options.idleReset > 0) {
        m_inputWatch = std::make_unique<CInputWatch>(m_options.idleReset, m_options.kiosk);
        m_inputWatch->onIdle = [this] { m_session.Post(Request::IdleReset()); };
    }
    m_frame->onCloseRequest = [this] { m_session.Post(Request::End("close", 0, Request::When::Now)); };
    // While a movie's wait holds the page, the time runs out after it.
    m_view->onAutoClose = [this] { m_session.Post(Request::End("autoclose", 0, Request::When::UnlessHeld)); };
    m_browser->SetOwner(m_view);

    // The first page's transition, at once as far as it goes: all of it,
    // unless a movie's wait holds it or its message waits for an answer
    // (the event loop then takes it on).
    m_session.Post(Request::Start(firstPage, home));
    m_session.Step();
    return !(m_run.Ended() && m_exitStatus != 0 && !m_started);
}

void CQuillmarkApp::Wake()
{
    // One posted step at a time; the session asks again while it has work.
    if (m_pumpPosted)
        return;
    m_pumpPosted = true;
    // Context: the application's own timer, so a step still posted when it
    // goes is dropped with it.
    QMetaObject::invokeMethod(&m_holdTimer, [this] { Pump(); }, Qt::QueuedConnection);
}

void CQuillmarkApp::Pump()
{
    m_pumpPosted = false;
    m_session.Step();
}

void CQuillmarkApp::StartHold(int ms)
{
    m_inputHold = std::make_unique<CInputHold>();
    m_holdTimer.start(ms);
}

void CQuillmarkApp::EndHold()
{
    std::unique_ptr<CInputHold> hold = std::move(m_inputHold);
    m_session.Resume();
    m_session.Step();
    // The kept input comes after the rest of the transition.
    if (hold)
        hold->Release();
}

std::vector<std::string> CQuillmarkApp::Decoded(const std::deque<std::string>& names) const
{
    std::vector<std::string> out;
    for (const std::string& n : names)
        out.push_back(m_disc.Decoder()(n));
    return out;
}

bool CQuillmarkApp::Opened(QWidget* dialog)
{
    m_dialog = dialog;
    return dialog != nullptr;
}

bool CQuillmarkApp::ReportOpenFailure(const std::filesystem::path& path, FileError error, Answered answered)
{
    m_trace.Problem(ProblemWhat::Page, path.string(), ProblemReasonOf(error));
    if (!m_started)  // the program will not start: say why where a terminal sees it too
        std::fprintf(stderr, "quillmark: %s\n", OpenFailureMessage(error, path).c_str());
    if (!m_started && m_unattended) {
        // Drawn where nobody sees and no script to answer it: a box would
        // wait for ever. Told on standard error above; the start goes on
        // to its end unanswered.
        m_trace.Message(kAppTitle.toStdString(), OpenFailureMessage(error, path));
        return false;
    }
    return Opened(ShowMessageBox(m_started ? m_frame.data() : nullptr, m_trace, m_run, kAppTitle,
                                 QString::fromStdString(OpenFailureMessage(error, path)), QMessageBox::Warning,
                                 [answered = std::move(answered)] { answered({true, {}}); }));
}

bool CQuillmarkApp::PromptForPage(Answered answered)
{
    auto* dialog = new QFileDialog(m_frame, QStringLiteral("Open"));
    PrepareFilePrompt(*dialog);
    dialog->setDirectory(QString::fromStdString(m_disc.Root().string()));
    const bool opened = OpenTraced(dialog, "Open", m_trace, m_run, [this, dialog, answered](DialogOutcome o) {
        DialogAnswer a;
        if (o == DialogOutcome::Accepted && !dialog->selectedFiles().isEmpty()) {
            // The full path goes to the page-opening operation, which looks
            // for it in the data folder, as the framework's open command did.
            a.ok = true;
            a.text = EncodeToCodePage(m_options.codepage, dialog->selectedFiles().first().toLocal8Bit().toStdString());
        }
        answered(std::move(a));
    });
    return Opened(opened ? dialog : nullptr);
}

bool CQuillmarkApp::SelectBrowser(Answered answered)
{
    return Opened(m_browser->SelectBrowser([answered = std::move(answered)](std::optional<std::string> choice) {
        answered(choice ? DialogAnswer{true, std::move(*choice)} : DialogAnswer{});
    }));
}

bool CQuillmarkApp::ShowBrowserFailed(Answered answered)
{
    return Opened(m_browser->ShowStartFailed([answered = std::move(answered)] { answered({true, {}}); }));
}

void CQuillmarkApp::CloseDialogs()
{
    // Unanswered, the innermost first: each that closes uncovers the one
    // that opened it.
    for (int i = 0; i < 16; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            break;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
}

void CQuillmarkApp::BringForward()
{
    if (m_frame && m_started) {
        m_frame->raise();
        m_frame->activateWindow();
    }
}

void CQuillmarkApp::PageLoaded(const std::filesystem::path& path)
{
    m_recent->Add(path);
    // Screen readers tell the page by its name.
    m_view->setAccessibleName(QString::fromStdString(m_disc.Decoder()(path.stem().string())));
}

void CQuillmarkApp::BeginPlacement() { m_view->BeginPlacement(); }

int CQuillmarkApp::PlaceElement(std::size_t index) { return m_view->PlaceElement(index); }

void CQuillmarkApp::StartElement(std::size_t index) { m_view->StartElement(index); }

void CQuillmarkApp::ReleaseOldPage() { m_view->ReleaseOldPage(); }

void CQuillmarkApp::ApplyPendingBookmark() { m_view->ApplyPendingBookmark(); }

void CQuillmarkApp::StartAutoClose() { m_view->StartAutoClose(); }

void CQuillmarkApp::TraceOpen(const std::string& name, const OpenOutcome& outcome,
                              const std::deque<std::string>& history)
{
    m_trace.Open(m_disc.Decoder()(name), outcome.path, ResultName(outcome.result), Decoded(history));
}

void CQuillmarkApp::TraceNew(const std::deque<std::string>& history) { m_trace.New(Decoded(history)); }

void CQuillmarkApp::FirstPageShown()
{
    m_frame->SetCoversMonitor(m_placement.fullCoversMonitor);
    m_frame->ShowInMode();
    m_view->setFocus();
    m_started = true;
}

void CQuillmarkApp::SetCurrentURL(const std::string& address) { m_trace.Url(address); }

BrowserHost& CQuillmarkApp::Browsers() { return *m_browser; }

void CQuillmarkApp::ScrollToBookmark(int number) { m_view->ScrollToBookmark(number); }

void CQuillmarkApp::StartProgram(const std::string& run)
{
    StartFromDisc("program", m_disc.Decoder()(run), ProgramPath(m_disc, run), m_disc.Files(), m_trace, m_run);
}

namespace {

// The element with `id` on the page on screen.
template <class Kind>
Kind* ElementWithId(PageDocument& doc, unsigned id)
{
    for (auto& element : doc.GetElementList()) {
        CPageElement& e = ElementOf(*element);
        if (e.Window() && e.Id() == id)
            return dynamic_cast<Kind*>(&e);
    }
    return nullptr;
}

}  // namespace

void CQuillmarkApp::KeepTarget(unsigned element, const std::string& target)
{
    if (auto* button = ElementWithId<CHyperBitmapButton>(*m_doc, element))
        button->KeepTarget(target);
}

std::optional<MovieSettings> CQuillmarkApp::MovieEndDue(unsigned element, bool tick)
{
    auto* movie = ElementWithId<CMovieWnd>(*m_doc, element);
    if (!movie || (tick && !movie->Tick()))
        return std::nullopt;
    return movie->Movie();
}

void CQuillmarkApp::HideMovie(unsigned element)
{
    if (auto* movie = ElementWithId<CMovieWnd>(*m_doc, element))
        movie->Hide();
}

ElementContext CQuillmarkApp::MakeElementContext()
{
    ElementContext ctx;
    ctx.disc = &m_disc;
    ctx.trace = &m_trace;
    ctx.run = &m_run;
    ctx.scale = m_placement.scale;
    ctx.post = [this](Request r) { m_session.Post(std::move(r)); };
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
    // Then the program quits, in its turn: after what is already queued
    // (the movie's end handling).
    const std::string installer = "\\QTW\\SETUP.EXE";
    StartFromDisc("installer", installer, ProgramPath(m_disc, installer), m_disc.Files(), m_trace, m_run);
    m_session.Post(Request::End("installer", 0, Request::When::InTurn));
}

void CQuillmarkApp::TraceIdle() { m_trace.Idle(m_options.idleReset); }

void CQuillmarkApp::End(const std::string& reason, int status) { Exit(reason.c_str(), status); }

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

void CQuillmarkApp::Exit(const char* reason, int status, const char* signal)
{
    if (!m_run.BeginEnding())
        return;
    m_exitStatus = status;
    m_trace.Exit(reason, status, signal ? signal : "");
    if (m_frame)
        m_frame->hide();
    m_holdTimer.stop();
    m_sound->Stop();
    // Written meanwhile, on a thread of its own: the settings' locking and
    // flushing to disk wait on the disk, not on anything of the program's.
    m_savingRecent = std::jthread([recent = m_recent.get()] { recent->Save(); });
    QCoreApplication::exit(status);
}

}  // namespace qm
