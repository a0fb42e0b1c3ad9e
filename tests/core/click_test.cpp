#include "core/click.h"

#include <gtest/gtest.h>

#include "temp_tree.h"

namespace qm {
namespace {

using Log = std::vector<std::string>;

class RecordingHost : public ClickHost {
public:
    void DestroyMainWindow() override { log.push_back("exit"); }
    void SetCurrentURL(const std::string& u) override { log.push_back("url " + u); }
    void LaunchBrowser() override { log.push_back("launch"); }
    void SelectAndStoreBrowser() override { log.push_back("setup"); }
    void ScrollToBookmark(int n) override { log.push_back("scroll " + std::to_string(n)); }
    void SetPendingBookmark(int n) override { log.push_back("pending " + std::to_string(n)); }
    void OpenPage(const std::string& name) override { log.push_back("open " + name); }
    void StartProgram(const std::string& run) override { log.push_back("run " + run); }
    Log log;
};

TEST(Click, OrderOfTests)
{
    struct Case {
        const char* what;
        ClickFields fields;
        Log expected;
    } cases[] = {
        {"exit sets no address", {"Exit", "http://x", 2, "\\a.exe", ""}, {"exit"}},
        {"exit in other case is a page", {"exit", "", -1, "", ""}, {"open exit"}},
        {"url then page", {"b.qmk", "http://x", -1, "", ""}, {"url http://x", "open b.qmk"}},
        {"internet then target2", {"GotoInternet", "http://x", -1, "", "Exit"}, {"url http://x", "launch", "exit"}},
        {"internet, target2 setup", {"GotoInternet", "", -1, "", "GotoSetup"}, {"launch", "setup"}},
        {"internet twice stops", {"GotoInternet", "", -1, "", "GotoInternet"}, {"launch", "launch"}},
        {"setup", {"GotoSetup", "", 3, "x.exe", "a.qmk"}, {"setup"}},
        {"bookmark on this page", {"", "", 3, "", ""}, {"scroll 3"}},
        {"bookmark on the target", {"menu.qmk", "", 3, "", ""}, {"pending 3", "open menu.qmk"}},
        {"bookmark 0 is none", {"menu.qmk", "", 0, "", ""}, {"open menu.qmk"}},
        {"bookmark with run", {"", "", 1, "\\setup.exe", ""}, {"scroll 1"}},
        {"run wins over target", {"a.qmk", "", -1, "\\setup.exe", ""}, {"run \\setup.exe"}},
        {"go back", {"GoBack", "", -1, "", ""}, {"open GoBack"}},
        {"nothing", {"", "", -1, "", "a.qmk"}, {}},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        DispatchClick(c.fields, host, nullptr);
        EXPECT_EQ(host.log, c.expected) << c.what;
    }
}

TEST(Click, Target2IsKeptForLaterClicks)
{
    RecordingHost host;
    std::string kept;
    DispatchClick({"GotoInternet", "", -1, "", "GotoSetup"}, host, [&](const std::string& t) { kept = t; });
    EXPECT_EQ(kept, "GotoSetup");
}

TEST(CurrentURL, DiscPathsAndAddresses)
{
    test::TempTree tree;
    tree.Write("HTML/INDEX.HTM");
    Disc disc(tree.Root());
    const std::string root = tree.Root().string();
    EXPECT_EQ(MakeCurrentURL(disc, "\\html\\index.htm"), root + "/HTML/INDEX.HTM");
    EXPECT_EQ(MakeCurrentURL(disc, "D:\\HTML\\INDEX.HTM"), root + "/HTML/INDEX.HTM");
    EXPECT_EQ(MakeCurrentURL(disc, "\\html\\missing.htm"), root + "/html/missing.htm");
    EXPECT_EQ(MakeCurrentURL(disc, "http://example.com/a b"), "http://example.com/a b");
    EXPECT_EQ(MakeCurrentURL(disc, "mailto:someone@example.com"), "mailto:someone@example.com");
    EXPECT_EQ(MakeCurrentURL(disc, "caf\xE9.htm"), root + "/caf\xC3\xA9.htm");
    EXPECT_EQ(ProgramPath(disc, "\\..\\..\\bin\\sh"), tree.Root() / "bin/sh");
}

}  // namespace
}  // namespace qm
