#include "core/discfiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/bandedread.h"
#include "core/check.h"
#include "core/disc.h"
#include "core/discpath.h"
#include "core/posix/image.h"
#include "bmp_builder.h"
#include "temp_tree.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// One tree, and the same tree as each kind of disc: the folder itself, an
// ISO image with Rock Ridge and Joliet, a Joliet-only image, a BIN/CUE dump,
// Nero images (disc-at-once with raw sectors and their pre-gap, the old
// track-at-once chunks over mode-2 sectors), cdrdao tables of contents (a
// data file with something before the track, raw mode-2 sectors), and the
// ISO and a Nero image held in memory. Every kind answers one table of cases.
class DiscFilesKinds : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite()
    {
        tree = new test::TempTree;
        if (std::system("command -v xorriso >/dev/null 2>&1") != 0)
            return;
        tree->Write("src/Data/default.qmk", "[General]\r\nBackground=art\\Pic.bmp\r\n");
        std::string big;
        for (int i = 0; i < 10000; ++i)
            big += char('a' + i % 26);
        tree->Write("src/Data/art/Pic.bmp", big);  // several sectors
        std::string bigger(600 * 1024 + 3, '\0');
        for (std::size_t i = 0; i < bigger.size(); ++i)
            bigger[i] = char((i * 131) ^ (i >> 9));
        tree->Write("src/Data/art/Big.bmp", bigger);  // read in bands
        tree->Write("src/Data/A long name.txt", "long");
        tree->Write("src/Data/empty.txt", "");
        const fs::path src = tree->Root() / "src";
        auto iso = [&](const char* name, const char* flags) {
            const fs::path out = tree->Root() / name;
            const std::string cmd = std::string("xorriso -as mkisofs ") + flags + " -o '" + out.string() + "' '" +
                                    src.string() + "' >/dev/null 2>&1";
            return std::system(cmd.c_str()) == 0;
        };
        made = iso("disc.iso", "-R -J") && iso("joliet.iso", "-J");
        const std::string bincue = "python3 '" + std::string(QM_SCRIPTS) + "/make_bincue.py' '" +
                                   (tree->Root() / "disc.iso").string() + "' '" + (tree->Root() / "disc.cue").string() +
                                   "' >/dev/null 2>&1";
        made = made && std::system(bincue.c_str()) == 0;
        // Each wrapper of the ISO image, as the script writes it.
        const std::pair<const char*, const char*> wrappers[] = {
            {"dao.nrg", "--framing raw1 --pregap"},
            {"tao.nrg", "--framing mode2 --version 1 --tao"},
            {"offset.toc", "--offset 1000 --pregap"},
            {"raw.toc", "--framing raw2"},
        };
        for (const auto& [name, flags] : wrappers) {
            const std::string wrap = "python3 '" + std::string(QM_SCRIPTS) + "/make_nrg_toc.py' '" +
                                     (tree->Root() / "disc.iso").string() + "' '" + (tree->Root() / name).string() +
                                     "' " + flags + " >/dev/null 2>&1";
            made = made && std::system(wrap.c_str()) == 0;
        }
    }
    static void TearDownTestSuite()
    {
        delete tree;
        tree = nullptr;
    }
    void SetUp() override
    {
        if (!made)
            GTEST_SKIP() << "needs xorriso";
        const std::string kind = GetParam();
        if (kind == "folder") {
            root = tree->Root() / "src";
            files = FolderFiles();
            return;
        }
        std::string error;
        if (kind == "memory" || kind == "memory-nrg") {
            const bool nero = kind == "memory-nrg";
            root = tree->Root() / (nero ? "memory.nrg" : "memory.iso");
            std::ifstream in(tree->Root() / (nero ? "dao.nrg" : "disc.iso"), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            files = ImageFiles(root, nero ? DiscImage::NeroFromMemory(std::move(bytes), "memory.nrg", error)
                                          : DiscImage::FromMemory(std::move(bytes), kCookedFraming, "memory.iso", error));
            ASSERT_TRUE(files) << error;
            return;
        }
        const std::map<std::string, std::string> names = {
            {"iso", "disc.iso"}, {"joliet", "joliet.iso"}, {"bincue", "disc.cue"}, {"nrg-dao", "dao.nrg"},
            {"nrg-tao", "tao.nrg"}, {"toc", "offset.toc"}, {"toc-raw", "raw.toc"},
        };
        root = tree->Root() / names.at(kind);
        const LocateResult located = LocateDiscPath(root);
        ASSERT_TRUE(located.disc) << located.error;
        files = located.disc->files;
    }
    static inline test::TempTree* tree = nullptr;
    static inline bool made = false;
    fs::path root;
    std::shared_ptr<const DiscFiles> files;
};

TEST_P(DiscFilesKinds, ListStatReadAndOpenAlike)
{
    ASSERT_TRUE(files);
    EXPECT_EQ(files->IsImage(), std::string(GetParam()) != "folder");
    const fs::path data = root / "Data";

    // Listings: names as the disc spells them, with their kinds.
    const std::optional<FolderListing> listing = files->List(data);
    ASSERT_TRUE(listing);
    std::vector<std::string> names;
    for (const FolderEntry& e : listing->entries)
        names.push_back(e.name + (e.type == EntryType::Folder ? "/" : ""));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A long name.txt", "art/", "default.qmk", "empty.txt"}));
    EXPECT_TRUE(files->Stamp(data));
    EXPECT_FALSE(files->Stamp(data / "default.qmk"));
    EXPECT_FALSE(files->List(data / "none"));
    // The pages named in the hint for a missing first page.
    EXPECT_EQ(PagesInData(*files, root), std::vector<std::string>{"default.qmk"});

    struct Case {
        const char* path;
        FileError error;
        std::size_t size;
    };
    const Case cases[] = {
        {"Data/default.qmk", FileError::None, 35},
        {"Data/art/Pic.bmp", FileError::None, 10000},
        {"Data/art/Big.bmp", FileError::None, 600 * 1024 + 3},
        {"Data/A long name.txt", FileError::None, 4},
        {"Data/empty.txt", FileError::None, 0},
        {"Data/none.txt", FileError::NotFound, 0},
        {"Data/art", FileError::AccessDenied, 0},
        {"Data/art/../default.qmk", FileError::None, 35},
        {"../outside.txt", FileError::NotFound, 0},  // nothing above the disc's top
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const fs::path p = root / c.path;
        std::string bytes;
        EXPECT_EQ(files->Read(p, bytes), c.error);
        EXPECT_EQ(bytes.size(), c.size);
        if (c.error == FileError::None) {  // the very bytes of the file the image was made of
            std::ifstream in(tree->Root() / "src" / fs::path(c.path).lexically_normal(), std::ios::binary);
            EXPECT_EQ(bytes, std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
        }
        EXPECT_EQ(files->Size(p).has_value(), c.error == FileError::None);
        // Read in bands at once: the same bytes, or the same refusal.
        for (int bands : {1, 4}) {
            std::vector<std::uint8_t> banded(3, 9);  // memory that held something else
            BandedRead read;
            read.Start(*files, p, banded, bands);
            for (int b = read.Bands(); b-- > 0;)  // in any order
                read.ReadBand(b);
            EXPECT_EQ(read.Finish(), c.error) << bands;
            EXPECT_EQ(std::string(banded.begin(), banded.end()), bytes) << bands;
        }
        if (c.error != FileError::None) {
            FileError why;
            EXPECT_FALSE(files->Open(p, why));
            EXPECT_EQ(why, c.error);
            continue;
        }
        EXPECT_EQ(files->Size(p), c.size);
        std::vector<std::uint8_t> again;
        EXPECT_EQ(files->Read(p, again), FileError::None);
        EXPECT_EQ(std::string(again.begin(), again.end()), bytes);
        if (c.size > 0) {
            EXPECT_EQ(files->Read(p, bytes, c.size - 1), FileError::TooLarge);
        }
        // At any offset, across sectors, short at the end.
        FileError why;
        std::unique_ptr<ByteSource> source = files->Open(p, why);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->Size(), c.size);
        std::string expected;
        files->Read(p, expected);
        for (std::uint64_t offset : {std::uint64_t(0), std::uint64_t(2040), std::uint64_t(c.size / 2)}) {
            char buffer[100];
            const std::int64_t n = source->ReadAt(offset, buffer, sizeof buffer);
            const std::size_t want = offset >= c.size ? 0 : std::min<std::size_t>(sizeof buffer, c.size - offset);
            ASSERT_EQ(n, std::int64_t(want));
            EXPECT_EQ(std::string(buffer, want), expected.substr(std::min<std::size_t>(offset, c.size), want));
        }
        // A descriptor for the libraries that read one.
        int fd = -1;
        ASSERT_EQ(files->OpenDescriptor(p, fd), FileError::None);
        std::string viaFd(c.size, '\0');
        EXPECT_EQ(ReadDiscFileAt(fd, 0, viaFd.data(), viaFd.size()), std::int64_t(c.size));
        EXPECT_EQ(viaFd, expected);
        CloseDiscFile(fd);
    }
}

// Read in bands, a file larger than the caller takes is refused before
// anything is read, and one that shrinks meanwhile gives what is left.
TEST(BandedRead, RefusedWhenLargeWhatIsLeftWhenCut)
{
    test::TempTree tree;
    std::string big(900 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = char((i * 131) ^ (i >> 9));
    const fs::path file = tree.Write("big.bmp", big);
    std::vector<std::uint8_t> out;
    BandedRead limited;
    limited.Start(*FolderFiles(), file, out, 4, 1000);
    EXPECT_EQ(limited.Bands(), 0);
    EXPECT_EQ(limited.Finish(), FileError::TooLarge);
    EXPECT_TRUE(out.empty());
    BandedRead shrinking;
    shrinking.Start(*FolderFiles(), file, out, 4);
    ASSERT_EQ(shrinking.Bands(), 4);
    ASSERT_EQ(::truncate(file.c_str(), 300 * 1024 + 5), 0);
    for (int b = 0; b < shrinking.Bands(); ++b)
        shrinking.ReadBand(b);
    EXPECT_EQ(shrinking.Finish(), FileError::None);
    EXPECT_TRUE(out == std::vector<std::uint8_t>(big.begin(), big.begin() + 300 * 1024 + 5));
}

INSTANTIATE_TEST_SUITE_P(Kinds, DiscFilesKinds,
                         ::testing::Values("folder", "iso", "joliet", "bincue", "nrg-dao", "nrg-tao", "toc", "toc-raw",
                                           "memory", "memory-nrg"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Discs held in memory as images of their own: each tree of `tree` made
// into an ISO image by xorriso and opened from its bytes.
class ImagesInMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::system("command -v xorriso >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "needs xorriso";
    }
    // The image of the folder `below` of the tree, as the files of a disc
    // whose path is `at`.
    std::shared_ptr<const DiscFiles> Image(const std::string& below, const fs::path& at)
    {
        const fs::path out = tree.Root() / (below + ".iso");
        const std::string cmd = "xorriso -as mkisofs -R -J -V '" + below + "' -o '" + out.string() + "' '" +
                                (tree.Root() / below).string() + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        std::ifstream in(out, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string error;
        auto image = DiscImage::FromMemory(std::move(bytes), kCookedFraming, below, error);
        EXPECT_TRUE(image) << error;
        return image ? ImageFiles(at, std::move(image)) : nullptr;
    }
    static std::string Read(const Disc& disc, std::string_view page)
    {
        std::string bytes;
        const auto path = disc.ResolvePage(page);
        return path && disc.ReadFile(*path, bytes) == FileError::None ? bytes : "(none)";
    }
    static std::vector<std::string> Pages(const Disc& disc)
    {
        std::vector<std::string> names;
        for (const CheckedPage& p : CheckDisc(disc).pages)
            names.push_back(p.name);
        std::sort(names.begin(), names.end());
        return names;
    }
    test::TempTree tree;
};

// An image whose path is a real disc folder: everything comes from the
// image, nothing from the folder it stands in for.
TEST_F(ImagesInMemory, FindNothingOnTheFileSystem)
{
    tree.Write("image/Data/default.qmk", "[General]\r\nBackground=Art\\Pic.bmp\r\n");
    const std::string bitmap = test::MakeGradientBmp(4, 3, 24);
    tree.Write("image/Data/ART/PIC.BMP", bitmap);
    const fs::path at = tree.Root() / "shadow";
    tree.Write("shadow/Data/default.qmk", "[General]\r\nWave=here.wav\r\n");
    tree.Write("shadow/Data/only here.qmk", "[General]\r\n");
    tree.Write("shadow/Data/art/Pic.bmp", "folder's");
    tree.Write("shadow/Data/here.wav", "RIFF");
    const Disc disc(at, Image("image", at));

    EXPECT_EQ(Read(disc, "default.qmk"), "[General]\r\nBackground=Art\\Pic.bmp\r\n");
    EXPECT_EQ(Read(disc, "only here.qmk"), "(none)");
    const fs::path data = disc.MakeDataPath("");
    const auto picture = disc.ResolveMedia(data, "art\\pic.bmp");  // the image's names, any case
    ASSERT_TRUE(picture);
    EXPECT_EQ(*picture, at / "Data" / "ART" / "PIC.BMP");
    EXPECT_EQ(disc.Files().Size(*picture), bitmap.size());
    EXPECT_FALSE(disc.ResolveMedia(data, "here.wav"));
    EXPECT_EQ(disc.Files().Size(at / "Data" / "art" / "Pic.bmp"), std::nullopt);
    EXPECT_EQ(Pages(disc), (std::vector<std::string>{"default.qmk"}));
    const CheckResult check = CheckDisc(disc);
    EXPECT_TRUE(check.problems.empty()) << check.problems.front().detail;
    EXPECT_EQ(check.pages.front().width, 4);  // the image's picture, not the folder's
    EXPECT_EQ(check.title, "shadow");
}

// Two images open at once, even at one path (an image replaced by another
// while the first is still open): each disc reads its own.
TEST_F(ImagesInMemory, TwoOpenAtOnceEachReadTheirOwn)
{
    tree.Write("first/Data/default.qmk", "[General]\r\nAutoClose=1\r\n");
    tree.Write("first/Data/one.qmk", "[General]\r\n");
    tree.Write("second/Data/DEFAULT.QMK", "[General]\r\nAutoClose=2\r\n");
    tree.Write("second/Data/two.qmk", "[General]\r\n");
    const fs::path at = tree.Root() / "disc.iso";
    const fs::path elsewhere = tree.Root() / "other.iso";
    const Disc first(at, Image("first", at));
    const Disc second(at, Image("second", at));
    const Disc third(elsewhere, Image("second", elsewhere));

    for (int round = 0; round < 2; ++round) {  // the same answers, whichever is asked first
        SCOPED_TRACE(round);
        EXPECT_EQ(Read(first, "default.qmk"), "[General]\r\nAutoClose=1\r\n");
        EXPECT_EQ(Read(second, "default.qmk"), "[General]\r\nAutoClose=2\r\n");
        EXPECT_EQ(Read(third, "default.qmk"), "[General]\r\nAutoClose=2\r\n");
        EXPECT_EQ(Pages(first), (std::vector<std::string>{"default.qmk", "one.qmk"}));
        EXPECT_EQ(Pages(second), (std::vector<std::string>{"DEFAULT.QMK", "two.qmk"}));
        EXPECT_EQ(first.Files().VolumeId(), "first");
        EXPECT_EQ(second.Files().VolumeId(), "second");
        EXPECT_FALSE(first.Files().Size(at / "Data" / "two.qmk"));
        EXPECT_FALSE(third.Files().Size(at / "Data" / "two.qmk"));  // not its path
    }
}

}  // namespace
}  // namespace qm
