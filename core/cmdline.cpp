#include "core/cmdline.h"

#include <cctype>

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

namespace {

// A whole number of at most `digits` digits within [lo, hi].
std::optional<int> ParseNumber(const std::string& v, std::size_t digits, int lo, int hi)
{
    if (v.empty() || v.size() > digits || v.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int n = std::stoi(v);
    return n >= lo && n <= hi ? std::optional<int>(n) : std::nullopt;
}

using Setter = std::string (*)(Options&, const std::string& value);

// Every option, once: the parser, --help and the manual page read this table.
// A flag has no `arg`; `term` is how the help shows an option whose usage is
// more than its name and argument.
struct OptionSpec {
    const char* name;
    const char* alias;  // "-v", or null
    const char* arg;    // "PATH", or null for a flag
    const char* term;   // null: name and arg
    const char* help;
    Setter set;         // stores the value; the error's words when it is malformed
};

const OptionSpec kOptions[] = {
    {"--disc", nullptr, "PATH", nullptr,
     "the disc: its folder, its Data folder, a .qmk page, an .iso or .nrg image, or a .cue or .toc sheet",
     [](Options& o, const std::string& v) { o.disc = v; return std::string(); }},
    {"--codepage", nullptr, "NAME", nullptr,
     "code page of the disc's text and names (default windows-1252; for example Shift_JIS "
     "for discs made on Japanese systems)",
     [](Options& o, const std::string& v) { o.codepage = v; return std::string(); }},
    {"--inspect", nullptr, nullptr, nullptr, "print the page as the player reads it, as JSON, and exit",
     [](Options& o, const std::string&) { o.inspect = true; return std::string(); }},
    {"--check", nullptr, nullptr, "--check [--json] [PATH]",
     "check the disc at PATH (a folder or a disc image; default: --disc, else the disc found as for playing) for "
     "missing files, broken targets and files the player refuses",
     [](Options& o, const std::string&) { o.check = true; return std::string(); }},
    {"--json", nullptr, nullptr, nullptr, "with --check: the result as one JSON document",
     [](Options& o, const std::string&) { o.json = true; return std::string(); }},
    {"--report", nullptr, "DIR", "--report DIR [PATH]", "write a browsable HTML catalogue of the disc into DIR",
     [](Options& o, const std::string& v) { o.report = v; return std::string(); }},
    {"--export-web", nullptr, "DIR", "--export-web DIR [PATH]",
     "write a static website that plays the disc in a browser into DIR (new or empty)",
     [](Options& o, const std::string& v) { o.exportWeb = v; return std::string(); }},
    {"--screen", nullptr, "WxH", nullptr, "play in a frame of this size instead of the screen's",
     [](Options& o, const std::string& v) {
         o.screen = ParseSize(v);
         return o.screen ? std::string() : "--screen wants WIDTHxHEIGHT, such as 800x600 (got \"" + v + "\")";
     }},
    {"--windowed", nullptr, nullptr, nullptr, "a normal window instead of the full-screen frame",
     [](Options& o, const std::string&) { o.windowed = true; return std::string(); }},
    {"--resume", nullptr, nullptr, nullptr,
     "open the disc on the page it showed when it was last played here, with the history it had",
     [](Options& o, const std::string&) { o.resume = true; return std::string(); }},
    {"--scale", nullptr, "MODE", nullptr,
     "auto (default: the largest whole factor at which the first page fits the screen), none, "
     "fit (fill the screen, smooth) or a whole factor N",
     [](Options& o, const std::string& v) {
         const auto scale = ParseScaleOption(v);
         if (!scale)
             return "--scale wants auto, none, fit or a whole factor 1 to 16 (got \"" + v + "\")";
         o.scale = *scale;
         return std::string();
     }},
    {"--monitor", nullptr, "N", nullptr, "play on monitor N (0, the default, is the primary)",
     [](Options& o, const std::string& v) {
         const auto n = ParseNumber(v, 2, 0, 99);
         if (!n)
             return "--monitor wants a monitor number, 0 the primary (got \"" + v + "\")";
         o.monitor = *n;
         return std::string();
     }},
    {"--kiosk", nullptr, nullptr, nullptr,
     "no quitting, full-screen switch, snapshots or file prompt from the keyboard; the pointer "
     "hides when still",
     [](Options& o, const std::string&) { o.kiosk = true; return std::string(); }},
    {"--idle-reset", nullptr, "S", nullptr, "after S seconds without input, start again at the first page",
     [](Options& o, const std::string& v) {
         const auto n = ParseNumber(v, 6, 1, 999999);
         if (!n)
             return "--idle-reset wants a number of seconds, 1 or more (got \"" + v + "\")";
         o.idleReset = *n;
         return std::string();
     }},
    {"--trace", nullptr, "FILE", nullptr, "write what happens, one JSON object a line (- for standard error)",
     [](Options& o, const std::string& v) { o.trace = v; return std::string(); }},
    {"--script", nullptr, "FILE", nullptr, "drive the player from a script of commands",
     [](Options& o, const std::string& v) { o.script = v; return std::string(); }},
    {"--verbose", "-v", nullptr, nullptr,
     "print each problem of the disc on standard error as it plays (a missing sound, an "
     "unreadable bitmap, a movie that cannot play), with the reason",
     [](Options& o, const std::string&) { o.verbose = true; return std::string(); }},
    {"--help", "-h", nullptr, nullptr, "print this help and exit",
     [](Options& o, const std::string&) { o.help = true; return std::string(); }},
    {"--version", nullptr, nullptr, nullptr, "print the version and exit",
     [](Options& o, const std::string&) { o.version = true; return std::string(); }},
};

const OptionSpec* FindOption(const std::string& arg)
{
    for (const OptionSpec& option : kOptions)
        if (arg == option.name || (option.alias && arg == option.alias))
            return &option;
    return nullptr;
}

// "-v, --verbose", "--disc PATH", or the option's own term.
std::string HelpTerm(const OptionSpec& option)
{
    if (option.term)
        return option.term;
    std::string term = option.alias ? std::string(option.alias) + ", " + option.name : std::string(option.name);
    if (option.arg)
        term += std::string(" ") + option.arg;
    return term;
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
        const OptionSpec* option = FindOption(arg);
        if (!option) {
            r.error = "unknown option " + arg;
            return r;
        }
        std::string value;
        if (!option->arg) {
            if (inlineValue) {
                r.error = arg + " takes no value";
                return r;
            }
        } else if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            r.error = arg + " needs a value";
            return r;
        }
        if (option->arg && value.empty()) {
            r.error = arg + " needs a non-empty value";
            return r;
        }
        if (r.error = option->set(o, value); !r.error.empty())
            return r;
    }
    if (o.json && !o.check)
        r.error = "--json goes with --check";
    else if (int(o.check) + int(o.report.has_value()) + int(o.exportWeb.has_value()) > 1)
        r.error = "--check, --report and --export-web are separate runs";
    else if ((o.check || o.report || o.exportWeb) && (o.inspect || o.script))
        r.error = std::string(o.check ? "--check" : o.report ? "--report" : "--export-web") +
                  " does not play the disc: no --inspect or --script";
    return r;
}

std::vector<std::string> OptionNames()
{
    std::vector<std::string> names;
    for (const OptionSpec& option : kOptions) {
        names.emplace_back(option.name);
        if (option.alias)
            names.emplace_back(option.alias);
    }
    return names;
}

const Help& HelpContents()
{
    static const Help help = [] {
        Help h{
            "quillmark [OPTIONS] [PATH | PAGE]",
            "Plays a disc of linked multimedia pages full screen. PATH is the disc: its folder (the one "
            "holding Data), its Data folder, a .qmk page in Data (which opens first), an ISO 9660 image "
            "(.iso), a Nero image (.nrg), or a CUE sheet (.cue) or cdrdao table of contents (.toc) with its "
            "data file, read in place. PAGE is a page "
            "name in the disc's Data folder (default.qmk when absent). A lone argument is read as a page "
            "of the default disc when that page exists, and as the disc when it names a file or folder "
            "that exists instead; an absolute path, one starting with ./ or ../, or a folder is the "
            "disc. Without a disc named, the disc is the program's folder if it holds Data, else the "
            "current folder if it does, else the disc mounted under /media/$USER or /run/media/$USER. "
            "When several are mounted, or none is found and a display is at hand, the start window "
            "lists the discs mounted now and those played before, and opens a disc folder or image.",
            {},
        };
        HelpSection options{"Options", {}};
        for (const OptionSpec& option : kOptions)
            options.items.push_back({HelpTerm(option), option.help});
        h.sections.push_back(std::move(options));
        h.sections.push_back(
            {"Keys",
             {
                 {"Ctrl+N", "empty the page"},
                 {"Ctrl+O", "open a page: a file prompt whose path is looked up in Data"},
                 {"Ctrl+S, Esc", "nothing (kept from the original program)"},
                 {"Ctrl+Q", "quit"},
                 {"F11, Alt+Enter", "full screen or a window"},
                 {"F12", "save what is on screen as a PNG in the pictures folder"},
                 {"Ctrl+M", "mute or unmute all sound"},
                 {"Tab, Shift+Tab", "move the focus ring among the page's buttons; Enter or Space clicks"},
                 {"arrows, PgUp, PgDn, Home, End", "scroll a page larger than the screen"},
             }});
        h.sections.push_back({"Exit status",
                              {
                                  {"0", "the program ended normally (Exit, AutoClose, the window closed)"},
                                  {"1", "no disc was found, or the first page could not be opened"},
                                  {"2", "a usage error (unknown option, malformed value, a disc path that cannot "
                                        "be used)"},
                                  {"3", "a script error"},
                                  {"4", "--check found errors; --export-web wrote the site, with the errors "
                                        "--check would find"},
                                  {"128+N", "ended by signal N, as its own end would (130 Ctrl+C, 143 kill, "
                                            "129 a hang-up)"},
                              }});
        h.sections.push_back(
            {"Environment",
             {
                 {"QUILLMARK_QUICKTIME=absent", "play as on a machine without a QuickTime player"},
                 {"QUILLMARK_SEARCH_ROOT=DIR", "the browser search walks DIR instead of /"},
                 {"QUILLMARK_MOUNT_ROOTS=DIR[:DIR...]",
                  "look for mounted discs in these folders instead of /media/$USER and /run/media/$USER"},
                 {"QUILLMARK_FRAME_LOG=FILE",
                  "append a line for each movie picture shown: the system time in microseconds and the "
                  "picture's time in the movie (to set against a recording of the sound)"},
                 {"NO_COLOR", "no colour in --check's output"},
                 {"XDG_CONFIG_HOME", "where the settings are kept (default ~/.config)"},
                 {"XDG_CACHE_HOME", "where programs started from disc images are copied (default ~/.cache)"},
                 {"XDG_STATE_HOME", "where the discs played here and their last pages are kept (default "
                                    "~/.local/state)"},
             }});
        h.sections.push_back(
            {"Script commands",
             {
                 {"click SECTION[#N]", "click the N-th (default the first) button whose section is SECTION"},
                 {"click X Y", "press and release the left button at view point X,Y (page pixels)"},
                 {"move X Y", "move the mouse to view point X,Y"},
                 {"key KEYS", "a key sequence in Qt's text form, such as Esc, Ctrl+N, F12, Alt+Return or PgDown"},
                 {"wait MS", "let the program run MS milliseconds"},
                 {"snapshot FILE", "write a PNG of the main window (of the start window while it shows)"},
                 {"dialog ID [TEXT]",
                  "on the open dialog or message box: click control ID (1 OK, 2 Cancel), set the text of edit "
                  "ID, or select entry TEXT of list ID (1000: the discs of the start window, by path)"},
                 {"drop PATH", "drop a file or folder on the start window, as from a file manager"},
                 {"quit", "close the main window as the window system would"},
                 {"# ...", "a comment; each command runs once the previous one has been handled"},
             },
             true});
        h.sections.push_back(
            {"Files",
             {
                 {"~/.config/Local AppWizard-Generated Applications/CD Browser.conf",
                  "the four pages last opened (under $XDG_CONFIG_HOME when set)"},
                 {"~/.config/Velmora/Browser.conf",
                  "the chosen web browser, key BrowserPath: empty, (Default Browser), a program's path or a "
                  "desktop entry's path"},
                 {"~/.config/QtProject.conf",
                  "Qt's own: the file prompts' last folder and history (group FileDialog), shared by every Qt "
                  "program"},
                 {"~/.local/state/quillmark/played.ini",
                  "the discs played here, when, and the page and history each was left at (under "
                  "$XDG_STATE_HOME when set)"},
                 {"~/.cache/quillmark/from-images",
                  "programs a disc image's buttons start, copied out of the image with their folder (at most "
                  "256 MB; the oldest copies go first)"},
                 {"DISC/Data/default.qmk", "the first page of a disc; DISC/Data/commands.ini renames targets"},
             },
             true});
        h.sections.push_back(
            {"Examples",
             {
                 {"quillmark /media/cdrom", "play the disc mounted there, from Data/default.qmk"},
                 {"quillmark ~/discs/museum.iso", "play an ISO 9660 image in place, neither mounted nor extracted"},
                 {"quillmark --disc /media/cdrom 'menu\\intro.qmk'", "start on another page of the disc"},
                 {"quillmark --windowed --scale 2 ~/discs/guide.cue", "a window, each page pixel drawn 2 by 2"},
                 {"quillmark --kiosk --idle-reset 120 /srv/kiosk",
                  "an unattended screen that starts again after two idle minutes"},
                 {"quillmark --check ~/discs/museum.iso", "list what is missing or refused on a disc"},
                 {"quillmark --report catalogue ~/discs/museum.iso", "write the disc's HTML catalogue"},
                 {"quillmark --export-web site ~/discs/museum.iso",
                  "write a website that plays the disc in a browser"},
             },
             true});
        h.sections.push_back({"See also",
                              {
                                  {"xorriso(1)", "makes and lists ISO 9660 images"},
                                  {"xdg-settings(1)", "the desktop's default web browser"},
                              },
                              true});
        return h;
    }();
    return help;
}

namespace {

// `text` wrapped to `width` columns, every line after the first indented.
std::string Wrap(const std::string& text, std::size_t indent, std::size_t width)
{
    std::string out, line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t space = text.find(' ', start);
        if (space == std::string::npos)
            space = text.size();
        const std::string word = text.substr(start, space - start);
        if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
            out += line + "\n" + std::string(indent, ' ');
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = space + 1;
    }
    return out + line;
}

// Roff's special characters in plain text.
std::string Roff(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out = "\\&" + out;
    return out;
}

}  // namespace

std::string UsageText()
{
    const Help& help = HelpContents();
    std::string out = std::string("Usage: ") + help.synopsis + "\n" + Wrap(help.description, 0, 79) + "\n";
    for (const HelpSection& section : help.sections) {
        if (section.manualOnly)
            continue;
        out += std::string("\n") + section.title + ":\n";
        for (const HelpItem& item : section.items) {
            std::string term = std::string("  ") + item.term;
            if (term.size() > 25)
                out += term + "\n" + std::string(26, ' ');
            else
                out += term + std::string(26 - term.size(), ' ');
            out += Wrap(item.text, 26, 79) + "\n";
        }
    }
    return out;
}

std::string ManPage()
{
    const Help& help = HelpContents();
    std::string out = std::string(".TH QUILLMARK 1 \"\" \"quillmark ") + QM_VERSION +
                      "\" \"User Commands\"\n"
                      // Names of files and options are never broken with a hyphen.
                      ".nh\n"
                      ".SH NAME\nquillmark \\- plays discs of linked multimedia pages\n"
                      ".SH SYNOPSIS\n.B quillmark\n" +
                      Roff(std::string(help.synopsis).substr(std::string("quillmark ").size())) +
                      "\n.SH DESCRIPTION\n" + Roff(help.description) + "\n";
    for (const HelpSection& section : help.sections) {
        std::string title = section.title;
        for (char& c : title)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        out += ".SH " + title + "\n";
        for (const HelpItem& item : section.items)
            out += ".TP\n.B " + Roff(item.term) + "\n" + Roff(item.text) + "\n";
    }
    return out;
}

}  // namespace qm
