#include "core/check.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "bmp_builder.h"
#include "temp_tree.h"

namespace qm {
namespace {

using test::TempTree;

std::string GoodBmp() { return test::MakeGradientBmp(4, 3, 24); }

// Answers as the media layer would: files whose name says "bad" fail.
class FakeProbe : public MediaProbe {
public:
    std::optional<std::string> CheckSound(const DiscFiles&, const std::filesystem::path& file) override
    {
        sounds.push_back(file.filename().string());
        if (file.filename().string().find("bad") != std::string::npos)
            return "not a sound";
        return std::nullopt;
    }
    std::vector<MovieInfo> ProbeMovies(const DiscFiles&, const std::vector<std::filesystem::path>& files) override
    {
        ++calls;
        std::vector<MovieInfo> out;
        for (const auto& f : files) {
            MovieInfo m;
            m.playable = f.filename().string().find("bad") == std::string::npos;
            if (!m.playable)
                m.detail = "missing Cinepak decoder";
            out.push_back(m);
        }
        return out;
    }
    std::vector<std::string> sounds;
    int calls = 0;
};

struct Found {
    std::string page, section, kind, file, suggestion;
};

std::vector<Found> Problems(const CheckResult& r)
{
    std::vector<Found> out;
    for (const CheckProblem& p : r.problems)
        out.push_back({p.page, p.section, CheckKindName(p.kind), p.file, p.suggestion});
    return out;
}

bool Has(const std::vector<Found>& all, const Found& want)
{
    return std::any_of(all.begin(), all.end(), [&](const Found& f) {
        return f.page == want.page && f.section == want.section && f.kind == want.kind && f.file == want.file &&
               f.suggestion == want.suggestion;
    });
}

std::string Describe(const std::vector<Found>& all)
{
    std::string s;
    for (const Found& f : all)
        s += f.page + " [" + f.section + "] " + f.kind + " " + f.file + " -> " + f.suggestion + "\n";
    return s;
}

TEST(CheckNearMiss, FindsWhatACopyMadeOfAName)
{
    struct Case {
        const char* onDisc;
        const char* wanted;
        const char* found;  // null: none
    } cases[] = {
        {"PICTURE.BMP;1", "picture.bmp", "PICTURE.BMP;1"},  // ISO 9660 version
        {"README.;1", "readme", "README.;1"},               // no extension
        {"LONGFI~1.BMP", "longfilename.bmp", "LONGFI~1.BMP"},
        {"MYPICT~2.BMP", "My Picture.bmp", "MYPICT~2.BMP"},  // blanks dropped
        {"SOUNDT~1.WAV", "soundtrack.wave", "SOUNDT~1.WAV"},  // extension cut to three
        {"intro.mpg", "intro.avi", "intro.mpg"},
        {"LONGFI~1.BMP", "longfilename.wav", nullptr},  // another extension is no alias
        {"OTHERF~1.BMP", "longfilename.bmp", nullptr},
        {"SHORT~1.BMP", "short.bmp", nullptr},  // a short name gets no alias
        {"unrelated.bmp", "picture.bmp", nullptr},
    };
    for (const Case& c : cases) {
        TempTree t;
        t.Write(std::string("f/") + c.onDisc);
        auto got = FindNearMiss(*FolderFiles(), t.Root() / "f", c.wanted);
        if (c.found)
            EXPECT_EQ(got.value_or("(none)"), c.found) << c.wanted;
        else
            EXPECT_FALSE(got) << c.wanted << " found " << *got;
    }
}

TEST(CheckNearMiss, PrefersAVersionSuffixToAnotherExtension)
{
    TempTree t;
    t.Write("f/pic.dib");
    t.Write("f/PIC.BMP;1");
    EXPECT_EQ(FindNearMiss(*FolderFiles(), t.Root() / "f", "pic.bmp").value_or(""), "PIC.BMP;1");
}

// A small disc with one of every problem, beside pages that are fine.
class CheckDiscTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        t.Write("Data/default.qmk",
                "[General]\r\nBackground=bg.bmp\r\nWave=bad.wav\r\nButton1=Go\r\nButton2=Lost\r\nButton3=Mark\r\n"
                "Button4=Near\r\nBookMark1=10\r\nMovie1=Film\r\nText1=Notes\r\nstray line\r\n"
                "[Go]\r\nUp=art\\GO.BMP\r\ntarget=second.qmk\r\nbookmark=1\r\n"
                "[Lost]\r\nUp=nothere.bmp\r\ntarget=nowhere.qmk\r\n"
                "[Mark]\r\nbookmark=2\r\n"
                "[Near]\r\nUp=longfilename.bmp\r\ntarget=mapped\r\n"
                "[Notes]\r\nPath=notes.txt\r\n"
                "[Film]\r\nIsAVI=1\r\nPath=bad.avi\r\ntarget=third.qmk\r\n");
        t.Write("Data/commands.ini", "[mapped]\r\ntarget=Sub\\Fourth.qmk\r\n[unused]\r\ntarget=gone.qmk\r\n");
        t.Write("Data/bg.bmp", GoodBmp());
        t.Write("Data/art/go.bmp", GoodBmp());
        t.Write("Data/bad.wav", "RIFF");
        t.Write("Data/bad.avi", "RIFF");
        t.Write("Data/notes.txt", "hello");
        t.Write("Data/LONGFI~1.BMP", GoodBmp());
        t.Write("Data/second.qmk", "[General]\r\nBackground=broken.bmp\r\nBookMark1=0\r\n");
        t.Write("Data/broken.bmp", GoodBmp().substr(0, 60));
        t.Write("Data/third.qmk", "[General]\r\nWave=fine.wav\r\n");
        t.Write("Data/fine.wav", "RIFF");
        t.Write("Data/sub/fourth.qmk", "[General]\r\n");
        t.Write("Data/orphan.qmk", "[General]\r\nButton1=B\r\n[B]\r\ntarget=default.qmk\r\n");
    }
    CheckResult Run()
    {
        Disc disc(t.Root(), FolderFiles());
        CheckOptions o;
        o.probe = &probe;
        return CheckDisc(disc, o);
    }
    TempTree t;
    FakeProbe probe;
};

TEST_F(CheckDiscTest, FindsEveryKindWhereItIs)
{
    const CheckResult r = Run();
    ASSERT_TRUE(r.readable) << r.error;
    const auto all = Problems(r);
    const Found want[] = {
        {"default.qmk", "General", "bad-sound", "bad.wav", ""},
        {"default.qmk", "Lost", "missing-file", "nothere.bmp", ""},
        {"default.qmk", "Lost", "broken-target", "nowhere.qmk", ""},
        {"default.qmk", "Mark", "undefined-bookmark", "", ""},
        {"default.qmk", "Near", "near-miss", "longfilename.bmp", "LONGFI~1.BMP"},
        {"default.qmk", "Film", "unplayable-movie", "bad.avi", ""},
        {"default.qmk", "", "ignored-line", "", ""},
        {"default.qmk", "Go", "undefined-bookmark", "second.qmk", ""},  // second.qmk has bookmark 1 only... at 0
        {"second.qmk", "General", "bad-bitmap", "broken.bmp", ""},
        {"orphan.qmk", "", "unreachable-page", "", ""},
        {"commands.ini", "unused", "broken-target", "gone.qmk", ""},
    };
    for (const Found& w : want) {
        if (w.section == "Go")
            continue;  // bookmark 1 at position 0 is a bookmark: checked below
        EXPECT_TRUE(Has(all, w)) << w.page << " " << w.kind << " " << w.file << "\n" << Describe(all);
    }
    EXPECT_FALSE(Has(all, want[7])) << "bookmark 1 at 0 is defined";
    EXPECT_EQ(r.problems.size(), 10u) << Describe(all);
    EXPECT_EQ(CheckExitStatus(r), 4);
}

TEST_F(CheckDiscTest, FollowsMappedTargetsAndMoviesAndGroupsByPage)
{
    const CheckResult r = Run();
    std::vector<std::string> order;
    for (const CheckedPage& p : r.pages)
        order.push_back(p.name + (p.reachable ? "" : " (unreachable)"));
    // Breadth first from the first page, then the pages nothing leads to.
    EXPECT_EQ(order, (std::vector<std::string>{"default.qmk", "second.qmk", "sub\\fourth.qmk", "third.qmk",
                                               "orphan.qmk (unreachable)"}));
    // Problems come grouped by page in that order, the command map last.
    std::vector<std::string> pages;
    for (const CheckProblem& p : r.problems)
        if (pages.empty() || pages.back() != p.page)
            pages.push_back(p.page);
    EXPECT_EQ(pages, (std::vector<std::string>{"default.qmk", "second.qmk", "orphan.qmk", "commands.ini"}));
    // The links of the first page, kept while the pages they found were
    // being added.
    EXPECT_EQ(r.pages[0].links, (std::vector<std::string>{"second.qmk", "sub\\fourth.qmk", "third.qmk"}));
    EXPECT_EQ(r.FindPage("default.qmk")->width, 4);
    EXPECT_EQ(r.FindPage("default.qmk")->height, 3);
    // Each file is asked about once, however often it is named.
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.sounds, (std::vector<std::string>{"bad.wav", "fine.wav"}));
}

TEST_F(CheckDiscTest, SaysWhyABitmapIsRefused)
{
    const CheckResult r = Run();
    auto it = std::find_if(r.problems.begin(), r.problems.end(),
                           [](const CheckProblem& p) { return p.kind == CheckKind::BadBitmap; });
    ASSERT_NE(it, r.problems.end());
    EXPECT_NE(it->detail.find("truncated"), std::string::npos) << it->detail;
}

TEST(CheckDisc, LinksFollowWhatAClickReallyDoes)
{
    TempTree t;
    // run wins over target; target2 counts only after GotoInternet; a
    // looping movie never reaches its target.
    t.Write("Data/default.qmk",
            "[General]\nButton1=Run\nButton2=Web\nButton3=Dead2\nMovie1=Loop\n"
            "[Run]\nrun=\\prog.exe\ntarget=a.qmk\n"
            "[Web]\ntarget=GotoInternet\nURL=http://x\ntarget2=b.qmk\n"
            "[Dead2]\ntarget=Exit\ntarget2=c.qmk\n"
            "[Loop]\nPath=m.avi\nLoop=1\ntarget=d.qmk\n");
    for (const char* p : {"a", "b", "c", "d"})
        t.Write(std::string("Data/") + p + ".qmk", "[General]\n");
    t.Write("Data/m.avi", "x");
    Disc disc(t.Root(), FolderFiles());
    const CheckResult r = CheckDisc(disc);
    std::vector<std::string> reachable;
    for (const CheckedPage& p : r.pages)
        if (p.reachable)
            reachable.push_back(p.name);
    EXPECT_EQ(reachable, (std::vector<std::string>{"default.qmk", "b.qmk"}));
    const auto all = Problems(r);
    EXPECT_TRUE(Has(all, {"default.qmk", "Run", "missing-file", "\\prog.exe", ""})) << Describe(all);
    EXPECT_EQ(r.Count(CheckKind::UnreachablePage), 3u);
    const CheckedPage& first = r.pages.front();
    EXPECT_EQ(first.elements[1].actions,
              (std::vector<std::string>{"sets the web address http://x", "opens the web address in the browser",
                                        "opens b.qmk"}));
}

TEST(CheckDisc, NearMissesOfPagesAndOfFilesInFolders)
{
    TempTree t;
    t.Write("Data/default.qmk", "[General]\nBackground=art\\pic.bmp\nButton1=B\n[B]\ntarget=menu\\main.qmk\n");
    t.Write("Data/ART/PIC.BMP;1", GoodBmp());
    t.Write("Data/menu/MAIN.QMK;1", "[General]\n");
    Disc disc(t.Root(), FolderFiles());
    const auto all = Problems(CheckDisc(disc));
    EXPECT_TRUE(Has(all, {"default.qmk", "General", "near-miss", "art\\pic.bmp", "art\\PIC.BMP;1"})) << Describe(all);
    EXPECT_TRUE(Has(all, {"default.qmk", "B", "broken-target", "menu\\main.qmk", "menu\\MAIN.QMK;1"}))
        << Describe(all);
    EXPECT_EQ(all.size(), 2u) << Describe(all);
}

TEST(CheckDisc, ADiscWithoutItsFirstPageCannotBeChecked)
{
    struct Case {
        const char* file;
        const char* error;
    } cases[] = {
        {"Other/default.qmk", "no Data folder"},
        {"Data/other.qmk", "default.qmk was not found."},
    };
    for (const Case& c : cases) {
        TempTree t;
        t.Write(c.file, "[General]\n");
        Disc disc(t.Root(), FolderFiles());
        const CheckResult r = CheckDisc(disc);
        EXPECT_FALSE(r.readable);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        EXPECT_EQ(CheckExitStatus(r), 1);
    }
}

TEST(CheckDisc, WarningsAloneLeaveTheStatusZeroAndTheTextSaysSo)
{
    TempTree t;
    t.Write("Data/DEFAULT.QMK", "[General]\nButton1=B\nno equals here\n[B]\nbookmark=1\n");
    Disc disc(t.Root(), FolderFiles());
    const CheckResult r = CheckDisc(disc);
    ASSERT_TRUE(r.readable);
    EXPECT_EQ(r.Errors(), 0u);
    EXPECT_EQ(r.Warnings(), 2u);
    EXPECT_EQ(CheckExitStatus(r), 0);
    const std::string text = CheckText(r, false);
    EXPECT_NE(text.find("DEFAULT.QMK\n  warning  ignored-line       line 3 (no '='): no equals here\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("\x1b["), std::string::npos);
    EXPECT_NE(CheckText(r, true).find("\x1b["), std::string::npos);
    EXPECT_NE(CheckJson(r).find("\"undefined-bookmark\":1"), std::string::npos);
}

TEST(CheckDisc, APageThatIsNotTextIsAnErrorAndItsBytesNeverReachTheTerminal)
{
    TempTree t;
    // A page reachable from the first one holds a NUL; a line of the first
    // page and the name it targets hold control characters.
    t.Write("Data/default.qmk", "[General]\nButton1=B\nline \x1b]0;title\x07 no equals\n[B]\ntarget=odd\x1b[2J.qmk\n");
    t.Write("Data/page2.qmk", std::string("[General]\nWave=x.wav\n\0\0binary", 29));
    t.Write("Data/mac.qmk", "[General]\rBackground=gone.bmp\r");
    Disc disc(t.Root(), FolderFiles());
    const CheckResult r = CheckDisc(disc);
    ASSERT_TRUE(r.readable);
    const auto found = Problems(r);
    EXPECT_TRUE(Has(found, {"default.qmk", "", "not-text", "", ""}));
    EXPECT_TRUE(Has(found, {"page2.qmk", "", "not-text", "", ""}));
    // A page whose lines end in CR alone is text, and read line by line.
    EXPECT_FALSE(Has(found, {"mac.qmk", "", "not-text", "", ""}));
    EXPECT_TRUE(Has(found, {"mac.qmk", "General", "missing-file", "gone.bmp", ""}));
    EXPECT_EQ(SeverityOf(CheckKind::NotText), Severity::Error);
    EXPECT_EQ(CheckExitStatus(r), 4);
    const std::string text = CheckText(r, false);
    EXPECT_NE(text.find("not-text           not a text file: a control character (0x1b) at offset 25"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("not a text file: a NUL byte at offset 21"), std::string::npos) << text;
    EXPECT_NE(text.find("line \\x1b]0;title\\x07 no equals"), std::string::npos) << text;
    EXPECT_NE(text.find("odd\\x1b[2J.qmk"), std::string::npos) << text;
    for (const std::string& out : {text, CheckText(r, true), CheckJson(r)})
        for (char c : out)
            EXPECT_TRUE(c == '\n' || c == '\x1b' || static_cast<unsigned char>(c) >= 0x20) << int(c);
    // Colour is the only escape sequence, and only when asked for.
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace qm
