#include "core/discpath.h"

#include <gtest/gtest.h>

#include "core/discfiles.h"
#include "temp_tree.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// A tree with the shapes people hand the player: a disc, an upper-case one
// (as an ISO 9660 copy leaves it), a folder inside a disc, a stray page.
class HandedDiscs : public ::testing::Test {
protected:
    void SetUp() override
    {
        t.Write("disc/Data/default.qmk");
        t.Write("disc/Data/menu/intro.qmk");
        t.Write("disc/Data/art/a.bmp");
        t.Write("disc/readme.txt");
        t.Write("DISC2/DATA/START.QMK");
        t.Write("loose/page.qmk");
        fs::create_directories(t.Root() / "empty");
    }
    fs::path At(const std::string& rel) const { return t.Root() / rel; }
    test::TempTree t;
};

TEST_F(HandedDiscs, AcceptedShapes)
{
    struct Case {
        std::string given;
        std::string root;
        std::optional<std::string> page;
    };
    const std::vector<Case> cases = {
        {"disc", "disc", std::nullopt},
        {"disc/", "disc", std::nullopt},
        {"disc/Data", "disc", std::nullopt},
        {"disc/Data/", "disc", std::nullopt},
        {"disc/Data/default.qmk", "disc", "default.qmk"},
        {"disc/Data/menu/intro.qmk", "disc", "menu\\intro.qmk"},
        {"disc/Data/menu/../default.qmk", "disc", "default.qmk"},
        {"DISC2", "DISC2", std::nullopt},
        {"DISC2/DATA", "DISC2", std::nullopt},
        {"DISC2/DATA/START.QMK", "DISC2", "START.QMK"},
    };
    for (const Case& c : cases) {
        const LocateResult r = LocateDiscPath(At(c.given));
        ASSERT_TRUE(r.disc) << c.given << ": " << r.error;
        EXPECT_EQ(r.disc->root, At(c.root)) << c.given;
        EXPECT_EQ(r.disc->page, c.page) << c.given;
    }
}

TEST_F(HandedDiscs, MistakesGetHints)
{
    struct Case {
        std::string given;
        std::vector<std::string> words;  // each must be in the message
    };
    const std::vector<Case> cases = {
        {"nothere", {"No such file or directory"}},
        {"disc/Data/nothere", {"No such file or directory", "did you mean", "/disc?"}},
        {"disc/Data/menu", {"holds no Data folder", "did you mean", "/disc?"}},
        {"disc/readme.txt", {"is a file, not a disc folder", "did you mean", "/disc?"}},
        {"disc/Data/art/a.bmp", {"is a file", "did you mean", "/disc?"}},
        {"empty", {"is not a disc", "holds the Data folder"}},
        {"loose/page.qmk", {"not in a disc's Data folder"}},
    };
    for (const Case& c : cases) {
        const LocateResult r = LocateDiscPath(At(c.given));
        EXPECT_FALSE(r.disc) << c.given;
        for (const std::string& w : c.words)
            EXPECT_NE(r.error.find(w), std::string::npos) << c.given << ": " << r.error;
    }
}

// Images themselves are tested end to end with images xorriso makes; here
// only what is no image at all.
TEST_F(HandedDiscs, FilesNamedAsImagesThatAreNone)
{
    t.Write("game.ISO", std::string(40000, 'x'));
    t.Write("empty.iso", "");
    t.Write("dump.cue", "FILE \"../../dump.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n");
    t.Write("audio.cue", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n");
    t.Write("blank.cue", "REM nothing\n");
    t.Write("game.nrg", std::string(40000, 'x'));
    t.Write("lost.toc", "CD_ROM\nTRACK MODE1\nDATAFILE \"../elsewhere/lost.bin\"\n");
    t.Write("audio.toc", "CD_DA\nTRACK AUDIO\nFILE \"a.wav\" 0\n");
    t.Write("blank.toc", "// nothing but a comment\n");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"game.ISO", "is not an ISO 9660 disc image"},
        {"empty.iso", "is not an ISO 9660 disc image"},
        {"absent.iso", "No such file or directory"},
        // Only the name a sheet gives is used, in the sheet's own folder.
        {"dump.cue", "names dump.bin, which cannot be opened: No such file or directory"},
        {"audio.cue", "only MODE1/2048, MODE1/2352, MODE2/2336 and MODE2/2352 data tracks are read"},
        {"blank.cue", "names no data file"},
        {"game.nrg", "is not a Nero image: it has no Nero footer"},
        {"lost.toc", "names lost.bin, which cannot be opened: No such file or directory"},
        {"audio.toc", "line 2: it starts with a track in mode AUDIO; only data tracks"},
        {"blank.toc", "it names no track"},
    };
    for (const auto& [name, words] : cases) {
        const LocateResult r = LocateDiscPath(At(name));
        EXPECT_FALSE(r.disc) << name;
        EXPECT_NE(r.error.find(words), std::string::npos) << name << ": " << r.error;
    }
}

// A lone argument: a page of the default disc, or the disc itself.
TEST_F(HandedDiscs, ArgumentReadings)
{
    const std::string disc = At("disc").string();
    const std::string page = At("disc/Data/default.qmk").string();
    struct Case {
        std::string arg;
        bool hasDefault, pageThere;
        ArgumentReading expected;
    };
    const std::vector<Case> cases = {
        // Only one reading exists: it wins.
        {"default.qmk", true, true, ArgumentReading::Page},
        {disc, true, false, ArgumentReading::Disc},
        {page, false, false, ArgumentReading::Disc},
        // Neither: a default disc says the page is missing; without one the
        // argument can only have been a disc.
        {"nothere.qmk", true, false, ArgumentReading::Page},
        {"nothere.qmk", false, false, ArgumentReading::Disc},
        // Both: the page, unless the argument is plainly a path.
        {disc, true, true, ArgumentReading::Disc},  // absolute
        {page, true, true, ArgumentReading::Disc},
        {"/no/such/page.qmk", true, true, ArgumentReading::Page},  // the path does not exist
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadArgument(c.arg, c.hasDefault, c.pageThere), c.expected) << c.arg;

    // Relative names are read in the current folder.
    const fs::path before = fs::current_path();
    fs::current_path(t.Root());
    EXPECT_EQ(ReadArgument("disc", true, true), ArgumentReading::Disc);  // a folder
    t.Write("default.qmk");
    EXPECT_EQ(ReadArgument("default.qmk", true, true), ArgumentReading::Page);
    EXPECT_EQ(ReadArgument("./default.qmk", true, true), ArgumentReading::Disc);
    fs::current_path(before);
}

TEST_F(HandedDiscs, DefaultDiscInOrder)
{
    t.Write("media/me/cd1/Data/default.qmk");
    t.Write("run/me/CD2/data/default.qmk");
    t.Write("media/me/usbstick/photos/x.jpg");
    t.Write("media/me/notadisc/data/x.dat");  // a "data" folder without pages
    const std::vector<fs::path> roots = {At("media/me"), At("run/me"), At("absent")};

    EXPECT_EQ(DefaultDiscs(At("disc"), At("DISC2"), roots), std::vector<fs::path>{At("disc")});
    EXPECT_EQ(DefaultDiscs(At("empty"), At("DISC2"), roots), std::vector<fs::path>{At("DISC2")});
    EXPECT_EQ(DefaultDiscs(At("empty"), At("empty"), roots),
              (std::vector<fs::path>{At("media/me/cd1"), At("run/me/CD2")}));
    EXPECT_EQ(DefaultDiscs(At("empty"), At("empty"), {At("absent")}), std::vector<fs::path>{});
}

TEST(MountRoots, FromUserOrOverride)
{
    EXPECT_EQ(MountRoots("ann", nullptr), (std::vector<fs::path>{"/media/ann", "/run/media/ann"}));
    EXPECT_EQ(MountRoots("ann", "/a::/b"), (std::vector<fs::path>{"/a", "/b"}));
    // A user name that would leave the mount folders is none.
    EXPECT_EQ(MountRoots("../etc", nullptr), std::vector<fs::path>{});
    EXPECT_EQ(MountRoots("", nullptr), std::vector<fs::path>{});
}

TEST_F(HandedDiscs, PagesListedForAMissingDefault)
{
    t.Write("nodefault/Data/b.qmk");
    t.Write("nodefault/Data/A.QMK");
    t.Write("nodefault/Data/notes.txt");
    t.Write("nodefault/Data/sub/c.qmk");
    EXPECT_EQ(PagesInData(*FolderFiles(), At("nodefault")), (std::vector<std::string>{"A.QMK", "b.qmk"}));
    EXPECT_EQ(PagesInData(*FolderFiles(), At("empty")), std::vector<std::string>{});
}

}  // namespace
}  // namespace qm
