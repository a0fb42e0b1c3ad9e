#include "app/CommandLine.h"

#include <QAccessible>
#include <QApplication>
#include <QScreen>

#include <pwd.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/LibraryNoise.h"
#include "app/MainFrm.h"
#include "app/Quillmark.h"
#include "app/Script.h"
#include "app/SignalEnd.h"
#include "app/codepage.h"
#include "core/check.h"
#include "core/cmdline.h"
#include "core/discpath.h"
#include "core/inspect.h"
#include "core/page.h"
#include "core/scale.h"
#include "core/script.h"
#include "media/MediaBackend.h"
#include "media/MediaCheck.h"
#include "report/Report.h"
#include "ui/DiscChooser.h"

namespace qm {
namespace {

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "quillmark: %s\n%s\n", message.c_str(), kTryHelp);
    return 2;
}

// "cannot read the script s.txt: No such file or directory": an I/O error
// with the system's reason, status 2 like the usage errors around it.
int IoError(const std::string& what, int error)
{
    std::fprintf(stderr, "quillmark: %s: %s\n", what.c_str(), std::strerror(error));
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

// A whole file read through stdio, so that a failure leaves its errno.
bool ReadTextFile(const std::string& file, std::string& out)
{
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f)
        return false;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    const bool ok = !std::ferror(f);
    const int error = errno;
    std::fclose(f);
    errno = error;
    return ok;
}

// The script named on the command line, read and parsed; an exit status
// when it cannot be.
std::optional<int> LoadScript(const std::string& file, ParsedScript& script)
{
    std::string text;
    if (!ReadTextFile(file, text))
        return IoError("cannot read the script " + file, errno);
    script = ParseScript(text);
    if (!script.error.empty()) {
        std::fprintf(stderr, "quillmark: script %s, %s\n", file.c_str(), script.error.c_str());
        return 3;
    }
    return std::nullopt;
}

// --inspect shows no window to choose in.
int NoChoiceWithoutWindow(const std::vector<std::filesystem::path>& discs)
{
    std::string list;
    for (const auto& d : discs)
        list += (list.empty() ? "" : ", ") + d.string();
    std::fprintf(stderr, "quillmark: several discs are mounted (%s): name one with --disc\n", list.c_str());
    return 1;
}

int Inspect(const Disc& disc, const std::string& pageName)
{
    InspectResult r = InspectPage(disc, pageName);
    if (!r.ok) {
        std::fprintf(stderr, "quillmark: %s\n", r.error.c_str());
        return 1;
    }
    std::printf("%s\n", r.json.c_str());
    return 0;
}

// Without a session bus to reach, the first request for one has the D-Bus
// library start a whole session of its own (its X11 autolaunch), which
// outlives the player. The accessibility bridge asks once, on its first
// use: have that use now, with autolaunch off, and leave the environment as
// it was for the programs the player starts.
void StartAccessibilityWithoutAutolaunch()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    const bool busAtHand = !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ||
                           (!runtime.isEmpty() && std::filesystem::exists(runtime.toStdString() + "/bus", ec));
    if (busAtHand)
        return;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    QAccessible::isActive();
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// The monitor to play on: N counts the primary as 0, then the others in
// the desktop's order; one that is not there is the primary.
QScreen* ChosenMonitor(int monitor, bool warn)
{
    QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return nullptr;
    screens.removeAll(primary);
    screens.prepend(primary);
    if (monitor >= screens.size()) {
        if (warn)
            std::fprintf(stderr, "quillmark: there is no monitor %d; playing on the primary\n", monitor);
        return primary;
    }
    return screens[monitor];
}

// The frame's size in page pixels when it is not the monitor's: --screen.
std::optional<QSize> AskedFrame(const Options& opt)
{
    if (!opt.screen)
        return std::nullopt;
    return QSize(opt.screen->first, opt.screen->second);
}

// The scale factor, for the whole run, for a monitor of `pixels` (its own
// pixels; empty when it could not be measured).
double ChooseFactor(const Options& opt, const Disc& disc, const std::string& pageName, QSize pixels)
{
    const bool whole = opt.scale.mode == ScaleOption::Mode::Whole;
    if (opt.scale.mode == ScaleOption::Mode::None || (whole && opt.scale.factor == 1))
        return 1;
    // With --screen the frame is what has to fit; otherwise the page.
    Size2 page;
    int edge = CMainFrame::kEdge;
    if (const auto frame = AskedFrame(opt)) {
        page = {frame->width(), frame->height()};
        edge = 0;
    } else {
        page = PageBackgroundSize(disc, pageName);
    }
    if (!whole && (page.w <= 0 || page.h <= 0))
        return 1;
    if (pixels.isEmpty())
        return whole ? opt.scale.factor : 1;
    return ChooseScale(opt.scale, {pixels.width(), pixels.height()}, page, edge);
}

FramePlacement Placement(const Options& opt, const Disc& disc, const std::string& pageName, double factor,
                         QSize pixels)
{
    FramePlacement p;
    p.factor = factor;
    QScreen* monitor = ChosenMonitor(opt.monitor, true);
    const QRect area = monitor ? monitor->geometry() : QRect(0, 0, 1024, 768);
    const double desktopScale = monitor ? monitor->devicePixelRatio() : 1;
    p.screenPixels = !pixels.isEmpty() ? pixels : (QSizeF(area.size()) * desktopScale).toSize();
    // The windows are the desktop's; only the page is drawn larger, by the
    // view itself.
    p.scale = factor / desktopScale;
    // A size in page pixels, the frame's edge around it, on the desktop.
    auto framed = [&](QSize page, int edge) {
        return QSize(ToScreen(page.width(), p.scale) + 2 * ToScreen(edge, p.scale),
                     ToScreen(page.height(), p.scale) + 2 * ToScreen(edge, p.scale));
    };
    p.monitor = monitor ? monitor->availableGeometry() : area;
    const std::optional<QSize> asked = AskedFrame(opt);
    p.full = QRect(area.topLeft(), asked ? framed(*asked, 0) : area.size());
    p.fullCoversMonitor = monitor && p.full == area;
    if (asked) {
        p.windowed = framed(*asked, 0);
    } else {
        // The page's own size, nothing scrolling; the period's usual screen
        // for a page without a background.
        const Size2 page = PageBackgroundSize(disc, pageName);
        p.windowed = framed(page.w > 0 && page.h > 0 ? QSize(page.w, page.h) : QSize(640, 480), CMainFrame::kEdge);
    }
    return p;
}

// The disc the command line asks for and its first page, found before any
// window opens.
struct DiscRequest {
    std::vector<std::filesystem::path> discs;  // one, or several mounted ones to choose from
    std::optional<std::string> page;           // the first page named; default.qmk when absent
    bool pageFromPath = false;                 // taken from a .qmk path: file-system bytes already
};

// The mount roots to look at, for the person running the program.
std::vector<std::filesystem::path> MountRootsHere()
{
    std::string user;
    if (const char* u = std::getenv("USER"); u && *u)
        user = u;
    else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name)
        user = pw->pw_name;
    return MountRoots(user, std::getenv("QUILLMARK_MOUNT_ROOTS"));
}

// Fills `request` from --disc, the lone argument and the places discs are
// kept; an exit status when there is nothing to play.
std::optional<int> RequestedDisc(const Options& opt, const char* argv0, DiscRequest& request)
{
    std::optional<std::string> page = opt.page;
    auto located = [&](const std::string& given) -> std::optional<int> {
        const LocateResult r = LocateDiscPath(given);
        if (!r.disc)
            return UsageError(r.error);
        request.discs = {r.disc->root};
        request.page = page;
        if (r.disc->page) {
            if (page)
                return UsageError(given + " is a page, and " + *page + " is named as the first page too: name one");
            request.page = r.disc->page;
            request.pageFromPath = true;
        }
        return std::nullopt;
    };
    if (opt.disc)
        return located(*opt.disc);
    const std::vector<std::filesystem::path> roots = MountRootsHere();
    std::error_code ec;
    const std::vector<std::filesystem::path> defaults =
        DefaultDiscs(ProgramFolder(argv0), std::filesystem::current_path(ec), roots);
    if (page) {
        bool pageHere = false;
        if (defaults.size() == 1) {
            const Disc disc(defaults.front(), MakeCodePageDecoder(opt.codepage).value_or(DecodeWindows1252));
            pageHere = disc.ResolvePage(EncodeToCodePage(opt.codepage, *page)).has_value();
        }
        if (ReadArgument(*page, !defaults.empty(), pageHere) == ArgumentReading::Disc) {
            const std::string given = *page;
            page.reset();
            return located(given);
        }
    }
    if (defaults.empty()) {
        std::fprintf(stderr, "quillmark: %s\n", NoDiscMessage(roots).c_str());
        return 1;
    }
    request.discs = defaults;
    request.page = page;
    return std::nullopt;
}

// The first page's name as the disc spells it: names typed on the command
// line arrive in the locale's encoding, names taken from a path are the
// disc's own bytes.
std::string FirstPage(const Options& opt, const DiscRequest& request)
{
    if (!request.page)
        return std::string(names::kDefaultPage);
    return request.pageFromPath ? *request.page : EncodeToCodePage(opt.codepage, *request.page);
}

// A disc without its default page: name the pages it has, so the person
// can pick one.
void HintMissingDefaultPage(const Disc& disc, const DiscRequest& request)
{
    if (request.page || disc.ResolvePage(names::kDefaultPage))
        return;
    const std::vector<std::string> pages = PagesInData(disc.Root());
    std::string list;
    for (const std::string& p : pages)
        list += (list.empty() ? "" : ", ") + p;
    if (pages.empty())
        std::fprintf(stderr, "quillmark: the disc %s has no default.qmk, and no page in its Data folder\n",
                     disc.Root().c_str());
    else
        std::fprintf(stderr,
                     "quillmark: the disc %s has no default.qmk; its Data folder has %s (open one with: "
                     "quillmark --disc %s %s)\n",
                     disc.Root().c_str(), list.c_str(), disc.Root().c_str(), pages.front().c_str());
}

// Plays the disc until the program ends. Several discs found: the person
// picks one first.
int Play(int argc, char** argv, const Options& opt, const DiscRequest& request, const TextDecoder& decoder,
         const ParsedScript& script, Trace& trace)
{
    // From here on an interrupt, a termination request or a hang-up ends the
    // program as its own end does.
    SignalEnd::Install();
    std::filesystem::path root = request.discs.front();
    std::size_t scriptStart = 0;  // the script's commands the chooser used
    if (request.discs.size() > 1) {
        // The chooser has an application of its own, gone before the
        // player's is made for the chosen disc.
        std::optional<std::filesystem::path> chosen;
        bool scriptFailed = false;
        {
            std::vector<char*> args(argv, argv + argc);  // the application takes its options out
            int count = argc;
            QApplication chooser(count, args.data());
            std::optional<StartDialogScript> answers;
            if (opt.script)
                answers.emplace(script.commands, *opt.script);
            const SignalEnd endBySignal([](int) { QCoreApplication::exit(); });
            chosen = ChooseDisc(request.discs, trace);
            if (answers) {
                scriptStart = answers->Used();
                scriptFailed = answers->Failed();
            }
        }
        if (const int signo = SignalEnd::Received()) {
            trace.Exit("signal", 128 + signo, SignalEnd::Name(signo));
            return 128 + signo;
        }
        if (scriptFailed) {
            trace.Exit("script", 3);
            return 3;
        }
        if (!chosen) {
            trace.Exit("close", 0);
            return 0;
        }
        root = *chosen;
    }
    const Disc disc(root, decoder);
    const std::string pageName = FirstPage(opt, request);
    HintMissingDefaultPage(disc, request);
    // The factor is the page view's alone: the application, its dialogs,
    // message boxes and file prompts stay as the desktop makes them.
    QApplication qapp(argc, argv);
    QSize pixels;
    if (QScreen* monitor = ChosenMonitor(opt.monitor, false))
        pixels = (QSizeF(monitor->geometry().size()) * monitor->devicePixelRatio()).toSize();
    const double factor = ChooseFactor(opt, disc, pageName, pixels);
    StartAccessibilityWithoutAutolaunch();
    CQuillmarkApp app(opt, disc, trace, Placement(opt, disc, pageName, factor, pixels));
    const SignalEnd endBySignal([&app](int signo) { app.Exit("signal", 128 + signo, SignalEnd::Name(signo)); });
    std::unique_ptr<ScriptRunner> runner;
    if (opt.script)
        runner = std::make_unique<ScriptRunner>(script.commands, *opt.script, app, scriptStart);
    int status = 0;
    if (!app.InitInstance(pageName))
        status = 1;
    else if (app.Ending())  // ended before the event loop ran
        status = app.ExitStatus();
    else
        status = QApplication::exec();
    if (runner && runner->Failed())
        status = 3;
    return status;
}

// The disc a check or a report is about: PATH, else --disc, else the
// program's folder; a disc folder, its Data folder, a page or a disc image
// (opened and attached as the player attaches it, so that the check reads
// what the player would). nullopt with a message when it is none.
std::optional<std::filesystem::path> CheckedDisc(const Options& opt, const char* argv0, std::string& error)
{
    std::filesystem::path folder =
        opt.page ? std::filesystem::path(*opt.page) : opt.disc ? std::filesystem::path(*opt.disc) : ProgramFolder(argv0);
    std::error_code ec;
    if (IsDiscImageName(folder) && !std::filesystem::is_directory(folder, ec)) {
        const LocateResult located = LocateDiscPath(folder);
        if (!located.disc) {
            error = located.error;
            return std::nullopt;
        }
        return located.disc->root;
    }
    // A Data folder or a page stands for its disc here too.
    if (!DataFolderOf(folder))
        if (const LocateResult located = LocateDiscPath(folder); located.disc)
            folder = located.disc->root;
    if (!std::filesystem::is_directory(folder, ec)) {
        error = "cannot check the disc: " + folder.string() + " is not a folder";
        return std::nullopt;
    }
    return folder;
}

// "checking: 12 of 50 pages" on standard error, only on a terminal and
// only once the check has taken a second; wiped at the end.
class ProgressLine {
public:
    ProgressLine() : m_start(std::chrono::steady_clock::now()), m_tty(::isatty(STDERR_FILENO) == 1) {}
    ~ProgressLine()
    {
        if (m_shown)
            std::fputs("\r\x1b[K", stderr);
    }
    void Show(std::size_t done, std::size_t known, const char* what)
    {
        if (!m_tty)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_start < std::chrono::seconds(1) || now - m_last < std::chrono::milliseconds(100))
            return;
        m_last = now;
        m_shown = true;
        std::fprintf(stderr, "\r\x1b[K%s: %zu of %zu pages", what, done, known);
    }

private:
    std::chrono::steady_clock::time_point m_start, m_last;
    bool m_tty;
    bool m_shown = false;
};

CheckResult RunCheck(const Disc& disc, ProgressLine& progress, const char* what)
{
#if defined(__GLIBC__)
    // A check reads one large picture after another: keep the freed memory
    // for the next one instead of handing each back to the system and
    // faulting it in again, which would cost more than the reading itself.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_TOP_PAD, 64 << 20);
#endif
    CMediaCheck media;
    CheckOptions options;
    options.probe = &media;
    options.quickTimeAvailable = QuickTimeAvailable();
    options.progress = [&](std::size_t done, std::size_t known) { progress.Show(done, known, what); };
    return CheckDisc(disc, options);
}

int Check(const Disc& disc, bool json)
{
    CheckResult result;
    {
        ProgressLine progress;
        result = RunCheck(disc, progress, "checking");
    }
    if (json) {
        std::fputs(CheckJson(result).c_str(), stdout);
    } else if (!result.readable) {
        std::fprintf(stderr, "quillmark: %s", CheckText(result, false).c_str());
    } else {
        const char* term = std::getenv("TERM");
        const bool colour = ::isatty(STDOUT_FILENO) == 1 && !std::getenv("NO_COLOR") && term &&
                            std::string_view(term) != "dumb";
        std::fputs(CheckText(result, colour).c_str(), stdout);
    }
    return CheckExitStatus(result);
}

int Report(int argc, char** argv, const Disc& disc, const std::string& outDir)
{
    // Drawn offscreen: a report needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    CheckResult result;
    {
        ProgressLine progress;
        result = RunCheck(disc, progress, "checking");
    }
    if (!result.readable) {
        std::fprintf(stderr, "quillmark: %s", CheckText(result, false).c_str());
        return 1;
    }
    std::string error;
    if (!WriteReport(result, disc, outDir, error)) {
        std::fprintf(stderr, "quillmark: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int RunQuillmark(int argc, char** argv)
{
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    ParsedCommandLine parsed = ParseCommandLine(args);
    if (!parsed.error.empty())
        return UsageError(parsed.error);
    const Options& opt = parsed.options;
    QuietLibraryNoise(opt.verbose);
    // The desktop knows the program by its desktop id: the window's class
    // (X11) and app id (Wayland) are that id, as the desktop entry's
    // StartupWMClass says, so docks show its icon.
    QCoreApplication::setApplicationName(QStringLiteral("org.quillmark.Quillmark"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quillmark.Quillmark"));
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
    if (opt.check || opt.report) {
        std::string error;
        const auto folder = CheckedDisc(opt, argv[0], error);
        if (!folder) {
            std::fprintf(stderr, "quillmark: %s\n", error.c_str());
            return 1;
        }
        const Disc disc(*folder, *decoder);
        return opt.check ? Check(disc, opt.json) : Report(argc, argv, disc, *opt.report);
    }
    DiscRequest request;
    if (std::optional<int> status = RequestedDisc(opt, argv[0], request))
        return *status;

    if (opt.inspect) {
        if (request.discs.size() > 1)
            return NoChoiceWithoutWindow(request.discs);
        const Disc disc(request.discs.front(), *decoder);
        HintMissingDefaultPage(disc, request);
        return Inspect(disc, FirstPage(opt, request));
    }

    ParsedScript script;
    if (opt.script)
        if (std::optional<int> status = LoadScript(*opt.script, script))
            return *status;
    std::FILE* traceFile = nullptr;
    if (opt.trace) {
        traceFile = *opt.trace == "-" ? stderr : std::fopen(opt.trace->c_str(), "w");
        if (!traceFile)
            return IoError("cannot write the trace " + *opt.trace, errno);
    }
    Trace trace(traceFile);
    if (opt.verbose)
        trace.EchoProblems(stderr);
    const int status = Play(argc, argv, opt, request, *decoder, script, trace);
    if (traceFile && traceFile != stderr)
        std::fclose(traceFile);
    return status;
}

}  // namespace qm
