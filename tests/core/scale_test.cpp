#include "core/scale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

TEST(Scale, ChosenFactor)
{
    const auto opt = [](const char* text) { return *ParseScaleOption(text); };
    struct Case {
        const char* option;
        Size2 screen, page;
        double factor;
    };
    const std::vector<Case> cases = {
        // The edge (2 page pixels each side) grows with the page: 484 x 4 fits 2160.
        {"auto", {3840, 2160}, {640, 480}, 4},
        {"auto", {2560, 1440}, {640, 480}, 2},
        {"auto", {1288, 968}, {640, 480}, 2},
        {"auto", {1287, 968}, {640, 480}, 1},
        {"auto", {1024, 768}, {640, 480}, 1},
        {"auto", {800, 600}, {1600, 1200}, 1},  // larger than the screen: scrolls at 1
        {"auto", {3840, 2160}, {0, 0}, 1},      // no background
        {"none", {3840, 2160}, {640, 480}, 1},
        {"3", {800, 600}, {640, 480}, 3},       // asked for: even when it does not fit
        {"fit", {1932, 1452}, {640, 480}, 3},
        {"fit", {1610, 1452}, {640, 480}, 2.5},
        {"fit", {3864, 2178}, {640, 480}, 4.5},
        {"fit", {800, 600}, {1600, 1200}, 1},
        {"fit", {800, 600}, {0, 0}, 1},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ChooseScale(opt(c.option), c.screen, c.page, 2), c.factor)
            << c.option << " " << c.screen.w << "x" << c.screen.h << " page " << c.page.w << "x" << c.page.h;
    EXPECT_TRUE(IsWholeFactor(4));
    EXPECT_FALSE(IsWholeFactor(2.5));
}

// Page coordinates on screen and back: edges rounded, so that what meets on
// the page meets on screen, and sizes in whole page pixels.
TEST(Scale, PageAndScreenCoordinates)
{
    struct Case {
        double factor;
        int page, screen;
    };
    const std::vector<Case> toScreen = {
        {1, 123, 123}, {1, -7, -7}, {2, 0, 0}, {2, 316, 632}, {4, 639, 2556},
        {2.5, 1, 3}, {2.5, 2, 5}, {2.5, 3, 8}, {2.5, 640, 1600}, {1.5, 7, 11},
    };
    for (const Case& c : toScreen)
        EXPECT_EQ(ToScreen(c.page, c.factor), c.screen) << c.factor << " x " << c.page;
    const std::vector<Case> toPage = {
        {1, 1020, 1020}, {2, 316, 632}, {2, 316, 633}, {4, 956, 3824}, {4, 955, 3823},
        {2.5, 640, 1600}, {2.5, 639, 1599}, {3, 0, 2},
    };
    for (const Case& c : toPage)
        EXPECT_EQ(ToPage(c.screen, c.factor), c.page) << c.factor << " x " << c.screen;
    // Neighbouring page pixels tile the screen: no gaps, no overlaps.
    for (double f : {1.0, 1.25, 2.0, 2.5, 3.0, 4.5})
        for (int p = 0; p < 50; ++p)
            EXPECT_GE(ToScreen(p + 1, f) - ToScreen(p, f), int(f)) << f << " at " << p;
}

TEST(Scale, SnapshotNamesStayInTheirFolder)
{
    struct Case {
        const char* disc;
        const char* page;
        const char* name;
    };
    const std::vector<Case> cases = {
        {"demo", "default.qmk", "demo-default-20261215-120000.png"},
        {"demo", "menu\\intro.QMK", "demo-menu_intro-20261215-120000.png"},
        {"..", "..\\..\\etc\\passwd", "__-______etc_passwd-20261215-120000.png"},
        {"cd", "../../x", "cd-______x-20261215-120000.png"},
        {"my disc", "caf\xc3\xa9.qmk", "my_disc-caf__-20261215-120000.png"},
        {"", "", "disc-page-20261215-120000.png"},
        {"cd", ".hidden.qmk", "cd-_hidden-20261215-120000.png"},
    };
    for (const Case& c : cases) {
        const std::string name = SnapshotFileName(c.disc, c.page, "20261215-120000");
        EXPECT_EQ(name, c.name) << c.page;
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_NE(name.front(), '.');
    }
}

}  // namespace
}  // namespace qm
