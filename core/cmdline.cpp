#include "core/cmdline.h"

namespace qm {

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
        } else {
            r.error = "unknown option " + arg;
            return r;
        }
        if (!ok)
            return r;
    }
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
           "  --help            print this help and exit\n"
           "  --version         print the version and exit\n";
}

}  // namespace qm
