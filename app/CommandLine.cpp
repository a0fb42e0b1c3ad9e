#include "app/CommandLine.h"

#include <QAccessible>
#include <QDateTime>
#include <QApplication>
#include <QFontDatabase>
#include <QScreen>

#include <pwd.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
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
#include <thread>
#include <vector>

#include "app/FailureNotice.h"
#include "app/LibraryNoise.h"
#include "app/MainFrm.h"
#include "app/PlayedDiscs.h"
#include "app/Quillmark.h"
#include "app/Script.h"
#include "app/SignalEnd.h"
#include "app/codepage.h"
#include "core/check.h"
#include "core/cmdline.h"
#include "core/discfiles.h"
#include "core/discpath.h"
#include "core/inspect.h"
#include "core/page.h"
#include "core/scale.h"
#include "core/script.h"
#include "media/MediaBackend.h"
#include "media/MediaCheck.h"
#include "report/Report.h"
#include "report/PagePictures.h"
#include "ui/StartWindow.h"
#include "web/WebExport.h"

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
    std::shared_ptr<const DiscFiles> files;    // the first disc's files: an image's, or the folder's
    std::optional<std::string> page;           // the first page named; default.qmk when absent
    bool pageFromPath = false;                 // taken from a .qmk path: file-system bytes already
    bool resume = false;                       // the page and history the disc was left at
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

// Why the program cannot play: the words told on standard error (and in a
// box when started from the desktop) and the exit status.
struct Failure {
    int status = 1;
    std::string message;
    bool usage = false;   // a usage error: the hint to --help follows on standard error
    bool noDisc = false;  // no disc named and none found
    bool notDisc = false; // the path named is no disc this player plays
};

Failure UsageFailure(std::string message, bool notDisc = false)
{
    Failure f;
    f.status = 2;
    f.message = std::move(message);
    f.usage = true;
    f.notDisc = notDisc;
    return f;
}

void TellOnStandardError(const Failure& f)
{
    std::fprintf(stderr, "quillmark: %s\n", f.message.c_str());
    if (f.usage)
        std::fprintf(stderr, "%s\n", kTryHelp);
}

// Fills `request` from --disc, the lone argument and the places discs are
// kept; why not when there is nothing to play.
std::optional<Failure> RequestedDisc(const Options& opt, const char* argv0, DiscRequest& request)
{
    std::optional<std::string> page = opt.page;
    auto located = [&](const std::string& given) -> std::optional<Failure> {
        const LocateResult r = LocateDiscPath(given);
        if (!r.disc)
            return UsageFailure(r.error, true);
        request.discs = {r.disc->root};
        request.files = r.disc->files;
        request.page = page;
        if (r.disc->page) {
            if (page)
                return UsageFailure(given + " is a page, and " + *page + " is named as the first page too: name one");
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
            const Disc disc(defaults.front(), FolderFiles(),
                            MakeCodePageDecoder(opt.codepage).value_or(DecodeWindows1252));
            pageHere = disc.ResolvePage(EncodeToCodePage(opt.codepage, *page)).has_value();
        }
        if (ReadArgument(*page, !defaults.empty(), pageHere) == ArgumentReading::Disc) {
            const std::string given = *page;
            page.reset();
            return located(given);
        }
    }
    if (defaults.empty()) {
        Failure f;
        f.message = NoDiscMessage(roots);
        f.noDisc = true;
        return f;
    }
    request.discs = defaults;  // folders, each
    request.files = FolderFiles();
    request.page = page;
    return std::nullopt;
}

// The failure told on standard error, and in a box when the program was
// started from the desktop; its exit status.
int EndWithFailure(int argc, char** argv, const Options& opt, const Failure& failure)
{
    TellOnStandardError(failure);
    if (StartedFromDesktop(opt.script.has_value())) {
        QApplication qapp(argc, argv);
        ShowFailureBox(failure.message, false);
    }
    return failure.status;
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
    const std::vector<std::string> pages = PagesInData(disc.Files(), disc.Root());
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

// A disc for the start window: its name, where it is, its first page drawn;
// `key`, when asked for, how it is known among the discs played.
StartEntry MakeStartEntry(const std::filesystem::path& path, const TextDecoder& decoder, std::string* key = nullptr)
{
    StartEntry e;
    e.path = path;
    std::error_code ec;
    const bool image = IsDiscImageName(path) ? !std::filesystem::is_directory(path, ec) : IsDiscImage(path);
    e.present = image ? std::filesystem::is_regular_file(path, ec) : DataFolderOf(path).has_value();
    std::filesystem::path root = path;
    std::shared_ptr<const DiscFiles> files = FolderFiles();
    if (e.present && image) {
        const LocateResult r = LocateDiscPath(path);  // opens the image, to be read
        e.present = r.disc.has_value();
        if (r.disc) {
            root = r.disc->root;
            files = r.disc->files;
        }
    }
    e.name = DiscName(root, *files);
    if (key)
        *key = DiscKey(path, *files);
    if (!e.present)
        return e;
    const Disc disc(root, files, decoder);
    if (const auto first = disc.ResolvePage(names::kDefaultPage)) {
        CheckedPage page;
        page.path = *first;
        page.readable = true;
        const Size2 size = PageBackgroundSize(disc, std::string(names::kDefaultPage));
        page.width = size.w;
        page.height = size.h;
        e.thumbnail = PagePictures(disc).Draw(page);
    }
    return e;
}

// The start window's discs: those mounted now, then those played before,
// the one played last first; a disc that is both is listed once.
std::vector<StartEntry> StartEntries(const std::vector<std::filesystem::path>& mounted, const TextDecoder& decoder)
{
    constexpr std::size_t kMostPlayed = 12;  // each draws its first page
    std::vector<StartEntry> out;
    std::vector<PlayedDisc> played = LoadPlayedDiscs();
    if (played.size() > kMostPlayed)
        played.resize(kMostPlayed);
    auto playedAs = [&](const std::string& key) -> const PlayedDisc* {
        for (const PlayedDisc& p : played)
            if (p.key == key)
                return &p;
        return nullptr;
    };
    std::vector<std::string> listed;
    for (const auto& m : mounted) {
        std::string key;
        StartEntry e = MakeStartEntry(m, decoder, &key);
        e.mounted = true;
        if (const PlayedDisc* p = playedAs(key)) {
            e.lastPlayed = p->lastPlayed.toLocalTime();
            e.resumable = !p->history.empty();
        }
        listed.push_back(key);
        out.push_back(std::move(e));
    }
    for (const PlayedDisc& p : played) {
        if (std::find(listed.begin(), listed.end(), p.key) != listed.end())
            continue;
        std::string key;
        StartEntry e = MakeStartEntry(p.path, decoder, &key);
        // Another image at the same path is another disc: not this one's.
        if (e.present && key != p.key)
            e.present = false;
        if (!p.name.isEmpty())
            e.name = p.name;
        e.lastPlayed = p.lastPlayed.toLocalTime();
        e.resumable = e.present && !p.history.empty();
        listed.push_back(p.key);
        out.push_back(std::move(e));
    }
    return out;
}

// Why a path chosen in the start window cannot be played; empty when it can.
std::string StartWindowCheck(const std::filesystem::path& path)
{
    const LocateResult r = LocateDiscPath(path);
    return r.disc ? std::string() : r.error;
}

// The disc and page a start-window choice stands for.
void TakeChoice(const StartChoice& choice, DiscRequest& request)
{
    const LocateResult r = LocateDiscPath(choice.path);
    request.discs = {r.disc ? r.disc->root : choice.path};
    request.files = r.disc ? r.disc->files : FolderFiles();
    request.page.reset();
    request.pageFromPath = false;
    if (r.disc && r.disc->page) {
        request.page = r.disc->page;
        request.pageFromPath = true;
    }
    request.resume = choice.resume;
}

// The page the disc was left at and the history below it, when --resume
// (or the start window's Resume) asks for them and they are kept.
std::optional<std::vector<std::string>> ResumedHistory(const DiscRequest& request, const Disc& disc)
{
    if (!request.resume)
        return std::nullopt;
    const std::optional<PlayedDisc> played = FindPlayedDisc(DiscKey(disc.Root(), disc.Files()));
    if (!played || played->history.empty())
        return std::nullopt;
    return played->history;
}

// Plays the disc until the program ends. Several discs found, or none, or
// a named one that is no disc: the person picks one in the start window
// first.
int Play(int argc, char** argv, const Options& opt, DiscRequest request, const std::optional<Failure>& failure,
         const TextDecoder& decoder, const ParsedScript& script, Trace& trace)
{
    // From here on an interrupt, a termination request or a hang-up ends the
    // program as its own end does.
    SignalEnd::Install();
    std::size_t scriptStart = 0;  // the script's commands the start window used
    if (failure || request.discs.size() > 1) {
        // The start window has an application of its own, gone before the
        // player's is made for the chosen disc.
        std::optional<StartChoice> chosen;
        bool scriptFailed = false;
        bool declined = false;
        {
            std::vector<char*> args(argv, argv + argc);  // the application takes its options out
            int count = argc;
            QApplication starter(count, args.data());
            std::optional<StartDialogScript> answers;
            if (opt.script)
                answers.emplace(script.commands, *opt.script);
            const SignalEnd endBySignal([](int) { QCoreApplication::exit(); });
            // The path named is no disc: the box says so, and offers the others.
            if (failure && failure->notDisc && ShowFailureBox(failure->message, true) != FailureAnswer::ChooseDisc)
                declined = true;
            if (!declined) {
                const std::vector<std::filesystem::path> mounted =
                    request.discs.size() > 1 ? request.discs : MountedDiscs(MountRootsHere());
                chosen = RunStartWindow(StartEntries(mounted, decoder), StartWindowCheck, trace);
            }
            if (answers) {
                scriptStart = answers->Used();
                scriptFailed = answers->Failed();
            }
        }
        if (const int signo = SignalEnd::Received()) {
            trace.Exit("signal", 128 + signo, SignalEnd::Name(signo));
            return 128 + signo;
        }
        if (declined) {
            trace.Exit("close", failure->status);
            return failure->status;
        }
        if (scriptFailed) {
            trace.Exit("script", 3);
            return 3;
        }
        if (!chosen) {
            trace.Exit("close", 1);
            return 1;
        }
        TakeChoice(*chosen, request);
    }
    const std::filesystem::path root = request.discs.front();
    const Disc disc(root, request.files, decoder);
    const std::optional<std::vector<std::string>> resumed = ResumedHistory(request, disc);
    const std::string firstPage = FirstPage(opt, request);
    const std::string pageName = resumed ? resumed->front() : firstPage;
    if (!resumed)
        HintMissingDefaultPage(disc, request);
    // The factor is the page view's alone: the application, its dialogs,
    // message boxes and file prompts stay as the desktop makes them.
    QApplication qapp(argc, argv);
    // The desktop's fonts are looked up on a thread of their own while the
    // frame and the first page are made, rather than when the first text
    // panel is laid out (the database is shared by all threads; done before
    // the application goes).
    const std::jthread fonts([] { (void)QFontDatabase::families(); });
    QSize pixels;
    if (QScreen* monitor = ChosenMonitor(opt.monitor, false))
        pixels = (QSizeF(monitor->geometry().size()) * monitor->devicePixelRatio()).toSize();
    const double factor = ChooseFactor(opt, disc, pageName, pixels);
    StartAccessibilityWithoutAutolaunch();
    CQuillmarkApp app(opt, disc, trace, Placement(opt, disc, pageName, factor, pixels));
    app.SetUnattended(!opt.script && UnseenPlatform());
    if (opt.verbose) {
        // In the words the check gives the same problem.
        trace.EchoProblems(stderr, [&](ProblemWhat what, std::string_view file, ProblemReason reason,
                                       std::string_view detail, std::string_view role) {
            const auto& page = app.Session().CurrentPath();
            const std::filesystem::path folder = page ? page->parent_path() : disc.Root();
            return PlayProblemText(disc, folder, what, file, reason, detail, role);
        });
    }
    const SignalEnd endBySignal([&app](int signo) { app.Exit("signal", 128 + signo, SignalEnd::Name(signo)); });
    if (resumed)
        app.SeedHistory(std::vector<std::string>(resumed->begin() + 1, resumed->end()));
    std::unique_ptr<ScriptRunner> runner;
    if (opt.script)
        runner = std::make_unique<ScriptRunner>(script.commands, *opt.script, app, scriptStart);
    int status = 0;
    if (!app.InitInstance(pageName, firstPage))
        status = 1;
    else if (app.Ending())  // ended before the event loop ran
        status = app.ExitStatus();
    else
        status = QApplication::exec();
    if (runner && runner->Failed())
        status = 3;
    if (app.Started()) {
        // Known again next time: in the start window, and where to resume.
        PlayedDisc played;
        played.key = DiscKey(root, disc.Files());
        played.path = root;
        played.name = DiscName(root, disc.Files());
        played.lastPlayed = QDateTime::currentDateTimeUtc();
        const auto& names = app.History().Names();
        played.history.assign(names.begin(), names.end());
        RememberPlayedDisc(played);
    }
    return status;
}

// The disc a check or a report is about: PATH, else --disc, else the disc
// found as playing finds it (the program's folder, the current folder, the
// one disc mounted); a disc folder, its Data folder, a page or a disc image
// (opened as the player opens it, so that the check reads what the player
// would). nullopt with the reason when it is none.
std::optional<DiscLocation> CheckedDisc(const Options& opt, const char* argv0, std::string& error)
{
    auto folderDisc = [](const std::filesystem::path& folder) {
        return DiscLocation{folder, std::nullopt, FolderFiles()};
    };
    std::filesystem::path folder;
    if (opt.page || opt.disc) {
        folder = opt.page ? std::filesystem::path(*opt.page) : std::filesystem::path(*opt.disc);
    } else {
        const std::vector<std::filesystem::path> roots = MountRootsHere();
        std::error_code ec;
        const std::vector<std::filesystem::path> found =
            DefaultDiscs(ProgramFolder(argv0), std::filesystem::current_path(ec), roots);
        if (found.empty()) {
            error = NoDiscMessage(roots);
            return std::nullopt;
        }
        if (found.size() > 1) {
            std::string list;
            for (const auto& d : found)
                list += (list.empty() ? "" : ", ") + d.string();
            error = "several discs are mounted (" + list + "): name one";
            return std::nullopt;
        }
        return folderDisc(found.front());
    }
    std::error_code ec;
    if (IsDiscImage(folder)) {
        const LocateResult located = LocateDiscPath(folder);
        if (!located.disc) {
            error = located.error;
            return std::nullopt;
        }
        return located.disc;
    }
    // A Data folder or a page stands for its disc here too.
    if (!DataFolderOf(folder)) {
        // A folder without Data is checked as it is: the check says so.
        const LocateResult located = LocateDiscPath(folder);
        if (located.disc)
            folder = located.disc->root;
        else if (!std::filesystem::is_directory(folder, ec)) {
            error = located.error;
            return std::nullopt;
        }
    }
    if (!std::filesystem::is_directory(folder, ec)) {
        error = folder.string() + " is not a folder";
        return std::nullopt;
    }
    return folderDisc(folder);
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
    void Show(std::size_t done, std::size_t known, const char* what, const char* unit = "pages")
    {
        if (!m_tty)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_start < std::chrono::seconds(1) || now - m_last < std::chrono::milliseconds(100))
            return;
        m_last = now;
        m_shown = true;
        std::fprintf(stderr, "\r\x1b[K%s: %zu of %zu %s", what, done, known, unit);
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
        std::fprintf(stderr, "quillmark: cannot make the catalogue: %s\n", result.error.c_str());
        return 1;
    }
    std::string error;
    if (!WriteReport(result, disc, outDir, error)) {
        std::fprintf(stderr, "quillmark: cannot write the catalogue: %s\n", error.c_str());
        return 1;
    }
    std::printf("catalogue written to %s\n", (std::filesystem::path(outDir) / "index.html").c_str());
    return 0;
}

int ExportWeb(int argc, char** argv, const Disc& disc, const std::string& outDir)
{
    // Pictures are encoded by Qt's PNG writer and text panels laid out by
    // their own controls, offscreen: no display needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    CheckResult result;
    ProgressLine progress;
    result = RunCheck(disc, progress, "checking");
    if (!result.readable) {
        std::fprintf(stderr, "quillmark: %s", CheckText(result, false).c_str());
        return 1;
    }
    WebExportOptions options;
    options.progress = [&](std::size_t done, std::size_t total) { progress.Show(done, total, "writing", "parts"); };
    const WebExportResult written = WriteWebSite(result, disc, outDir, options);
    if (!written.written) {
        std::fprintf(stderr, "quillmark: %s\n", written.error.c_str());
        return 1;
    }
    // The site plays what can be played; what the check finds broken is
    // told as the check tells it.
    const int status = CheckExitStatus(result);
    if (status == 4)
        std::fprintf(stderr, "%s", CheckText(result, false).c_str());
    return status;
}

}  // namespace

int RunQuillmark(int argc, char** argv)
{
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    ParsedCommandLine parsed = ParseCommandLine(args);
    if (!parsed.error.empty()) {
        // --check --json answers in JSON, whatever goes wrong.
        if (parsed.options.check && parsed.options.json) {
            std::fputs(CheckJsonUnusable(parsed.error).c_str(), stdout);
            return 2;
        }
        return UsageError(parsed.error);
    }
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
    if (opt.check || opt.report || opt.exportWeb) {
        std::string error;
        const std::optional<DiscLocation> located = CheckedDisc(opt, argv[0], error);
        if (!located) {
            if (opt.check && opt.json)
                std::fputs(CheckJsonUnusable(error).c_str(), stdout);
            else
                std::fprintf(stderr, "quillmark: cannot %s: %s\n",
                             opt.check    ? "check the disc"
                             : opt.report ? "make the catalogue"
                                          : "export the disc",
                             error.c_str());
            return 1;
        }
        const Disc disc(located->root, located->files, *decoder);
        if (opt.exportWeb)
            return ExportWeb(argc, argv, disc, *opt.exportWeb);
        return opt.check ? Check(disc, opt.json) : Report(argc, argv, disc, *opt.report);
    }
    DiscRequest request;
    const std::optional<Failure> failure = RequestedDisc(opt, argv[0], request);

    if (opt.inspect) {
        if (failure) {
            TellOnStandardError(*failure);
            return failure->status;
        }
        if (request.discs.size() > 1)
            return NoChoiceWithoutWindow(request.discs);
        const Disc disc(request.discs.front(), request.files, *decoder);
        HintMissingDefaultPage(disc, request);
        return Inspect(disc, FirstPage(opt, request));
    }
    // Nothing named and nothing found: the start window, where someone
    // can see it. A path that is no disc, from the desktop: a box that
    // offers it. Otherwise the failure's line ends the program.
    if (failure) {
        const bool startWindow = failure->noDisc && DisplayAtHand();
        const bool offered = failure->notDisc && StartedFromDesktop(opt.script.has_value());
        if (!startWindow && !offered)
            return EndWithFailure(argc, argv, opt, *failure);
        if (offered)
            TellOnStandardError(*failure);
    }
    // Several discs, and nobody to see the start window or a script to
    // answer it: say so, as --inspect does, rather than wait for ever.
    if (!failure && request.discs.size() > 1 && !opt.script && UnseenPlatform())
        return NoChoiceWithoutWindow(request.discs);
    request.resume = opt.resume;

    ParsedScript script;
    if (opt.script)
        if (std::optional<int> status = LoadScript(*opt.script, script))
            return *status;
    std::FILE* traceFile = nullptr;
    if (opt.trace) {
        traceFile = *opt.trace == "-" ? stderr : std::fopen(opt.trace->c_str(), "w");
        if (!traceFile) {
            Failure f;
            f.status = 2;
            f.message = "cannot write the trace " + *opt.trace + ": " + std::strerror(errno);
            return EndWithFailure(argc, argv, opt, f);
        }
    }
    Trace trace(traceFile);
    if (opt.verbose)
        trace.EchoProblems(stderr);
    const int status = Play(argc, argv, opt, request, failure, *decoder, script, trace);
    if (traceFile && traceFile != stderr)
        std::fclose(traceFile);
    return status;
}

}  // namespace qm
