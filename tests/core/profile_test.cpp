#include "core/profile.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace qm {
namespace {

TEST(Profile, SectionAndKeyNamesIgnoreCaseAndBlanks)
{
    ProfileFile f = ProfileFile::Parse("[ General ]\n  Wave  =  theme.wav  \nLOOP=0\n");
    EXPECT_EQ(f.GetString("general", "wave"), "theme.wav");
    EXPECT_EQ(f.GetString("GENERAL", "Wave"), "theme.wav");
    EXPECT_EQ(f.GetInt("General", "loop", 1), 0);
    EXPECT_TRUE(f.HasSection("gEnErAl"));
}

TEST(Profile, ValueForms)
{
    struct Case {
        const char* line;
        const char* expected;
    } cases[] = {
        {"k=plain", "plain"},
        {"k=\"quoted\"", "quoted"},
        {"k='single'", "single"},
        {"k=\"  keeps inner blanks  \"", "  keeps inner blanks  "},
        {"k=\"mismatched'", "\"mismatched'"},
        {"k=\"", "\""},
        {"k=\"\"", ""},
        {"k=\"only one pair\"\"", "only one pair\""},
        {"k=a=b", "a=b"},
        {"k=", ""},
        {"k=\tTabbed\t", "Tabbed"},
    };
    for (const Case& c : cases) {
        ProfileFile f = ProfileFile::Parse(std::string("[s]\n") + c.line + "\n");
        EXPECT_EQ(f.GetString("s", "k", "DEFAULT"), c.expected) << c.line;
    }
}

TEST(Profile, LongValuesAreCutTo259)
{
    std::string longValue(300, 'x');
    ProfileFile f = ProfileFile::Parse("[s]\nk=" + longValue + "\nq=\"" + longValue + "\"\n");
    EXPECT_EQ(f.GetString("s", "k"), std::string(259, 'x'));
    EXPECT_EQ(f.GetString("s", "q"), std::string(259, 'x'));
}

TEST(Profile, LineEndingsCommentsAndStrayLines)
{
    ProfileFile f = ProfileFile::Parse(
        "orphan=before any section\r\n"
        "[s]\r\n"
        "; k=commented out\r\n"
        "  ;also=a comment\r\n"
        "no equals sign here\r\n"
        "=no key\r\n"
        "a=1\r\n"
        "\r\n"
        "[t]\n"
        "b=2\n"
        "c=last line without newline");
    EXPECT_EQ(f.GetString("s", "k", "D"), "D");
    EXPECT_EQ(f.GetString("s", "also", "D"), "D");
    EXPECT_EQ(f.GetString("s", "no equals sign here", "D"), "D");
    EXPECT_EQ(f.GetString("s", "", "D"), "D");
    EXPECT_EQ(f.GetString("", "orphan", "D"), "D");
    EXPECT_EQ(f.GetString("s", "a"), "1");
    EXPECT_EQ(f.GetString("t", "b"), "2");
    EXPECT_EQ(f.GetString("t", "c"), "last line without newline");
}

TEST(Profile, EveryKindOfLineEndReadsAlike)
{
    // CR LF (Windows), LF (Unix), CR alone (a Mac of the period), a mix of
    // them, and CR LF converted once or twice more: the same answers, in
    // section headers, names, plain and quoted values. Where each line end is
    // one, the lines skipped have the same numbers too.
    struct Ending {
        const char* name;
        std::vector<std::string> ends;  // taken in turn, line after line
        bool oneLineEachEnd;
    } const endings[] = {
        {"CR LF", {"\r\n"}, true},
        {"LF", {"\n"}, true},
        {"CR", {"\r"}, true},
        {"mixed", {"\n", "\r", "\r\n", "\r\r\n"}, true},
        {"CR CR LF", {"\r\r\n"}, true},
        {"CR CR CR LF", {"\r\r\r\n"}, false},
        {"CR blank CR LF", {"\r \r\n"}, false},
    };
    const char* const lines[] = {
        "[B]", "Background=bg.bmp", "Quoted=\"q v\"", " Spaced \t= value ", "no equals sign",
        "Empty=", "[ C ]", "Last=end",
    };
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } const cases[] = {
        {"B", "Background", "bg.bmp"},
        {"b", "background", "bg.bmp"},
        {"B", "Quoted", "q v"},
        {"B", "Spaced", "value"},
        {"B", "Empty", ""},
        {"B", "no equals sign", "DEFAULT"},
        {"C", "Last", "end"},
    };
    for (const Ending& e : endings) {
        std::string text;
        std::size_t n = 0;
        for (const char* line : lines)
            text += std::string(line) + e.ends[n++ % e.ends.size()];
        std::vector<IgnoredLine> ignored;
        ProfileFile f = ProfileFile::Parse(text, &ignored);
        for (const Case& c : cases)
            EXPECT_EQ(f.GetString(c.section, c.key, "DEFAULT"), c.expected)
                << e.name << ", [" << c.section << "] " << c.key;
        EXPECT_EQ(f.GetInt("B", "Empty", -1), -1) << e.name;
        EXPECT_EQ(f.SectionNames(), (std::vector<std::string>{"B", "C"})) << e.name;
        ASSERT_EQ(ignored.size(), 1u) << e.name;
        EXPECT_EQ(ignored[0].text, "no equals sign") << e.name;
        if (e.oneLineEachEnd) {
            EXPECT_EQ(ignored[0].number, 5) << e.name;
        }
    }
}

TEST(Profile, ALoneCarriageReturnEndsALine)
{
    // Inside what would be one line under LF alone: "[s]\rk=v" is a header
    // and a key; the text after a CR in a value is a line of its own.
    std::vector<IgnoredLine> ignored;
    ProfileFile f = ProfileFile::Parse("[s]\rk=v\nj=1\r\rinner=a\rb\r", &ignored);
    EXPECT_TRUE(f.HasSection("s"));
    EXPECT_EQ(f.GetString("s", "k", "D"), "v");
    EXPECT_EQ(f.GetInt("s", "j", -1), 1);
    EXPECT_EQ(f.GetString("s", "inner"), "a");
    ASSERT_EQ(ignored.size(), 1u);
    EXPECT_EQ(ignored[0].number, 6);  // the empty line between the two CRs counts
    EXPECT_EQ(ignored[0].text, "b");
}

TEST(Profile, CtrlZIsABlank)
{
    // DOS editors ended their files with Ctrl+Z; the platform reader takes it
    // for a blank.
    ProfileFile f = ProfileFile::Parse("[s]\r\nk=a.wav\r\nj=2\x1a");
    EXPECT_EQ(f.GetString("s", "k"), "a.wav");
    EXPECT_EQ(f.GetString("s", "j"), "2");
}

TEST(Profile, RepeatsUseTheFirstSectionAndTheFirstKey)
{
    ProfileFile f = ProfileFile::Parse("[s]\nk=first\nk=second\n[S]\nk=third\nonly=in second\n");
    EXPECT_EQ(f.GetString("s", "k"), "first");
    EXPECT_EQ(f.GetString("s", "only", "D"), "D");
}

TEST(Profile, MissingFileSectionOrKeyGivesTheDefault)
{
    ProfileFile absent;
    EXPECT_EQ(absent.GetString("General", "Wave", "dflt"), "dflt");
    EXPECT_EQ(absent.GetInt("General", "Loop", 1), 1);
    ProfileFile f = ProfileFile::Parse("[General]\nWave=a.wav\n");
    EXPECT_EQ(f.GetString("Other", "Wave", "dflt"), "dflt");
    EXPECT_EQ(f.GetInt("General", "AutoClose", -1), -1);
}

TEST(Profile, SectionNamesWithBracketsAndByteOrderMark)
{
    ProfileFile f = ProfileFile::Parse("\xEF\xBB\xBF[a]b]\nk=1\n[unclosed\nk=2\n");
    EXPECT_EQ(f.GetString("a", "k"), "1");
    EXPECT_EQ(f.GetString("unclosed", "k"), "2");
}

TEST(Profile, NulEndsTheLineText)
{
    ProfileFile f = ProfileFile::Parse(std::string("[s]\nk=ab\0cd\nj=2\n", 16));
    EXPECT_EQ(f.GetString("s", "k"), "ab");
    EXPECT_EQ(f.GetString("s", "j"), "2");
}

TEST(Profile, HighBytesAreKeptAsBytes)
{
    ProfileFile f = ProfileFile::Parse("[s]\nk=caf\xE9.bmp\n");
    EXPECT_EQ(f.GetString("s", "k"), "caf\xE9.bmp");
}

TEST(ProfileInt, ConvertsAsThePlatformDid)
{
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"12", 12},
        {"-7", -7},
        {"+3", 3},
        {"0", 0},
        {"007", 7},
        {"12abc", 12},
        {"480 pixels", 480},
        {"abc", 0},
        {"-", 0},
        {"- 5", 0},
        {"0x10", 0},
        {"1e3", 1},
        {"3.9", 3},
        {"2147483647", INT_MAX},
        // Wider numbers wrap modulo 2^32.
        {"2147483648", INT_MIN},
        {"4294967295", -1},
        {"4294967297", 1},
        {"-2147483649", INT_MAX},
        {"99999999999", static_cast<int>(99999999999ULL & 0xFFFFFFFFu)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadProfileInt(c.text), c.expected) << c.text;
}

TEST(ProfileInt, EmptyOrQuotedValues)
{
    ProfileFile f = ProfileFile::Parse("[s]\nempty=\nquotedEmpty=\"\"\nquoted=\"42\"\nword=none\n");
    EXPECT_EQ(f.GetInt("s", "empty", -1), -1);
    EXPECT_EQ(f.GetInt("s", "quotedEmpty", -1), -1);
    EXPECT_EQ(f.GetInt("s", "quoted", -1), 42);
    EXPECT_EQ(f.GetInt("s", "word", -1), 0);
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

TEST(Profile, ListsTheLinesItSkips)
{
    const std::string text =
        "early=1\r\n"      // 1: before any section
        "; a comment\r\n"  // 2: meant to be skipped, not reported
        "\r\n"             // 3
        "[General]\r\n"    // 4
        "Wave=a.wav\r\n"   // 5
        "no equals\r\n"    // 6
        "  =value\r\n"     // 7: no key
        "[Other\r\n"       // 8: a section all the same
        "X=1\r\n";         // 9
    std::vector<IgnoredLine> ignored;
    const ProfileFile f = ProfileFile::Parse(text, &ignored);
    ASSERT_EQ(ignored.size(), 3u);
    const std::pair<int, std::string> want[] = {{1, "early=1"}, {6, "no equals"}, {7, "=value"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ignored[i].number, want[i].first);
        EXPECT_EQ(ignored[i].text, want[i].second);
    }
    EXPECT_STREQ(ignored[0].why, "outside any section");
    // Listing changes nothing of what is read.
    EXPECT_EQ(f.GetString("General", "Wave"), "a.wav");
    EXPECT_EQ(f.GetInt("Other", "X", 0), 1);
    EXPECT_EQ(f.SectionNames(), (std::vector<std::string>{"General", "Other"}));
}

}  // namespace
}  // namespace qm
