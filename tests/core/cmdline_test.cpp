#include "core/cmdline.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qm {
namespace {

TEST(CommandLine, AcceptedForms)
{
    auto p = ParseCommandLine({"--disc", "/media/cd", "--codepage=Shift_JIS", "--inspect", "menu\\intro.qmk"});
    ASSERT_EQ(p.error, "");
    EXPECT_TRUE(p.options.inspect);
    EXPECT_EQ(p.options.disc, "/media/cd");
    EXPECT_EQ(p.options.codepage, "Shift_JIS");
    EXPECT_EQ(p.options.page, "menu\\intro.qmk");

    auto none = ParseCommandLine({});
    EXPECT_EQ(none.error, "");
    EXPECT_EQ(none.options.page, std::nullopt);
    EXPECT_EQ(none.options.codepage, "windows-1252");

    auto player = ParseCommandLine({"--screen", "801x600", "--windowed", "--trace=-", "--script", "s.txt"});
    ASSERT_EQ(player.error, "");
    EXPECT_EQ(player.options.screen, std::make_pair(801, 600));
    EXPECT_TRUE(player.options.windowed);
    EXPECT_EQ(player.options.trace, "-");
    EXPECT_EQ(player.options.script, "s.txt");

    auto check = ParseCommandLine({"--check", "--json", "/media/cd"});
    ASSERT_EQ(check.error, "");
    EXPECT_TRUE(check.options.check && check.options.json);
    EXPECT_EQ(check.options.page, "/media/cd");  // the disc, for a check
    auto report = ParseCommandLine({"--report=out", "/media/cd"});
    ASSERT_EQ(report.error, "");
    EXPECT_EQ(report.options.report, "out");
    auto web = ParseCommandLine({"--export-web", "site", "/media/cd"});
    ASSERT_EQ(web.error, "");
    EXPECT_EQ(web.options.exportWeb, "site");
    EXPECT_EQ(web.options.page, "/media/cd");

    auto scaled = ParseCommandLine({"--scale", "3", "--monitor=1", "--kiosk", "--idle-reset", "90"});
    ASSERT_EQ(scaled.error, "");
    EXPECT_EQ(scaled.options.scale.mode, ScaleOption::Mode::Whole);
    EXPECT_EQ(scaled.options.scale.factor, 3);
    EXPECT_EQ(scaled.options.monitor, 1);
    EXPECT_TRUE(scaled.options.kiosk);
    EXPECT_EQ(scaled.options.idleReset, 90);
    EXPECT_EQ(none.options.scale.mode, ScaleOption::Mode::Auto);
    for (const char* v : {"-v", "--verbose"}) {
        auto verbose = ParseCommandLine({v});
        EXPECT_EQ(verbose.error, "");
        EXPECT_TRUE(verbose.options.verbose) << v;
    }
    EXPECT_TRUE(ParseCommandLine({"-h"}).options.help);

    auto dashed = ParseCommandLine({"--", "--odd-name.qmk"});
    EXPECT_EQ(dashed.options.page, "--odd-name.qmk");
}

TEST(CommandLine, UsageErrors)
{
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"--disc"},
        {"--disc="},
        {"--inspect=yes"},
        {"a.qmk", "b.qmk"},
        {"-x"},
        {"--screen", "800"},
        {"--screen", "0x600"},
        {"--screen", "800x-6"},
        {"--screen", "99999x600"},
        {"--screen", "800x600x3"},
        {"--windowed=1"},
        {"--trace"},
        {"--json"},
        {"--check", "--report", "out"},
        {"--check", "--inspect"},
        {"--report", "out", "--script", "s.txt"},
        {"--report"},
        {"--export-web"},
        {"--export-web", "site", "--check"},
        {"--export-web", "site", "--report", "out"},
        {"--export-web", "site", "--inspect"},
        {"--check=1"},
        {"--scale", "0"},
        {"--scale", "1.5"},
        {"--scale", "17"},
        {"--scale", "big"},
        {"--monitor", "-1"},
        {"--monitor", "one"},
        {"--kiosk=1"},
        {"--idle-reset", "0"},
        {"--idle-reset", "-5"},
        {"--idle-reset", "soon"},
        {"--verbose=1"},
    };
    for (const auto& args : bad)
        EXPECT_NE(ParseCommandLine(args).error, "") << args[0];
}

// --help and the manual page come from one source: every option the
// parser takes is in both, and the manual page is well-formed roff.
TEST(CommandLine, HelpAndManualPageNameEveryOption)
{
    const std::vector<std::string> options = OptionNames();
    for (const char* o : {"--disc", "--check", "--scale", "--idle-reset", "-v", "-h", "--version"})
        EXPECT_NE(std::find(options.begin(), options.end(), o), options.end()) << o;
    const std::string help = UsageText();
    const std::string man = ManPage();
    for (const std::string& o : options) {
        // The parser knows it: it is no unknown option.
        EXPECT_EQ(ParseCommandLine({o, "x"}).error.find("unknown option"), std::string::npos) << o;
        EXPECT_NE(help.find(o), std::string::npos) << o;
        std::string roff;
        for (char c : o)
            roff += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(man.find(roff), std::string::npos) << o;
    }
    for (const char* section : {".SH NAME", ".SH SYNOPSIS", ".SH OPTIONS", ".SH KEYS", ".SH EXIT STATUS",
                                ".SH ENVIRONMENT", ".SH SCRIPT COMMANDS", ".SH FILES", ".SH EXAMPLES",
                                ".SH SEE ALSO"})
        EXPECT_NE(man.find(section), std::string::npos) << section;
    // The manual's own sections stay out of --help.
    EXPECT_EQ(help.find("Examples:"), std::string::npos);
    // No help line runs past the terminal's width.
    std::size_t start = 0;
    while (start < help.size()) {
        const std::size_t end = help.find('\n', start);
        EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
        start = end + 1;
    }
}

}  // namespace
}  // namespace qm
