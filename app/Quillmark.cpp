#include "app/Quillmark.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QFileDialog>
#include <QMediaFormat>
#include <QScreen>
#include <QSettings>

#include <cstdio>
#include <gst/gst.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/MainFrm.h"
#include "app/MessageBox.h"
#include "app/Script.h"
#include "app/codepage.h"
#include "browser/BrowserLaunch.h"
#include "core/inspect.h"
#include "core/page.h"
#include "core/script.h"
#include "media/WavePlayer.h"
#include "page/PageElement.h"
#include "view/QuillmarkView.h"

namespace qm {
namespace {

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "quillmark: %s\n\n%s", message.c_str(), UsageText().c_str());
    return 2;
}

// The folder of the program file, which stands for the disc by default.
std::filesystem::path ProgramFolder(const char* argv0)
{
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        return self.parent_path();
    return std::filesystem::absolute(argv0 ? argv0 : ".").parent_path();
}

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
      m_browser(std::make_unique<CBrowserLaunch>(trace, BrowserSearchRoot()))
{
    m_settings = std::make_unique<QSettings>(QStringLiteral("Local AppWizard-Generated Applications"),
                                             QStringLiteral("CD Browser"));
    m_settings->beginGroup(QStringLiteral("Recent File List"));
    std::vector<std::string> paths;
    for (int i = 1; i <= int(RecentFileList::kSize); ++i)
        paths.push_back(m_settings->value(QStringLiteral("File%1").arg(i)).toString().toStdString());
    m_recent.Set(paths);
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
    m_view = new CQuillmarkView(*m_doc, m_trace, nullptr);
    m_frame->SetView(m_view);
    m_frame->onFileNew = [this] { OnFileNew(); };
    m_frame->onFileOpen = [this] { OnFileOpen(); };
    m_frame->onCloseRequest = [this] { Exit("close"); };
    m_view->onAutoClose = [this] { Exit("autoclose"); };

    OpenOutcome first = OpenDocumentFile(firstPage);
    if (m_ending)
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
    const std::string asked(name);
    OpenOutcome outcome = m_opener.OpenDocumentFile(asked);
    // Written when the operation returns: after the loaded page's own events.
    m_trace.Event("open", [&](JsonWriter& j) {
        j.Key("name").String(m_disc.Decoder()(asked));
        j.Key("path");
        if (outcome.path)
            j.String(outcome.path->string());
        else
            j.Null();
        j.Key("result").String(ResultName(outcome.result));
        TraceHistory(j);
    });
    return outcome;
}

void CQuillmarkApp::TraceHistory(JsonWriter& j) const
{
    j.Key("history").BeginArray();
    for (const std::string& n : m_opener.History().Names())
        j.String(m_disc.Decoder()(n));
    j.EndArray();
}

void CQuillmarkApp::ReportOpenFailure(const std::filesystem::path& path, FileError error)
{
    ShowMessageBox(m_started ? m_frame.data() : nullptr, m_trace, kAppTitle,
                   QString::fromStdString(OpenFailureMessage(error, path)), QMessageBox::Warning);
}

void CQuillmarkApp::ShowPage(const std::filesystem::path& path, const std::string& bytes)
{
    m_doc->DeleteContents();
    if (!bytes.empty())
        m_doc->Serialize(path, bytes);
    AddToRecentFiles(path);
    m_view->OnInitialUpdate();
}

void CQuillmarkApp::BringForward()
{
    if (m_frame && m_started) {
        m_frame->raise();
        m_frame->activateWindow();
    }
}

void CQuillmarkApp::AddToRecentFiles(const std::filesystem::path& path)
{
    // Written to disk by QSettings in the background and at the end.
    m_recent.Add(path.string());
    const auto& paths = m_recent.Paths();
    for (std::size_t i = 0; i < RecentFileList::kSize; ++i) {
        const QString key = QStringLiteral("File%1").arg(i + 1);
        if (i < paths.size())
            m_settings->setValue(key, QString::fromStdString(paths[i]));
        else
            m_settings->remove(key);
    }
}

ElementContext CQuillmarkApp::MakeElementContext()
{
    ElementContext ctx;
    ctx.disc = &m_disc;
    ctx.trace = &m_trace;
    ctx.onClick = [this](ClickFields fields, std::function<void(const std::string&)> keepTarget) {
        // Run from the event loop, not from inside the button's own mouse
        // handling: the click may replace the page, the button with it.
        QMetaObject::invokeMethod(
            qApp,
            [this, fields = std::move(fields), keepTarget = std::move(keepTarget)] {
                if (!m_ending)
                    DispatchClick(fields, *this, keepTarget);
            },
            Qt::QueuedConnection);
    };
    ctx.openPage = [this](const std::string& name) { OpenDocumentFile(name); };
    ctx.exitProgram = [this](const char* reason) { Exit(reason); };
    ctx.startInstaller = [this] { StartInstaller(); };
    ctx.quickTimeAvailable = QuickTimeAvailable();
    ctx.clearHoverExcept = [this](CHyperBitmapButton* keep) {
        if (m_view)
            m_view->ClearHoverExcept(keep);
    };
    return ctx;
}

void CQuillmarkApp::DestroyMainWindow() { Exit("exit"); }

void CQuillmarkApp::SetCurrentURL(const std::string& url)
{
    m_currentURL = MakeCurrentURL(m_disc, url);
    m_trace.Event("url", [&](JsonWriter& j) { j.Key("url").String(m_currentURL); });
}

void CQuillmarkApp::LaunchBrowser()
{
    m_browser->SetOwner(m_view);
    qm::LaunchBrowser(m_currentURL, *m_browser);  // works on its own copy of the address
}

void CQuillmarkApp::SelectAndStoreBrowser()
{
    // Whatever the dialog leaves is stored: after Cancel the empty choice,
    // so the next launch asks again.
    m_browser->SetOwner(m_view);
    std::string choice;
    m_browser->SelectBrowser(choice);
    m_browser->StoreBrowserChoice(choice);
}

void CQuillmarkApp::ScrollToBookmark(int number)
{
    if (m_view)
        m_view->ScrollToBookmark(number);
}

void CQuillmarkApp::SetPendingBookmark(int number) { m_doc->SetPendingBookmark(number); }

void CQuillmarkApp::StartProgram(const std::string& run) { StartFromDisc("program", ProgramPath(m_disc, run)); }

bool CQuillmarkApp::StartFromDisc(const char* what, const std::filesystem::path& path)
{
    // A program on the disc, started directly with no shell between, so
    // nothing in its name can become a command. A document that is not a
    // program opens with the system's handler for it. Whether it really ran
    // is not looked at beyond the start itself.
    const QString file = QString::fromStdString(path.string());
    const QFileInfo info(file);
    bool ok = false;
    if (info.isFile() && info.isExecutable())
        ok = QProcess::startDetached(file, {}, info.absolutePath());
    else if (info.exists())
        ok = QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    m_trace.Event("start", [&](JsonWriter& j) {
        j.Key("what").String(what).Key("file").String(path.string());
        j.Key("args").BeginArray().EndArray().Key("ok").Bool(ok);
    });
    return ok;
}

std::filesystem::path CQuillmarkApp::BrowserSearchRoot()
{
    // What drive C: was: the root of the main file system. Tests search a
    // tree of their own.
    const QString root = qEnvironmentVariable("QUILLMARK_SEARCH_ROOT");
    return root.isEmpty() ? std::filesystem::path("/") : std::filesystem::path(root.toStdString());
}

bool CQuillmarkApp::QuickTimeAvailable()
{
    // Decided once: what the media backend says it can decode. Tests and
    // diagnosis can say there is none.
    static const bool available = [] {
        if (qEnvironmentVariable("QUILLMARK_QUICKTIME") == QLatin1String("absent"))
            return false;
        if (QMediaFormat().supportedFileFormats(QMediaFormat::Decode).contains(QMediaFormat::QuickTime))
            return true;
        // Qt 6.4's GStreamer backend leaves QuickTime out of that list even
        // where it plays QuickTime files; ask the backend's registry for its
        // QuickTime demuxer instead.
        if (!gst_init_check(nullptr, nullptr, nullptr))
            return false;
        GstElementFactory* demuxer = gst_element_factory_find("qtdemux");
        if (demuxer == nullptr)
            return false;
        gst_object_unref(demuxer);
        return true;
    }();
    return available;
}

void CQuillmarkApp::StartInstaller()
{
    // Then the program quits, once what is already queued (the movie's end
    // handling) has run.
    StartFromDisc("installer", ProgramPath(m_disc, "\\QTW\\SETUP.EXE"));
    QMetaObject::invokeMethod(qApp, [this] { Exit("installer"); }, Qt::QueuedConnection);
}

void CQuillmarkApp::OnFileNew()
{
    m_doc->DeleteContents();
    m_opener.ForgetCurrentPath();
    m_view->OnInitialUpdate();
    m_trace.Event("new", [&](JsonWriter& j) { TraceHistory(j); });
}

void CQuillmarkApp::OnFileOpen()
{
    m_trace.Event("dialog", [](JsonWriter& j) { j.Key("title").String("Open").Key("result").String("open"); });
    QFileDialog dialog(m_frame, QStringLiteral("Open"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDirectory(QString::fromStdString(m_disc.Root().string()));
    const bool ok = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    m_trace.Event("dialog", [&](JsonWriter& j) {
        j.Key("title").String("Open").Key("result").String(ok ? "ok" : "cancel");
    });
    if (!ok)
        return;
    // The full path goes to the page-opening operation, which looks for it
    // in the data folder, as the framework's open command did.
    const QString chosen = dialog.selectedFiles().first();
    OpenDocumentFile(EncodeToCodePage(m_options.codepage, chosen.toLocal8Bit().toStdString()));
}

void CQuillmarkApp::Exit(const char* reason, int status)
{
    if (m_ending)
        return;
    m_ending = true;
    m_exitStatus = status;
    m_trace.Event("exit", [&](JsonWriter& j) { j.Key("reason").String(reason).Key("status").Int(status); });
    if (m_frame)
        m_frame->hide();
    m_sound->Stop();
    m_settings->sync();
    QCoreApplication::exit(status);  // leaves every nested loop too
}

int RunQuillmark(int argc, char** argv)
{
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    ParsedCommandLine parsed = ParseCommandLine(args);
    if (!parsed.error.empty())
        return UsageError(parsed.error);
    const Options& opt = parsed.options;
    if (opt.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (opt.version) {
        std::printf("quillmark %s\n", QM_VERSION);
        return 0;
    }
    std::optional<TextDecoder> decoder = MakeCodePageDecoder(opt.codepage);
    if (!decoder)
        return UsageError("unknown code page " + opt.codepage);
    std::filesystem::path discFolder = opt.disc ? std::filesystem::path(*opt.disc) : ProgramFolder(argv[0]);
    std::error_code ec;
    if (!std::filesystem::is_directory(discFolder, ec))
        return UsageError("the disc folder " + discFolder.string() + " does not exist");
    // Page names are bytes of the disc's code page wherever they come from;
    // the command line's arrive in the locale's encoding.
    const std::string pageName =
        opt.page ? EncodeToCodePage(opt.codepage, *opt.page) : std::string(names::kDefaultPage);
    const Disc disc(discFolder, *decoder);

    if (opt.inspect) {
        InspectResult r = InspectPage(disc, pageName);
        if (!r.ok) {
            std::fprintf(stderr, "quillmark: %s\n", r.error.c_str());
            return 1;
        }
        std::printf("%s\n", r.json.c_str());
        return 0;
    }

    ParsedScript script;
    if (opt.script) {
        std::ifstream in(*opt.script, std::ios::binary);
        if (!in)
            return UsageError("cannot read the script " + *opt.script);
        std::stringstream text;
        text << in.rdbuf();
        script = ParseScript(text.str());
        if (!script.error.empty()) {
            std::fprintf(stderr, "quillmark: script %s, %s\n", opt.script->c_str(), script.error.c_str());
            return 3;
        }
    }
    std::FILE* traceFile = nullptr;
    if (opt.trace) {
        traceFile = *opt.trace == "-" ? stderr : std::fopen(opt.trace->c_str(), "w");
        if (!traceFile)
            return UsageError("cannot write the trace " + *opt.trace);
    }
    Trace trace(traceFile);

    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmark"));
    QSize screen = opt.screen ? QSize(opt.screen->first, opt.screen->second)
                              : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry().size()
                                                                   : QSize(1024, 768));
    int status = 0;
    {
        CQuillmarkApp app(opt, disc, trace, screen);
        std::unique_ptr<ScriptRunner> runner;
        if (opt.script)
            runner = std::make_unique<ScriptRunner>(script.commands, *opt.script, app);
        const bool started = app.InitInstance(pageName);
        if (!started)
            status = 1;
        else if (app.Ending())  // ended before the event loop ran
            status = app.ExitStatus();
        else
            status = QApplication::exec();
        if (runner && runner->Failed())
            status = 3;
    }
    if (traceFile && traceFile != stderr)
        std::fclose(traceFile);
    return status;
}

}  // namespace qm
