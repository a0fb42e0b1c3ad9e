// The player's command line.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/scale.h"

namespace qm {

struct Options {
    bool inspect = false;
    bool verbose = false;  // -v: each problem of the disc on standard error
    bool help = false;
    bool version = false;
    std::optional<std::string> disc;  // --disc DIR
    std::string codepage = "windows-1252";
    std::optional<std::string> page;  // the first page; default.qmk when absent
    std::optional<std::pair<int, int>> screen;  // --screen WxH
    bool windowed = false;
    bool resume = false;                // --resume: the page and history the disc was left at
    std::optional<std::string> trace;   // --trace FILE, "-" for standard error
    std::optional<std::string> script;  // --script FILE
    bool check = false;                 // --check: the positional argument is the disc, not a page
    bool json = false;                  // --json, with --check
    std::optional<std::string> report;  // --report DIR
    std::optional<std::string> exportWeb;  // --export-web DIR
    ScaleOption scale;                  // --scale auto|none|fit|N
    int monitor = 0;                    // --monitor N, 0 the primary
    bool kiosk = false;                 // --kiosk: no way out or around by keyboard
    int idleReset = 0;                  // --idle-reset SECONDS, 0 never
};

struct ParsedCommandLine {
    Options options;
    std::string error;  // non-empty: a usage error
};

// Parses the arguments after the program name. "--opt=value" and
// "--opt value" are both accepted; "--" ends the options. Each option is
// declared once, in one table that --help and the manual page are made
// from too.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);
// Every option's name and short alias, in the table's order.
std::vector<std::string> OptionNames();

// The help, kept as data so that --help and the manual page are made from
// one source and never disagree.
struct HelpItem {
    std::string term;  // "--disc PATH", "Ctrl+N", "2", "QUILLMARK_SEARCH_ROOT"
    std::string text;
};
struct HelpSection {
    const char* title;  // "Options", "Keys", "Exit status", "Environment"
    std::vector<HelpItem> items;
    bool manualOnly = false;  // in the manual page, not in --help
};
struct Help {
    const char* synopsis;
    const char* description;
    std::vector<HelpSection> sections;
};
const Help& HelpContents();

// Text of --help.
std::string UsageText();
// The manual page quillmark(1), in roff.
std::string ManPage();
// What follows a usage error's one line.
inline constexpr const char* kTryHelp = "Try 'quillmark --help' for more information.";

}  // namespace qm
