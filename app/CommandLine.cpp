#include "app/CommandLine.h"

#include <QAccessible>
#include <QApplication>
#include <QScreen>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/Quillmark.h"
#include "app/Script.h"
#include "app/codepage.h"
#include "core/cmdline.h"
#include "core/inspect.h"
#include "core/page.h"
#include "core/script.h"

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

// The script named on the command line, read and parsed; an exit status
// when it cannot be.
std::optional<int> LoadScript(const std::string& file, ParsedScript& script)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return UsageError("cannot read the script " + file);
    std::stringstream text;
    text << in.rdbuf();
    script = ParseScript(text.str());
    if (!script.error.empty()) {
        std::fprintf(stderr, "quillmark: script %s, %s\n", file.c_str(), script.error.c_str());
        return 3;
    }
    return std::nullopt;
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

// Plays the disc until the program ends.
int Play(int argc, char** argv, const Options& opt, const Disc& disc, const std::string& pageName,
         const ParsedScript& script, Trace& trace)
{
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmark"));
    StartAccessibilityWithoutAutolaunch();
    const QSize screen = opt.screen ? QSize(opt.screen->first, opt.screen->second)
                                    : (QGuiApplication::primaryScreen()
                                           ? QGuiApplication::primaryScreen()->geometry().size()
                                           : QSize(1024, 768));
    CQuillmarkApp app(opt, disc, trace, screen);
    std::unique_ptr<ScriptRunner> runner;
    if (opt.script)
        runner = std::make_unique<ScriptRunner>(script.commands, *opt.script, app);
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

}  // namespace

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

    if (opt.inspect)
        return Inspect(disc, pageName);

    ParsedScript script;
    if (opt.script)
        if (std::optional<int> status = LoadScript(*opt.script, script))
            return *status;
    std::FILE* traceFile = nullptr;
    if (opt.trace) {
        traceFile = *opt.trace == "-" ? stderr : std::fopen(opt.trace->c_str(), "w");
        if (!traceFile)
            return UsageError("cannot write the trace " + *opt.trace);
    }
    Trace trace(traceFile);
    const int status = Play(argc, argv, opt, disc, pageName, script, trace);
    if (traceFile && traceFile != stderr)
        std::fclose(traceFile);
    return status;
}

}  // namespace qm
