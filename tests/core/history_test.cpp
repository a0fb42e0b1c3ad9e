#include "core/history.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "core/inspect.h"
#include "temp_tree.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using Names = std::deque<std::string>;

TEST(PageHistory, RecordsNamesAndWalksBack)
{
    PageHistory h;
    EXPECT_EQ(h.Record("a.qmk"), "a.qmk");
    EXPECT_EQ(h.Record("b.qmk"), "b.qmk");
    EXPECT_EQ(h.Names(), (Names{"b.qmk", "a.qmk"}));
    EXPECT_EQ(h.Record("GoBack"), "a.qmk");
    EXPECT_EQ(h.Names(), (Names{"a.qmk"}));
    // Nothing to go back to: the history stays.
    EXPECT_EQ(h.Record("GoBack"), std::nullopt);
    EXPECT_EQ(h.Names(), (Names{"a.qmk"}));
    // Only the exact text is special.
    EXPECT_EQ(h.Record("goback"), "goback");
    EXPECT_EQ(h.Record("GOBACK"), "GOBACK");
    EXPECT_EQ(h.Names(), (Names{"GOBACK", "goback", "a.qmk"}));
}

// A disc resumed: the history it was left with lies under the page opened
// first, and GoBack walks down it.
TEST(PageHistory, SeededHistoryWalksBack)
{
    PageHistory h;
    h.Seed(Names{"two.qmk", "default.qmk"});
    EXPECT_EQ(h.Record("three.qmk"), "three.qmk");
    EXPECT_EQ(h.Names(), (Names{"three.qmk", "two.qmk", "default.qmk"}));
    EXPECT_EQ(h.Record("GoBack"), "two.qmk");
    EXPECT_EQ(h.Record("GoBack"), "default.qmk");
    EXPECT_EQ(h.Record("GoBack"), std::nullopt);
}

// Records what the page-opening operation asks of the document side.
class FakeHost : public PageHost {
public:
    void ReportOpenFailure(const fs::path& path, FileError error) override
    {
        events.push_back("fail " + path.filename().string() + " " + std::to_string(int(error)));
    }
    void ShowPage(const fs::path& path, const std::string& bytes) override
    {
        events.push_back((bytes.empty() ? "empty " : "load ") + path.filename().string());
    }
    void BringForward() override { events.push_back("forward"); }

    std::vector<std::string> TakeEvents() { return std::exchange(events, {}); }
    std::vector<std::string> events;
};

class Opener : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.Write("Data/a.qmk", "[General]\n");
        tree.Write("Data/B.QMK", "[General]\n");
        tree.Write("Data/zero.qmk", "");
        tree.Write("Data/menu/intro.qmk", "[General]\n");
        tree.Write("Data/goback", "[General]\n");
        fs::create_directories(tree.Root() / "Data/folder.qmk");
    }
    using Ev = std::vector<std::string>;

    test::TempTree tree;
    Disc disc{tree.Root(), FolderFiles()};
    FakeHost host;
    PageOpener opener{disc, host};
};

TEST_F(Opener, OpensGoesBackAndSkipsTheSamePage)
{
    EXPECT_EQ(opener.OpenDocumentFile("a.qmk").result, OpenResult::Loaded);
    EXPECT_EQ(opener.OpenDocumentFile("b.qmk").result, OpenResult::Loaded);
    EXPECT_EQ(host.TakeEvents(), (Ev{"load a.qmk", "load B.QMK"}));

    // The same page again is stored, but not reloaded.
    OpenOutcome again = opener.OpenDocumentFile("B.qmk");
    EXPECT_EQ(again.result, OpenResult::Same);
    EXPECT_EQ(opener.History().Names(), (Names{"B.qmk", "b.qmk", "a.qmk"}));
    // GoBack removes one entry and finds b on screen already.
    EXPECT_EQ(opener.OpenDocumentFile("GoBack").result, OpenResult::Same);
    EXPECT_EQ(opener.OpenDocumentFile("GoBack").result, OpenResult::Loaded);
    EXPECT_EQ(opener.History().Names(), (Names{"a.qmk"}));
    EXPECT_EQ(host.TakeEvents(), (Ev{"forward", "forward", "load a.qmk"}));

    EXPECT_EQ(opener.OpenDocumentFile("GoBack").result, OpenResult::Ignored);
    EXPECT_EQ(opener.History().Names(), (Names{"a.qmk"}));
    EXPECT_TRUE(host.TakeEvents().empty());
}

TEST_F(Opener, FailedNamesAreStoredAndGoBackReturnsWithoutReload)
{
    opener.OpenDocumentFile("a.qmk");
    OpenOutcome failed = opener.OpenDocumentFile("missing.qmk");
    EXPECT_EQ(failed.result, OpenResult::Failed);
    EXPECT_EQ(failed.error, FileError::NotFound);
    EXPECT_EQ(failed.path, tree.Root() / "Data/missing.qmk");
    EXPECT_EQ(opener.History().Names(), (Names{"missing.qmk", "a.qmk"}));
    EXPECT_EQ(opener.CurrentPath(), tree.Root() / "Data/a.qmk");
    EXPECT_EQ(opener.OpenDocumentFile("GoBack").result, OpenResult::Same);
    EXPECT_EQ(host.TakeEvents(), (Ev{"load a.qmk", "fail missing.qmk 1", "forward"}));
}

TEST_F(Opener, SpecialCasesOfNames)
{
    EXPECT_EQ(opener.OpenDocumentFile("goback").result, OpenResult::Loaded);  // a page name
    EXPECT_EQ(opener.OpenDocumentFile("menu\\intro.qmk").result, OpenResult::Loaded);
    EXPECT_EQ(opener.CurrentPath(), tree.Root() / "Data/menu/intro.qmk");
    EXPECT_EQ(opener.OpenDocumentFile("zero.qmk").result, OpenResult::Empty);
    OpenOutcome dir = opener.OpenDocumentFile("folder.qmk");
    EXPECT_EQ(dir.result, OpenResult::Failed);
    EXPECT_EQ(dir.error, FileError::AccessDenied);
    EXPECT_EQ(host.TakeEvents(), (Ev{"load goback", "load intro.qmk", "empty zero.qmk", "fail folder.qmk 3"}));
}

TEST_F(Opener, PagesBehindALinkOffTheDiscAreNotFound)
{
    test::TempTree outside;
    outside.Write("secret.qmk", "[General]\n");
    fs::create_directory_symlink(outside.Root(), tree.Root() / "Data/away");
    fs::create_symlink("menu/intro.qmk", tree.Root() / "Data/near.qmk");
    OpenOutcome away = opener.OpenDocumentFile("away\\secret.qmk");
    EXPECT_EQ(away.result, OpenResult::Failed);
    EXPECT_EQ(away.error, FileError::NotFound);
    EXPECT_EQ(away.path, tree.Root() / "Data/away/secret.qmk");
    EXPECT_EQ(opener.OpenDocumentFile("near.qmk").result, OpenResult::Loaded);
    EXPECT_EQ(host.TakeEvents(), (Ev{"fail secret.qmk 1", "load near.qmk"}));
}

TEST(OpenFailureMessage, Texts)
{
    const fs::path p = "/disc/Data/x.qmk";
    EXPECT_EQ(OpenFailureMessage(FileError::NotFound, p), "/disc/Data/x.qmk was not found.");
    EXPECT_EQ(OpenFailureMessage(FileError::InvalidPath, p), "/disc/Data/x.qmk contains an invalid path.");
    EXPECT_EQ(OpenFailureMessage(FileError::AccessDenied, p), "Access to /disc/Data/x.qmk was denied.");
    EXPECT_EQ(OpenFailureMessage(FileError::NotRegularFile, p), "Access to /disc/Data/x.qmk was denied.");
    EXPECT_EQ(OpenFailureMessage(FileError::SharingViolation, p),
              "A sharing violation occurred while accessing /disc/Data/x.qmk.");
    EXPECT_EQ(OpenFailureMessage(FileError::Other, p),
              "An unknown error occurred while accessing /disc/Data/x.qmk.");
}

}  // namespace
}  // namespace qm
