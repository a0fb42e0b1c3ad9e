#include "core/posix/image.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/discfiles.h"
#include "core/discpath.h"
#include "temp_tree.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// An image made by xorriso from a small tree, opened as the player opens
// the disc it is handed; its programs copied out through the disc's files.
class ImageCopies : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::system("command -v xorriso >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "needs xorriso";
        t.Write("src/Data/default.qmk", "[General]\r\n");
        t.Write("src/PROG/TOOL.EXE", std::string(3000, 'T'));
        t.Write("src/PROG/BIG.EXE", std::string(9000, 'B'));
        t.Write("src/KIT/RUN.EXE", std::string(1000, 'R'));
        t.Write("src/KIT/HELPER.DLL", std::string(2000, 'H'));
        t.Write("src/KIT/DATA/TABLE.DAT", std::string(500, 'D'));
        image = t.Root() / "disc.iso";
        const std::string cmd = "xorriso -as mkisofs -J -R -o '" + image.string() + "' '" +
                                (t.Root() / "src").string() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const LocateResult located = LocateDiscPath(image);
        ASSERT_TRUE(located.disc);
        files = located.disc->files;
        cache = t.Root() / "cache" / "quillmark" / "from-images";
    }
    DiscFiles::Startable Copy(const fs::path& path, const fs::path& cacheDir, std::uint64_t maxBytes,
                              std::uint64_t folderBytes = 0) const
    {
        return files->ForStarting(path, cacheDir, maxBytes, folderBytes);
    }
    static std::string Read(const fs::path& p)
    {
        std::string s;
        EXPECT_EQ(ReadWholeFile(p, s), FileError::None);
        return s;
    }
    static unsigned Mode(const fs::path& p)
    {
        struct stat st {};
        ::lstat(p.c_str(), &st);
        return st.st_mode & 07777;
    }
    test::TempTree t;
    fs::path image, cache;
    std::shared_ptr<const DiscFiles> files;
};

TEST_F(ImageCopies, CopiedForThisUserAloneAndReused)
{
    const DiscFiles::Startable first = Copy(image / "PROG" / "TOOL.EXE", cache, 1 << 20);
    ASSERT_TRUE(first.path) << first.detail;
    EXPECT_EQ(Read(*first.path), std::string(3000, 'T'));
    EXPECT_EQ(Mode(*first.path), 0600u);
    EXPECT_EQ(Mode(first.path->parent_path()), 0700u);
    EXPECT_EQ(Mode(cache), 0700u);
    const auto written = fs::last_write_time(*first.path);
    // The name as the image spells it: the disc's own lookup has matched its case.
    const DiscFiles::Startable again = Copy(image / "PROG" / "TOOL.EXE", cache, 1 << 20);
    EXPECT_EQ(again.path, first.path);
    EXPECT_EQ(fs::last_write_time(*again.path), written);  // not written again
}

TEST_F(ImageCopies, AnotherImageAtTheSamePathGetsItsOwnProgram)
{
    const DiscFiles::Startable first = Copy(image / "PROG" / "TOOL.EXE", cache, 1 << 20);
    ASSERT_TRUE(first.path) << first.detail;
    // The same tree with the program's bytes changed, its size kept: the
    // file lies where it lay, so only its bytes tell the copies apart.
    t.Write("src/PROG/TOOL.EXE", std::string(3000, 'U'));
    const std::string cmd = "xorriso -as mkisofs -J -R -o '" + image.string() + "' '" +
                            (t.Root() / "src").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const LocateResult located = LocateDiscPath(image);
    ASSERT_TRUE(located.disc);
    const DiscFiles::Startable other =
        located.disc->files->ForStarting(image / "PROG" / "TOOL.EXE", cache, 1 << 20, 0);
    ASSERT_TRUE(other.path) << other.detail;
    EXPECT_TRUE(Read(*other.path) == std::string(3000, 'U')) << "the first image's copy was reused";
}

TEST_F(ImageCopies, CacheStaysWithinItsBound)
{
    const DiscFiles::Startable tool = Copy(image / "PROG" / "TOOL.EXE", cache, 10000);
    ASSERT_TRUE(tool.path);
    const DiscFiles::Startable big = Copy(image / "PROG" / "BIG.EXE", cache, 10000);
    ASSERT_TRUE(big.path) << big.detail;
    EXPECT_FALSE(fs::exists(*tool.path));  // the older copy made room
    EXPECT_TRUE(fs::exists(*big.path));
    EXPECT_EQ(Copy(image / "PROG" / "BIG.EXE", cache, 5000).error, FileError::TooLarge);
}

TEST_F(ImageCopies, RefusedWithAReason)
{
    struct Case {
        fs::path path;
        FileError error;
    };
    const std::vector<Case> cases = {
        {image / "PROG" / "NONE.EXE", FileError::NotFound},
        {image / "PROG", FileError::AccessDenied},
        {image / "PROG" / ".." / ".." / "etc" / "passwd", FileError::NotFound},
        {t.Root() / "src" / "PROG" / "TOOL.EXE", FileError::NotFound},  // not in an image
    };
    for (const Case& c : cases) {
        const DiscFiles::Startable r = Copy(c.path, cache, 1 << 20);
        EXPECT_FALSE(r.path) << c.path;
        EXPECT_EQ(r.error, c.error) << c.path;
    }
    // A cache folder that others may write, or that is a link, is not used.
    fs::create_directories(t.Root() / "shared" / "from-images");
    fs::permissions(t.Root() / "shared" / "from-images", fs::perms::all);
    EXPECT_EQ(Copy(image / "PROG" / "TOOL.EXE", t.Root() / "shared" / "from-images", 1 << 20).error,
              FileError::AccessDenied);
    fs::create_directories(t.Root() / "elsewhere");
    fs::create_directory_symlink(t.Root() / "elsewhere", t.Root() / "linked");
    EXPECT_EQ(Copy(image / "PROG" / "TOOL.EXE", t.Root() / "linked", 1 << 20).error,
              FileError::AccessDenied);
}

TEST_F(ImageCopies, AProgramsFolderGoesWithItWithinItsBound)
{
    struct Case {
        std::uint64_t folderBytes;
        bool folderCopied;
        std::vector<std::string> beside;  // what the copy's folder holds
    };
    const std::vector<Case> cases = {
        {1 << 20, true, {"DATA/TABLE.DAT", "HELPER.DLL", "RUN.EXE"}},
        {3500, true, {"DATA/TABLE.DAT", "HELPER.DLL", "RUN.EXE"}},  // exactly its size
        {3499, false, {"RUN.EXE"}},
        {0, false, {"RUN.EXE"}},  // not asked for
    };
    for (const Case& c : cases) {
        const DiscFiles::Startable r = Copy(image / "KIT" / "RUN.EXE", cache, 1 << 20, c.folderBytes);
        ASSERT_TRUE(r.path) << c.folderBytes << ": " << r.detail;
        EXPECT_EQ(r.folderCopied, c.folderCopied) << c.folderBytes;
        EXPECT_EQ(r.detail.empty(), c.folderCopied || c.folderBytes == 0) << r.detail;
        if (!r.detail.empty()) {
            EXPECT_NE(r.detail.find("more than " + std::to_string(c.folderBytes) + " bytes"), std::string::npos)
                << r.detail;
        }
        std::vector<std::string> beside;
        for (fs::recursive_directory_iterator it(r.path->parent_path()), end; it != end; ++it)
            if (it->is_regular_file())
                beside.push_back(it->path().lexically_relative(r.path->parent_path()).generic_string());
        std::sort(beside.begin(), beside.end());
        EXPECT_EQ(beside, c.beside) << c.folderBytes;
        EXPECT_EQ(Read(*r.path), std::string(1000, 'R'));
    }
    // No folder but the copies' own is left behind, half-written or not.
    for (const auto& e : fs::directory_iterator(cache))
        EXPECT_EQ(e.path().extension().string().find(".part"), std::string::npos) << e.path();
}

TEST_F(ImageCopies, AFolderCopyIsReusedWhileWholeAndMadeAgainWhenNot)
{
    const DiscFiles::Startable first = Copy(image / "KIT" / "RUN.EXE", cache, 1 << 20, 1 << 20);
    ASSERT_TRUE(first.path && first.folderCopied) << first.detail;
    const fs::path helper = first.path->parent_path() / "HELPER.DLL";
    EXPECT_EQ(Read(helper), std::string(2000, 'H'));
    EXPECT_EQ(Mode(first.path->parent_path() / "DATA"), 0700u);
    const auto written = fs::last_write_time(helper);
    const DiscFiles::Startable again = Copy(image / "KIT" / "RUN.EXE", cache, 1 << 20, 1 << 20);
    EXPECT_EQ(again.path, first.path);
    EXPECT_EQ(fs::last_write_time(helper), written);  // not written again
    // A file gone or changed in size: the copy is made again, whole.
    for (const auto& change : {std::function<void()>([&] { fs::remove(helper); }),
                               std::function<void()>([&] { fs::resize_file(first.path->parent_path() / "DATA" / "TABLE.DAT", 1); })}) {
        change();
        const DiscFiles::Startable fresh = Copy(image / "KIT" / "RUN.EXE", cache, 1 << 20, 1 << 20);
        ASSERT_TRUE(fresh.path) << fresh.detail;
        EXPECT_EQ(Read(helper), std::string(2000, 'H'));
        EXPECT_EQ(Read(first.path->parent_path() / "DATA" / "TABLE.DAT"), std::string(500, 'D'));
    }
}

// An image cut short, as a download or a copy that stopped leaves it: what
// lies before the end reads as ever, what lies past it is told apart.
class TruncatedImages : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::system("command -v xorriso >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "needs xorriso";
        for (const auto& [name, bytes] : files)
            t.Write("src/" + name, bytes);
        const fs::path iso = t.Root() / "disc.iso";
        const std::string cmd = "xorriso -as mkisofs -R -no-pad -o '" + iso.string() + "' '" +
                                (t.Root() / "src").string() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::ifstream in(iso, std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_EQ(whole.size() % kIsoBlock, 0u);
    }
    std::shared_ptr<DiscImage> Cut(std::size_t bytes, std::string& error) const
    {
        return DiscImage::FromMemory(whole.substr(0, bytes), kCookedFraming, "cut.iso", error);
    }
    // The sector of the top folder's records, as the volume descriptor gives it.
    std::uint32_t TopFolder() const
    {
        const auto* p = reinterpret_cast<const unsigned char*>(whole.data()) + 16 * kIsoBlock + 156 + 2;
        return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
    }
    const std::vector<std::pair<std::string, std::string>> files = {
        {"Data/default.qmk", "[General]\r\n"},
        {"Data/art/a.bmp", std::string(3000, 'A')},
        {"Data/big.txt", std::string(40000, 'B')},
        {"Data/zz/z.txt", "z"},
    };
    test::TempTree t;
    std::string whole;
};

TEST_F(TruncatedImages, WhatLiesBeforeTheEndReadsAndWhatLiesPastItIsTold)
{
    const std::size_t sectors = whole.size() / kIsoBlock;
    std::string error;
    const DiscImage::Entry big = *Cut(whole.size(), error)->Find("Data/big.txt");
    std::size_t pastEnd = 0;
    for (const std::size_t cut : {whole.size(), whole.size() - 1000, whole.size() * 9 / 10,
                                  (big.lsn + 5) * std::size_t(kIsoBlock), big.lsn * std::size_t(kIsoBlock)}) {
        SCOPED_TRACE(cut);
        const auto image = Cut(cut, error);
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(image->VolumeSectors(), sectors);
        EXPECT_EQ(image->SectorsHeld(), cut / kIsoBlock);
        EXPECT_EQ(image->Truncated(), cut < whole.size());
        for (const auto& [name, bytes] : files) {
            const DiscImage::Entry* entry = image->Find(name);
            ASSERT_TRUE(entry) << name;
            const bool past = entry->lsn + (entry->size + kIsoBlock - 1) / kIsoBlock > cut / kIsoBlock;
            EXPECT_EQ(entry->pastEnd, past) << name;
            pastEnd += past ? 1 : 0;
            std::string read(entry->size, '\0');
            EXPECT_EQ(image->Read(*entry, read.data()), past ? FileError::Truncated : FileError::None) << name;
            if (!past)
                EXPECT_EQ(read, bytes) << name;
        }
    }
    EXPECT_GE(pastEnd, 3u);  // the cuts did reach the files
}

TEST_F(TruncatedImages, FoldersPastTheEndListWhatTheImageHoldsOfThem)
{
    // The top folder and nothing after it: Data is named, its names are gone.
    std::string error;
    const auto image = Cut((TopFolder() + 1) * std::size_t(kIsoBlock), error);
    ASSERT_TRUE(image) << error;
    EXPECT_TRUE(image->Truncated());
    const auto top = image->List("");
    ASSERT_TRUE(top);
    ASSERT_EQ(top->entries.size(), 1u);
    EXPECT_EQ(top->entries[0].name, "Data");
    ASSERT_TRUE(image->Find("Data"));
    EXPECT_TRUE(image->Find("Data")->pastEnd);
    const auto data = image->List("Data");
    ASSERT_TRUE(data);  // a folder, of which the image holds nothing
    EXPECT_TRUE(data->entries.empty());
    EXPECT_FALSE(image->Find("Data/default.qmk"));

    // Without even the top folder there is no disc to play.
    EXPECT_FALSE(Cut(TopFolder() * std::size_t(kIsoBlock), error));
    EXPECT_NE(error.find("its folder / lies past the end of the file: it is truncated"), std::string::npos) << error;
}

}  // namespace
}  // namespace qm
