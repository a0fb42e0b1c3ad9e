#include "core/page.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace qm {
namespace {

// The example page of the format description, as the fixture keeps it
// (chapter\page2.qmk, CR LF lines).
std::string ExamplePage()
{
    std::ifstream in(std::string(QM_FIXTURES) + "/example/Data/chapter/page2.qmk", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

PageModel Read(const std::string& page, const std::string& commands = "")
{
    return ReadPage(ProfileFile::Parse(page), ProfileFile::Parse(commands));
}

template <typename T>
std::vector<T> Of(const PageModel& m)
{
    std::vector<T> out;
    for (const auto& e : m.elements)
        if (const T* t = std::get_if<T>(&e))
            out.push_back(*t);
    return out;
}

TEST(Page, ExamplePageLoadsAsDescribed)
{
    PageModel m = Read(ExamplePage());
    EXPECT_EQ(m.general.wave, "theme.wav");
    EXPECT_EQ(m.general.loop, 1);
    EXPECT_EQ(m.general.background, "page2.bmp");
    EXPECT_EQ(m.general.autoClose, 0);
    ASSERT_EQ(m.elements.size(), 4u);
    ASSERT_TRUE(std::holds_alternative<ButtonSettings>(m.elements[0]));
    ASSERT_TRUE(std::holds_alternative<ButtonSettings>(m.elements[1]));
    ASSERT_TRUE(std::holds_alternative<TextSettings>(m.elements[2]));
    ASSERT_TRUE(std::holds_alternative<MovieSettings>(m.elements[3]));

    const auto& next = std::get<ButtonSettings>(m.elements[0]);
    EXPECT_EQ(next.section, "NextButton");
    EXPECT_EQ((std::vector<int>{next.x, next.y, next.cx, next.cy}), (std::vector<int>{20, 400, 120, 40}));
    EXPECT_EQ(next.up, "next1.bmp");
    EXPECT_EQ(next.down, "next2.bmp");
    EXPECT_EQ(next.hilite, "next3.bmp");
    EXPECT_EQ(next.target, "chapter\\page3.qmk");
    EXPECT_EQ(next.bookmark, 1);
    const auto& quit = std::get<ButtonSettings>(m.elements[1]);
    EXPECT_EQ(quit.target, "Exit");
    EXPECT_EQ(quit.hilite, "");
    EXPECT_EQ(quit.bookmark, -1);

    const auto& notes = std::get<TextSettings>(m.elements[2]);
    EXPECT_EQ(notes.path, "notes.txt");
    EXPECT_EQ(notes.cx, 280);

    const auto& intro = std::get<MovieSettings>(m.elements[3]);
    EXPECT_TRUE(intro.isAvi);
    EXPECT_EQ(intro.loop, 0);
    EXPECT_EQ(intro.waitBefore, 0);
    EXPECT_EQ(intro.waitAfter, 2);
    EXPECT_EQ(intro.closeAfter, 0);
    EXPECT_EQ(intro.target, "GoBack");

    EXPECT_EQ(m.bookmarks.Lookup(1), 480);
    EXPECT_EQ(m.bookmarks.All().size(), 1u);
}

TEST(Page, WithoutGeneralIsAnEmptyPage)
{
    PageModel m = Read("[Other]\nWave=x.wav\n");
    EXPECT_EQ(m.general.wave, "");
    EXPECT_EQ(m.general.loop, 1);
    EXPECT_EQ(m.general.background, "");
    EXPECT_EQ(m.general.autoClose, 0);
    EXPECT_TRUE(m.elements.empty());
    EXPECT_TRUE(m.bookmarks.Empty());
}

TEST(Page, ListsEndAtTheFirstMissingNumberOrTheSentinel)
{
    struct Case {
        const char* general;
        std::size_t buttons;
    } cases[] = {
        {"Button2=B\n", 0},                                    // a gap at 1: nothing after it is read
        {"Button1=A\nButton3=B\n", 1},                         // a gap at 2
        {"Button1=A\nButton2=B\nButton3=NoMoreButtons\nButton4=C\n", 2},
        {"Button1=A\nButton2=nomorebuttons\n", 2},             // other case: a section name
        {"Button1=A\nButton2=A\n", 2},                         // the same section twice
        {"Button1=\n", 1},                                     // empty: defaults
    };
    for (const Case& c : cases) {
        PageModel m = Read(std::string("[General]\n") + c.general);
        EXPECT_EQ(Of<ButtonSettings>(m).size(), c.buttons) << c.general;
    }
    PageModel texts = Read("[General]\nText1=T\nText2=NoMoreTexts\nText3=U\n");
    EXPECT_EQ(Of<TextSettings>(texts).size(), 1u);
    PageModel movies = Read("[General]\nMovie1=M\nMovie2=NoMoreMovies\nMovie3=N\n");
    EXPECT_EQ(Of<MovieSettings>(movies).size(), 1u);
}

TEST(Page, EmptySectionNameTakesEveryDefault)
{
    PageModel m = Read("[General]\nText1=\n");
    auto texts = Of<TextSettings>(m);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].section, "");
    EXPECT_EQ(texts[0].x, 0);
    EXPECT_EQ(texts[0].cx, 0);
    EXPECT_EQ(texts[0].path, "");
}

TEST(Page, ElementOrderIsButtonsTextsMovies)
{
    PageModel m = Read(
        "[General]\nMovie1=M1\nText1=T1\nButton1=B1\nText2=T2\nButton2=B2\n");
    std::vector<std::string> order;
    for (const auto& e : m.elements)
        std::visit([&](const auto& s) { order.push_back(s.section); }, e);
    EXPECT_EQ(order, (std::vector<std::string>{"B1", "B2", "T1", "T2", "M1"}));
}

TEST(Page, Bookmarks)
{
    PageModel m = Read("[General]\nBookMark1=0\nBookMark2=-5\nBookMark3=900\n");
    EXPECT_EQ(m.bookmarks.Lookup(1), 0);
    EXPECT_EQ(m.bookmarks.Lookup(2), -1);
    EXPECT_EQ(m.bookmarks.Lookup(3), -1);
    PageModel n = Read("[General]\nBookMark1=480\nBookMark2=960\n");
    EXPECT_EQ(n.bookmarks.Lookup(2), 960);
    EXPECT_EQ(n.bookmarks.Lookup(65537), 480);  // keys are 16-bit
    EXPECT_EQ(n.bookmarks.Lookup(0), -1);
    EXPECT_EQ(n.bookmarks.Lookup(-1), -1);
}

TEST(Page, IsAviCountsOnlyInTheMoviesOwnSection)
{
    PageModel m = Read("[General]\nIsAVI=1\nMovie1=A\nMovie2=B\n[A]\nPath=a.mov\n[B]\nIsAVI=7\n");
    auto movies = Of<MovieSettings>(m);
    ASSERT_EQ(movies.size(), 2u);
    EXPECT_FALSE(movies[0].isAvi);
    EXPECT_TRUE(movies[1].isAvi);
}

TEST(Page, CommandMapIsAppliedOnceToButtonAndMovieTargets)
{
    const std::string commands =
        "[intro]\ntarget=menu.qmk\n"
        "[menu.qmk]\ntarget=never.qmk\n"
        "[blank]\ntarget=\n"
        "[second]\ntarget=intro\n";
    PageModel m = Read(
        "[General]\nButton1=B1\nButton2=B2\nButton3=B3\nButton4=B4\nMovie1=M\n"
        "[B1]\ntarget=intro\ntarget2=intro\n"
        "[B2]\ntarget=blank\n"
        "[B3]\ntarget=second\n"
        "[B4]\n"
        "[M]\ntarget=INTRO\n",
        commands);
    auto buttons = Of<ButtonSettings>(m);
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(buttons[0].target, "menu.qmk");  // not looked up again
    EXPECT_EQ(buttons[0].target2, "intro");    // never mapped
    EXPECT_EQ(buttons[1].target, "blank");     // empty replacement: unchanged
    EXPECT_EQ(buttons[2].target, "intro");     // once only
    EXPECT_EQ(buttons[3].target, "");
    EXPECT_EQ(Of<MovieSettings>(m)[0].target, "menu.qmk");  // section names ignore case
}

TEST(Page, LoopOfGeneral)
{
    EXPECT_EQ(Read("[General]\nWave=a.wav\n").general.loop, 1);
    EXPECT_EQ(Read("[General]\nWave=a.wav\nLoop=0\n").general.loop, 0);
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

TEST(Page, ButtonPurposeNamesWhatTheButtonDoes)
{
    struct Case {
        const char *target, *url, *name;
    } cases[] = {
        {"tour\\page1.qmk", "", "tour\\page1"},
        {"ABOUT.QMK", "", "ABOUT"},
        {"notes.txt", "", "notes.txt"},  // not a page name we shorten
        {"GoBack", "", "Back"},
        {"Exit", "", "Exit"},
        {"GotoInternet", "http://example.com/", "http://example.com/"},
        {"GotoInternet", "", "Hot"},  // no address: the section
        {"GotoSetup", "", "Choose a browser"},
        {"", "", "Hot"},              // a hot spot that only scrolls, or runs a program
        {"goback", "", "goback"},     // special names only in their own case
    };
    for (const Case& c : cases) {
        ButtonSettings b;
        b.section = "Hot";
        b.target = c.target;
        b.url = c.url;
        EXPECT_EQ(ButtonPurpose(b), c.name) << c.target;
    }
}

}  // namespace
}  // namespace qm
