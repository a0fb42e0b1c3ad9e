#include "core/disc.h"

#include <gtest/gtest.h>

#include "core/click.h"
#include "core/inspect.h"
#include "core/page.h"

#include "temp_tree.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

class DiscPaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Names as a disc copied to Linux often has them: upper case.
        tree.Write("DATA/DEFAULT.QMK");
        tree.Write("DATA/commands.ini");
        tree.Write("DATA/CHAPTER/PAGE2.QMK");
        tree.Write("DATA/CHAPTER/Theme.WAV");
        tree.Write("DATA/CHAPTER/ART/BG.BMP");
        tree.Write("SETUP/SETUP.EXE");
        tree.Write("MEDIA/INTRO.AVI");
        tree.Write("caf\xC3\xA9.bmp");  // café.bmp in UTF-8
        tree.Write("Both/Exact.txt");
        tree.Write("Both/EXACT.txt");
    }
    fs::path R(const std::string& rel) const { return tree.Root() / rel; }

    test::TempTree tree;
    Disc disc{tree.Root(), FolderFiles()};
};

TEST_F(DiscPaths, MakeDataPathKeepsTheNameAsGiven)
{
    // The data folder as this disc spells it; the name itself unchanged.
    EXPECT_EQ(disc.MakeDataPath("default.qmk"), R("DATA/default.qmk"));
    EXPECT_EQ(disc.MakeDataPath("menu\\intro.qmk"), R("DATA/menu/intro.qmk"));
    // An absolute name does not leave the data folder.
    EXPECT_EQ(disc.MakeDataPath("/etc/passwd"), R("DATA/etc/passwd"));
    EXPECT_EQ(disc.MakeDataPath("\\x.qmk"), R("DATA/x.qmk"));
    EXPECT_EQ(disc.MakeDataPath("..\\..\\..\\etc\\passwd"), R("etc/passwd"));
    EXPECT_EQ(disc.LexicalOnDrive("D:\\..\\..\\bin\\sh"), R("bin/sh"));
    test::TempTree empty;
    EXPECT_EQ(Disc(empty.Root(), FolderFiles()).MakeDataPath("default.qmk"), empty.Root() / "Data/default.qmk");
}

TEST_F(DiscPaths, PagesResolveWithoutRegardToCase)
{
    EXPECT_EQ(disc.ResolvePage("default.qmk"), R("DATA/DEFAULT.QMK"));
    EXPECT_EQ(disc.ResolvePage("chapter\\page2.qmk"), R("DATA/CHAPTER/PAGE2.QMK"));
    EXPECT_EQ(disc.ResolvePage("Chapter/Page2.Qmk"), R("DATA/CHAPTER/PAGE2.QMK"));
    EXPECT_EQ(disc.ResolvePage("commands.ini"), R("DATA/commands.ini"));
    EXPECT_EQ(disc.ResolvePage("missing.qmk"), std::nullopt);
    // Page names are always below the data folder; ".." may reach the disc
    // folder, never beyond it.
    EXPECT_EQ(disc.ResolvePage("\\chapter\\page2.qmk"), R("DATA/CHAPTER/PAGE2.QMK"));
    EXPECT_EQ(disc.ResolvePage("..\\setup\\setup.exe"), R("SETUP/SETUP.EXE"));
    EXPECT_EQ(disc.ResolvePage("..\\..\\..\\setup\\setup.exe"), R("SETUP/SETUP.EXE"));
    EXPECT_EQ(disc.ResolvePage("D:\\DATA\\DEFAULT.QMK"), std::nullopt);
    EXPECT_EQ(disc.ResolvePage(tree.Root().string() + "/DATA/DEFAULT.QMK"), std::nullopt);
    EXPECT_EQ(disc.ResolvePage(""), std::nullopt);
}

TEST_F(DiscPaths, MediaNames)
{
    const fs::path page = R("DATA/CHAPTER");
    struct Case {
        const char* name;
        std::optional<std::string> expected;
    } cases[] = {
        {"theme.wav", "DATA/CHAPTER/Theme.WAV"},
        {"art\\bg.bmp", "DATA/CHAPTER/ART/BG.BMP"},
        {".\\art\\.\\bg.bmp", "DATA/CHAPTER/ART/BG.BMP"},
        {"..\\default.qmk", "DATA/DEFAULT.QMK"},
        {"\\media\\intro.avi", "MEDIA/INTRO.AVI"},    // rooted: the disc folder
        {"D:\\MEDIA\\INTRO.AVI", "MEDIA/INTRO.AVI"},  // a drive letter: the disc folder
        {"d:media\\intro.avi", "MEDIA/INTRO.AVI"},
        {"..\\..\\..\\..\\media\\intro.avi", "MEDIA/INTRO.AVI"},  // never above the disc
        {"..\\..\\..\\etc\\passwd", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"nothere.bmp", std::nullopt},
        {"art\\nothere\\bg.bmp", std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = disc.ResolveMedia(page, c.name);
        if (c.expected)
            EXPECT_EQ(got, R(*c.expected)) << c.name;
        else
            EXPECT_EQ(got, std::nullopt) << c.name;
    }
}

TEST_F(DiscPaths, ProgramDrivePaths)
{
    EXPECT_EQ(disc.ResolveOnDrive("\\SETUP\\SETUP.EXE"), R("SETUP/SETUP.EXE"));
    EXPECT_EQ(disc.ResolveOnDrive("\\setup\\setup.exe"), R("SETUP/SETUP.EXE"));
    EXPECT_EQ(disc.ResolveOnDrive("setup\\setup.exe"), R("SETUP/SETUP.EXE"));
    EXPECT_EQ(disc.ResolveOnDrive("\\QTW\\SETUP.EXE"), std::nullopt);
}

TEST_F(DiscPaths, ExactNameWinsOverOtherCase)
{
    EXPECT_EQ(disc.ResolveOnDrive("Both\\EXACT.txt"), R("Both/EXACT.txt"));
    EXPECT_EQ(disc.ResolveOnDrive("Both\\Exact.txt"), R("Both/Exact.txt"));
    // Neither matches exactly: the choice does not depend on listing order.
    EXPECT_EQ(disc.ResolveOnDrive("both\\exact.TXT"), R("Both/EXACT.txt"));
}

TEST_F(DiscPaths, CodePageNamesMatchUtf8FileNames)
{
    EXPECT_EQ(disc.ResolveOnDrive("caf\xE9.bmp"), R("caf\xC3\xA9.bmp"));
    EXPECT_EQ(disc.ResolveOnDrive("CAF\xC9.BMP"), R("caf\xC3\xA9.bmp"));
}

TEST_F(DiscPaths, ListingsFollowChangesToTheirFolder)
{
    // Listings are kept between lookups; a folder that changes is read again
    // in the next round, whether a name comes, goes or is replaced by one of
    // another case.
    EXPECT_EQ(disc.ResolvePage("new.qmk"), std::nullopt);
    EXPECT_EQ(disc.ResolveMedia(R("DATA/CHAPTER"), "art\\bg.bmp"), R("DATA/CHAPTER/ART/BG.BMP"));
    tree.Write("DATA/NEW.QMK");
    disc.NewLookupRound();
    EXPECT_EQ(disc.ResolvePage("new.qmk"), R("DATA/NEW.QMK"));
    fs::rename(R("DATA/CHAPTER/ART/BG.BMP"), R("DATA/CHAPTER/ART/bg2.bmp"));
    disc.NewLookupRound();
    EXPECT_EQ(disc.ResolveMedia(R("DATA/CHAPTER"), "art\\bg.bmp"), std::nullopt);
    EXPECT_EQ(disc.ResolveMedia(R("DATA/CHAPTER"), "ART\\BG2.BMP"), R("DATA/CHAPTER/ART/bg2.bmp"));
    // A folder replaced by another of the same name.
    fs::remove_all(R("DATA/CHAPTER"));
    tree.Write("DATA/CHAPTER/PAGE3.QMK");
    disc.NewLookupRound();
    EXPECT_EQ(disc.ResolvePage("chapter\\page2.qmk"), std::nullopt);
    EXPECT_EQ(disc.ResolvePage("chapter\\page3.qmk"), R("DATA/CHAPTER/PAGE3.QMK"));
    // A copy of the disc shares what was read and sees the same.
    const Disc copy = disc;
    EXPECT_EQ(copy.ResolvePage("NEW.qmk"), R("DATA/NEW.QMK"));
}

TEST_F(DiscPaths, NamesKeptInTheCodePageOnDisc)
{
    tree.Write("RAW/na\xEFve.bmp");  // the file system holds the code page's byte
    EXPECT_EQ(disc.ResolveOnDrive("raw\\na\xEFve.bmp"), R("RAW/na\xEFve.bmp"));
}

// Links on a disc: followed while they stay on it, refused (as not found)
// once the file they lead to lies elsewhere, however they get there.
class DiscLinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.Write("disc/DATA/DEFAULT.QMK");
        tree.Write("disc/DATA/CHAPTER/PAGE2.QMK");
        tree.Write("disc/MEDIA/INTRO.AVI");
        tree.Write("outside/secret.txt");
        tree.Write("outside/commands.ini", "[home]\ntarget=secret.qmk\n");
        const fs::path data = tree.Root() / "disc/DATA";
        Link("DEFAULT.QMK", data / "alias.qmk");                       // a file on the disc
        Link("../MEDIA", data / "movies");                             // a folder on the disc
        Link(tree.Root() / "disc/MEDIA", data / "abs");                // absolute, still on the disc
        Link("movies", data / "hop");
        Link("hop", data / "inchain");                                 // a chain that stays
        Link("/etc", data / "etc");                                    // absolute, off the disc
        Link("../../outside", data / "up");                            // climbs out
        Link("CHAPTER/../../../outside/secret.txt", data / "sneak");  // climbs out through a folder
        Link("../../outside/secret.txt", data / "far");
        Link("far", data / "chain");                                   // a chain that leaves
        Link("loop", data / "loop");
        Link("nothere.qmk", data / "dangling");
        Link("disc", tree.Root() / "via");                             // the disc folder through a link
    }
    static void Link(const fs::path& target, const fs::path& at) { fs::create_symlink(target, at); }

    test::TempTree tree;
};

TEST_F(DiscLinks, OnlyLinksThatStayOnTheDiscResolve)
{
    enum class How { Page, Media, Drive };
    struct Case {
        How how;
        const char* name;
        const char* expected;  // below the disc folder; nullptr: not found
    } cases[] = {
        {How::Page, "alias.qmk", "DATA/alias.qmk"},
        {How::Page, "ALIAS.QMK", "DATA/alias.qmk"},
        {How::Page, "movies\\intro.avi", "DATA/movies/INTRO.AVI"},
        {How::Page, "abs\\INTRO.AVI", "DATA/abs/INTRO.AVI"},
        {How::Page, "inchain\\intro.avi", "DATA/inchain/INTRO.AVI"},
        {How::Media, "..\\movies\\INTRO.AVI", "DATA/movies/INTRO.AVI"},
        {How::Drive, "\\data\\movies\\intro.avi", "DATA/movies/INTRO.AVI"},
        {How::Page, "etc\\passwd", nullptr},
        {How::Page, "ETC\\PASSWD", nullptr},
        {How::Page, "etc\\hostname", nullptr},
        {How::Page, "etc", nullptr},
        {How::Media, "..\\etc\\passwd", nullptr},
        {How::Drive, "D:\\DATA\\etc\\passwd", nullptr},
        {How::Page, "up\\secret.txt", nullptr},
        {How::Page, "UP\\SECRET.TXT", nullptr},
        {How::Page, "up", nullptr},
        {How::Page, "sneak", nullptr},
        {How::Page, "far", nullptr},
        {How::Page, "chain", nullptr},
        {How::Page, "loop", nullptr},
        {How::Page, "dangling", nullptr},
    };
    // Reached directly and through a link to the disc folder alike.
    for (const char* rootName : {"disc", "via"}) {
        const fs::path root = tree.Root() / rootName;
        const Disc disc(root, FolderFiles());
        for (const Case& c : cases) {
            std::optional<fs::path> got;
            switch (c.how) {
            case How::Page: got = disc.ResolvePage(c.name); break;
            case How::Media: got = disc.ResolveMedia(root / "DATA/CHAPTER", c.name); break;
            case How::Drive: got = disc.ResolveOnDrive(c.name); break;
            }
            if (c.expected)
                EXPECT_EQ(got, root / c.expected) << rootName << ": " << c.name;
            else
                EXPECT_EQ(got, std::nullopt) << rootName << ": " << c.name << " -> " << got.value_or("").string();
        }
    }
}

TEST_F(DiscLinks, CommandMapOffTheDiscIsNotRead)
{
    Link("../../outside/commands.ini", tree.Root() / "disc/DATA/commands.ini");
    const Disc disc(tree.Root() / "disc", FolderFiles());
    EXPECT_EQ(disc.ResolvePage("commands.ini"), std::nullopt);
    EXPECT_TRUE(ReadCommandMap(disc).IsEmpty());
    // The same file copied onto the disc is read.
    fs::remove(tree.Root() / "disc/DATA/commands.ini");
    fs::copy_file(tree.Root() / "outside/commands.ini", tree.Root() / "disc/DATA/commands.ini");
    EXPECT_EQ(ReadCommandMap(disc).GetString("home", "target"), "secret.qmk");
}

// Names nothing resolves to stand in as lexical paths, for messages and
// for a start to fail on; through a link off the disc such a path is a host
// file, so it is neither read nor started.
TEST_F(DiscLinks, StandInPathsAreNeitherReadNorStarted)
{
    const fs::path root = tree.Root() / "disc";
    const Disc disc(root, FolderFiles());

    const fs::path page = disc.PagePath("up\\secret.txt");
    EXPECT_EQ(page, root / "DATA/up/secret.txt");  // still named in the message
    std::string bytes = "stale";
    EXPECT_EQ(disc.ReadFile(page, bytes), FileError::NotFound);
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(disc.ReadFile(disc.PagePath("etc\\passwd"), bytes), FileError::NotFound);
    EXPECT_EQ(disc.ReadFile(disc.PagePath("alias.qmk"), bytes), FileError::None);
    EXPECT_EQ(disc.ReadFile(disc.PagePath("missing.qmk"), bytes), FileError::NotFound);
    EXPECT_EQ(disc.ReadFile(disc.PagePath("CHAPTER"), bytes), FileError::AccessDenied);
    EXPECT_EQ(InspectPage(disc, "up\\secret.txt").error, (root / "DATA/up/secret.txt").string() + " was not found.");

    struct Case {
        const char* name;
        const char* expected;  // below the disc folder; nullptr: nothing
    } cases[] = {
        {"\\DATA\\up\\secret.txt", nullptr},
        {"\\DATA\\etc\\passwd", nullptr},
        {"D:\\DATA\\chain", nullptr},
        {"\\DATA\\movies\\intro.avi", "DATA/movies/INTRO.AVI"},  // resolved on the disc
        {"\\data\\etc\\passwd", "data/etc/passwd"},              // no such path: kept
        {"\\DATA\\up\\gone.exe", "DATA/up/gone.exe"},
    };
    for (const Case& c : cases) {
        const fs::path want = c.expected ? root / c.expected : fs::path();
        EXPECT_EQ(ProgramPath(disc, c.name), want) << c.name;
        EXPECT_EQ(MakeCurrentURL(disc, c.name), want.string()) << c.name;
    }
}

TEST(DiscDecoding, DoubleByteTrailBackslashIsNotASeparator)
{
    test::TempTree tree;
    tree.Write("Data/\xE8\xA1\xA8.bmp");  // 表.bmp
    // A fake double-byte decoder: 0x95 0x5C is one character.
    Disc disc(tree.Root(), FolderFiles(), [](std::string_view s) {
        std::string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (static_cast<unsigned char>(s[i]) == 0x95 && i + 1 < s.size()) {
                out += "\xE8\xA1\xA8";
                ++i;
            } else {
                out += s[i];
            }
        }
        return out;
    });
    EXPECT_EQ(disc.ResolvePage("\x95\x5C.bmp"), tree.Root() / "Data/\xE8\xA1\xA8.bmp");
}

TEST(DiscDecoding, GreekCyrillicAndVietnameseNamesMatchEitherCase)
{
    test::TempTree tree;
    tree.Write("Data/άλμπουμ/ơn.bmp");
    tree.Write("Data/ґанок.wav");
    // The page's bytes already decoded, as a Greek, Cyrillic or Vietnamese
    // disc's decoder gives them.
    Disc disc(tree.Root(), FolderFiles(), [](std::string_view s) { return std::string(s); });
    EXPECT_EQ(disc.ResolvePage("ΆΛΜΠΟΥΜ\\ƠN.BMP"), tree.Root() / "Data/άλμπουμ/ơn.bmp");
    EXPECT_EQ(disc.ResolvePage("ҐАНОК.WAV"), tree.Root() / "Data/ґанок.wav");
    EXPECT_EQ(disc.ResolvePage("ΑΛΜΠΟΥΜ\\ON.BMP"), std::nullopt);
}

TEST(SamePagePath, ComparesWithoutRegardToCase)
{
    EXPECT_TRUE(SamePagePath("/d/Data/Page.qmk", "/d/DATA/page.QMK"));
    EXPECT_TRUE(SamePagePath("/d/Data/./x/../page.qmk", "/d/Data/page.qmk"));
    EXPECT_FALSE(SamePagePath("/d/Data/page1.qmk", "/d/Data/page2.qmk"));
}

TEST(FoldFileName, FoldsTheLettersOfTheCodePages)
{
    EXPECT_EQ(FoldFileName("ABC.Bmp"), "abc.bmp");
    EXPECT_EQ(FoldFileName("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");       // ÉTÉ
    EXPECT_EQ(FoldFileName("\xC5\xA0"), "\xC5\xA1");                         // Š
    EXPECT_EQ(FoldFileName("\xD0\x9C\xD0\x98\xD0\xA0"), "\xD0\xBC\xD0\xB8\xD1\x80");  // МИР
    EXPECT_EQ(FoldFileName("\xFF\xFE"), "\xFF\xFE");                         // invalid bytes kept
}

// Names that match whatever case each side uses, for the letters of every
// code page a disc can be read in.
TEST(FoldFileName, LettersOfEachCodePageMatchTheirOtherCase)
{
    struct Case {
        const char* upper;
        const char* lower;
    } cases[] = {
        {"ABC.BMP", "abc.bmp"},
        {"ŁÓDŹ.BMP", "łódź.bmp"},          // 1250 Central European
        {"ŐŰ ŚŻ ČŘ ĽŔ ĎŤ ŢĂ", "őű śż čř ľŕ ďť ţă"},
        {"МИР.WAV", "мир.wav"},            // 1251 Cyrillic
        {"ЁЂЃЄЅІЇЈЉЊЋЌЎЏ", "ёђѓєѕіїјљњћќўџ"},
        {"ҐАНОК", "ґанок"},
        {"ÉTÉ ŠŽŒŸ", "été šžœÿ"},          // 1252 Western
        {"ΆΈΉΊΌΎΏ", "άέήίόύώ"},            // 1253 Greek, capitals with tonos
        {"ΪΫ ΑΩ", "ϊϋ αω"},
        {"ΟΔΟΣ", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83"},  // οδοσ
        {"ΟΔΟΣ", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // οδος: final sigma folds with sigma
        {"ŞĞÜÖÇ FILE", "şğüöç file"},      // 1254 Turkish: I folds to i
        {"ĄČĘĖĮŠŲŪŽ", "ąčęėįšųūž"},        // 1257 Baltic
        {"ĀĒĢĪĶĻŅŌŖ", "āēģīķļņōŗ"},
        {"ƠƯĐ", "ơưđ"},                    // 1258 Vietnamese
        {"ＡＢＣ.ＢＭＰ", "ａｂｃ.ｂｍｐ"},  // full-width Latin
    };
    for (const Case& c : cases)
        EXPECT_EQ(FoldFileName(c.upper), FoldFileName(c.lower)) << c.upper << " / " << c.lower;
}

TEST(FoldFileName, DifferentLettersStayDifferent)
{
    struct Case {
        const char* a;
        const char* b;
    } cases[] = {
        {"a.bmp", "b.bmp"},
        {"É.BMP", "e.bmp"},    // accents count
        {"Ά", "α"},            // so does the tonos
        {"Ё", "е"},
        {"ı", "i"},            // dotless i is its own letter
        {"İ", "i"},            // no single-letter fold for the dotted capital
        {"ß", "ss"},           // one letter never folds to two
        {"Ơ", "O"},
        {"\xC9", "\xE9"},      // stray code-page bytes are not letters
        {"\xC9", "\xC3\x89"},  // ... nor the UTF-8 letter of the same number
    };
    for (const Case& c : cases)
        EXPECT_NE(FoldFileName(c.a), FoldFileName(c.b)) << c.a << " / " << c.b;
}

TEST(FoldFileName, BytesThatAreNotUtf8AreKept)
{
    struct Case {
        const char* in;
        const char* expected;
    } cases[] = {
        {"\xFF\xFE", "\xFF\xFE"},
        {"\xC9T\xC9.BMP", "\xC9t\xC9.bmp"},          // code-page bytes between ASCII
        {"AB\xC3", "ab\xC3"},                        // cut short at the end
        {"\xC3(A", "\xC3(a"},                        // a lead byte without its trail
        {"\x80" "A", "\x80" "a"},                    // a trail byte alone
        {"\xC1\x81", "\xC1\x81"},                    // an overlong 'A' is no 'A'
        {"\xED\xA0\x80", "\xED\xA0\x80"},            // a surrogate
        {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},    // beyond U+10FFFF
        {"\xCE\x86\xFF\xCE\x86", "\xCE\xAC\xFF\xCE\xAC"},  // Ά, a stray byte, Ά
    };
    for (const Case& c : cases)
        EXPECT_EQ(FoldFileName(c.in), c.expected) << testing::PrintToString(std::string(c.in));
}

TEST(IsValidUtf8, WellFormedOnly)
{
    EXPECT_TRUE(IsValidUtf8(""));
    EXPECT_TRUE(IsValidUtf8("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
    EXPECT_FALSE(IsValidUtf8("caf\xE9"));
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));          // overlong '/'
    EXPECT_FALSE(IsValidUtf8("\xED\xB0\x80"));      // surrogate
    EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));  // beyond U+10FFFF
}

TEST(DecodeWindows1252, HighHalf)
{
    EXPECT_EQ(DecodeWindows1252("caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(DecodeWindows1252("\x80\x99"), "\xE2\x82\xAC\xE2\x84\xA2");  // € ™
    EXPECT_EQ(DecodeWindows1252("\x81"), "\xC2\x81");
    // Runs of ASCII between, before and after: kept as they are.
    EXPECT_EQ(DecodeWindows1252(""), "");
    EXPECT_EQ(DecodeWindows1252("plain text\r\n"), "plain text\r\n");
    EXPECT_EQ(DecodeWindows1252("\xE9t\xE9 \x80 5\xFF"), "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC 5\xC3\xBF");
    EXPECT_EQ(DecodeWindows1252(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

TEST(EscapeControls, NothingFromADiscDrivesTheTerminal)
{
    struct Case {
        std::string in, out;
    } const cases[] = {
        {"art\\lost_up.bmp", "art\\lost_up.bmp"},  // disc names keep their backslashes
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"a\x1b[2Jb", "a\\x1b[2Jb"},
        {std::string("nul\0tab\tcr\rlf\n", 14), "nul\\x00tab\\x09cr\\x0dlf\\x0a"},
        {"del\x7f", "del\\x7f"},
        {"c1\xC2\x9B" "31m", "c1\\u009b31m"},            // the one-byte CSI
        {"evil\xE2\x80\xAEgpj.exe", "evil\\u202egpj.exe"},  // a right-to-left override
        {"raw\xE4\xB2", "raw\\xe4\\xb2"},                 // bytes that are no UTF-8
    };
    for (const Case& c : cases)
        EXPECT_EQ(EscapeControls(c.in), c.out) << testing::PrintToString(c.in);
}

}  // namespace
}  // namespace qm
