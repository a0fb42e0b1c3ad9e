#include "core/cmdline.h"

namespace qm {

namespace {

// "WxH" with each side 1..16384.
std::optional<std::pair<int, int>> ParseSize(const std::string& v)
{
    auto x = v.find_first_of("xX");
    if (x == std::string::npos || x == 0 || x + 1 >= v.size())
        return std::nullopt;
    auto number = [](const std::string& s) -> std::optional<int> {
        if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        int n = std::stoi(s);
        if (n < 1 || n > 16384)
            return std::nullopt;
        return n;
    };
    auto w = number(v.substr(0, x));
    auto h = number(v.substr(x + 1));
    if (!w || !h)
        return std::nullopt;
    return std::make_pair(*w, *h);
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    ParsedCommandLine r;
    Options& o = r.options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            if (o.page) {
                r.error = "only one page may be named (got \"" + *o.page + "\" and \"" + arg + "\")";
                return r;
            }
            o.page = arg;
            continue;
        }
        std::optional<std::string> inlineValue;
        if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        auto value = [&](std::string& out) {
            if (inlineValue) {
                out = *inlineValue;
            } else if (i + 1 < args.size()) {
                out = args[++i];
            } else {
                r.error = arg + " needs a value";
                return false;
            }
            if (out.empty()) {
                r.error = arg + " needs a non-empty value";
                return false;
            }
            return true;
        };
        auto flag = [&](bool& out) {
            if (inlineValue) {
                r.error = arg + " takes no value";
                return false;
            }
            out = true;
            return true;
        };
        bool ok = true;
        if (arg == "--inspect") {
            ok = flag(o.inspect);
        } else if (arg == "--help" || arg == "-h") {
            ok = flag(o.help);
        } else if (arg == "--version") {
            ok = flag(o.version);
        } else if (arg == "--disc") {
            std::string v;
            ok = value(v);
            o.disc = v;
        } else if (arg == "--codepage") {
            ok = value(o.codepage);
        } else if (arg == "--screen") {
            std::string v;
            ok = value(v);
            if (ok) {
                o.screen = ParseSize(v);
                if (!o.screen) {
                    r.error = "--screen wants WIDTHxHEIGHT, such as 800x600 (got \"" + v + "\")";
                    return r;
                }
            }
        } else if (arg == "--windowed") {
            ok = flag(o.windowed);
        } else if (arg == "--trace") {
            std::string v;
            ok = value(v);
            o.trace = v;
        } else if (arg == "--script") {
            std::string v;
            ok = value(v);
            o.script = v;
        } else if (arg == "--check") {
            ok = flag(o.check);
        } else if (arg == "--json") {
            ok = flag(o.json);
        } else if (arg == "--report") {
            std::string v;
            ok = value(v);
            o.report = v;
        } else if (arg == "--scale") {
            std::string v;
            ok = value(v);
            if (ok) {
                const auto scale = ParseScaleOption(v);
                if (!scale) {
                    r.error = "--scale wants auto, none, fit or a whole factor 1 to 16 (got \"" + v + "\")";
                    return r;
                }
                o.scale = *scale;
            }
        } else if (arg == "--monitor") {
            std::string v;
            ok = value(v);
            if (ok) {
                if (v.size() > 2 || v.find_first_not_of("0123456789") != std::string::npos) {
                    r.error = "--monitor wants a monitor number, 0 the primary (got \"" + v + "\")";
                    return r;
                }
                o.monitor = std::stoi(v);
            }
        } else if (arg == "--kiosk") {
            ok = flag(o.kiosk);
        } else if (arg == "--idle-reset") {
            std::string v;
            ok = value(v);
            if (ok) {
                if (v.size() > 6 || v.find_first_not_of("0123456789") != std::string::npos || std::stoi(v) < 1) {
                    r.error = "--idle-reset wants a number of seconds, 1 or more (got \"" + v + "\")";
                    return r;
                }
                o.idleReset = std::stoi(v);
            }
        } else {
            r.error = "unknown option " + arg;
            return r;
        }
        if (!ok)
            return r;
    }
    if (o.json && !o.check)
        r.error = "--json goes with --check";
    else if (o.check && o.report)
        r.error = "--check and --report are separate runs";
    else if ((o.check || o.report) && (o.inspect || o.script))
        r.error = std::string(o.check ? "--check" : "--report") + " does not play the disc: no --inspect or --script";
    return r;
}

std::string UsageText()
{
    return "Usage: quillmark [OPTIONS] [PAGE]\n"
           "Plays a disc of linked multimedia pages, starting at PAGE (default.qmk when\n"
           "absent), a page name in the disc's Data folder.\n"
           "\n"
           "Options:\n"
           "  --disc DIR        the disc folder, the one holding Data (default: the folder\n"
           "                    of the quillmark program)\n"
           "  --codepage NAME   code page of the disc's text and names (default windows-1252;\n"
           "                    for example Shift_JIS for discs made on Japanese systems)\n"
           "  --inspect         print the page as the player reads it, as JSON, and exit\n"
           "  --check [--json] [PATH]\n"
           "                    check the disc at PATH (default: --disc or the program's\n"
           "                    folder) for missing files, broken targets and files the\n"
           "                    player refuses; status 0 none, 4 errors found, 1 unreadable\n"
           "  --report DIR [PATH]\n"
           "                    write a browsable HTML catalogue of the disc into DIR\n"
           "  --screen WxH      play in a frame of this size instead of the screen's\n"
           "  --windowed        a normal window instead of the full-screen frame\n"
           "  --scale MODE      auto (default: the largest whole factor at which the first\n"
           "                    page fits the screen), none, fit (fill the screen, smooth)\n"
           "                    or a whole factor N\n"
           "  --monitor N       play on monitor N (0, the default, is the primary)\n"
           "  --kiosk           no quitting, full-screen switch, snapshots or file prompt\n"
           "                    from the keyboard; the pointer hides when still\n"
           "  --idle-reset S    after S seconds without input, start again at the first page\n"
           "  --trace FILE      write what happens, one JSON object a line (- for stderr)\n"
           "  --script FILE     drive the player from a script of commands\n"
           "  --help            print this help and exit\n"
           "  --version         print the version and exit\n";
}

}  // namespace qm
