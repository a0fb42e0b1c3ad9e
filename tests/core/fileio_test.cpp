#include "core/posix/fileio.h"
#include "core/discfiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "temp_tree.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// Makes a Unix socket file at `path`; false when the path is too long for
// one (the case is then skipped).
bool MakeSocket(const fs::path& path)
{
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const std::string s = path.string();
    if (s.size() >= sizeof(addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (sock < 0)
        return false;
    const bool ok = ::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(sock);  // the file stays behind, with no one listening
    return ok;
}

// Nothing but a regular file is opened, and a FIFO with no writer does not
// hold the open (were it to block, this test would never finish).
TEST(OpenDiscFile, RefusesAtOnceWhatIsNotARegularFile)
{
    test::TempTree tree;
    tree.Write("page.qmk", "[General]\n");
    tree.Write("empty.qmk", "");
    const fs::path& r = tree.Root();
    ASSERT_EQ(::mkfifo((r / "fifo.qmk").c_str(), 0600), 0);
    fs::create_directory(r / "folder.qmk");
    fs::create_symlink(r / "fifo.qmk", r / "to-fifo.qmk");
    fs::create_symlink("/dev/null", r / "device.bmp");
    const bool haveSocket = MakeSocket(r / "socket.wav");

    struct Case {
        const char* name;
        FileError expected;
    } cases[] = {
        {"page.qmk", FileError::None},
        {"empty.qmk", FileError::None},
        {"missing.qmk", FileError::NotFound},
        {"page.qmk/below", FileError::NotFound},
        {"fifo.qmk", FileError::NotRegularFile},
        {"to-fifo.qmk", FileError::NotRegularFile},
        {"device.bmp", FileError::NotRegularFile},
        {"socket.wav", FileError::NotRegularFile},
        {"folder.qmk", FileError::AccessDenied},
    };
    for (const Case& c : cases) {
        if (std::string(c.name) == "socket.wav" && !haveSocket)
            continue;
        int fd = 12345;
        EXPECT_EQ(OpenDiscFile(r / c.name, fd), c.expected) << c.name;
        if (c.expected == FileError::None) {
            ASSERT_GE(fd, 0) << c.name;
            // Handed back ready for ordinary blocking reads, and not
            // inherited by programs the player starts.
            const int flags = ::fcntl(fd, F_GETFL);
            EXPECT_EQ(flags & O_NONBLOCK, 0) << c.name;
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << c.name;
            ::close(fd);
        } else {
            EXPECT_EQ(fd, -1) << c.name;
        }
        // Whole-file reading goes through the same door.
        std::string bytes = "stale";
        EXPECT_EQ(ReadWholeFile(r / c.name, bytes), c.expected) << c.name;
        if (c.expected != FileError::None) {
            EXPECT_EQ(bytes, "") << c.name;
        }
    }
}

TEST(ReadWholeFile, ContentsAndSizeLimit)
{
    test::TempTree tree;
    const fs::path p = tree.Write("bg.bmp", "BM0123456789");
    std::string bytes;
    EXPECT_EQ(ReadWholeFile(p, bytes), FileError::None);
    EXPECT_EQ(bytes, "BM0123456789");
    EXPECT_EQ(ReadWholeFile(p, bytes, 12), FileError::None);
    EXPECT_EQ(ReadWholeFile(p, bytes, 11), FileError::TooLarge);
    EXPECT_EQ(bytes, "");
}

TEST(FolderFilesOpen, ReadsAtAnyOffsetAndRefusesWhatOpeningRefuses)
{
    test::TempTree tree;
    const fs::path p = tree.Write("clip.avi", "RIFF0123456789");
    FileError error = FileError::Other;
    std::unique_ptr<ByteSource> src = FolderFiles()->Open(p, error);
    ASSERT_TRUE(src);
    EXPECT_EQ(error, FileError::None);
    EXPECT_EQ(src->Size(), 14u);
    char buf[8] = {};
    EXPECT_EQ(src->ReadAt(4, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(src->ReadAt(10, buf, 8), 4);  // short at the end
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(src->ReadAt(14, buf, 8), 0);

    EXPECT_FALSE(FolderFiles()->Open(tree.Root() / "none.avi", error));
    EXPECT_EQ(error, FileError::NotFound);
    EXPECT_FALSE(FolderFiles()->Open(tree.Root(), error));
    EXPECT_EQ(error, FileError::AccessDenied);
}

TEST(FileErrorReason, MissingOrUnreadable)
{
    struct Case {
        FileError error;
        const char* reason;
    } cases[] = {
        {FileError::None, ""},
        {FileError::NotFound, "missing"},
        {FileError::InvalidPath, "unreadable"},
        {FileError::AccessDenied, "unreadable"},
        {FileError::SharingViolation, "unreadable"},
        {FileError::TooLarge, "unreadable"},
        {FileError::NotRegularFile, "unreadable"},
        {FileError::Other, "unreadable"},
        {FileError::Truncated, "truncated"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(FileErrorReason(c.error), c.reason) << int(c.error);
}

}  // namespace
}  // namespace qm
