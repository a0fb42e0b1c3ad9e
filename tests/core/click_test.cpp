#include "core/click.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/json.h"

#include "temp_tree.h"

namespace qm {
namespace {

using Log = std::vector<std::string>;

// The actions as the old host log wrote them.
Log Render(const std::vector<ClickAction>& actions)
{
    using K = ClickAction::Kind;
    Log log;
    for (const ClickAction& a : actions) {
        switch (a.kind) {
        case K::Exit: log.push_back("exit"); break;
        case K::SetURL: log.push_back("url " + a.text); break;
        case K::LaunchBrowser: log.push_back("launch"); break;
        case K::KeepTarget: log.push_back("keep " + a.text); break;
        case K::ChooseBrowser: log.push_back("setup"); break;
        case K::Scroll: log.push_back("scroll " + std::to_string(a.number)); break;
        case K::PendingBookmark: log.push_back("pending " + std::to_string(a.number)); break;
        case K::Open: log.push_back("open " + a.text); break;
        case K::Run: log.push_back("run " + a.text); break;
        }
    }
    return log;
}

struct Case {
    const char* what;
    ClickFields fields;
    Log expected;
};

const Case kCases[] = {
    {"exit sets no address", {"Exit", "http://x", 2, "\\a.exe", ""}, {"exit"}},
    {"exit in other case is a page", {"exit", "", -1, "", ""}, {"open exit"}},
    {"url then page", {"b.qmk", "http://x", -1, "", ""}, {"url http://x", "open b.qmk"}},
    {"internet then target2", {"GotoInternet", "http://x", -1, "", "Exit"}, {"url http://x", "launch", "keep Exit", "exit"}},
    // The second round sets the address again, as the click ran again.
    {"internet then a page", {"GotoInternet", "http://x", -1, "", "b.qmk"},
     {"url http://x", "launch", "keep b.qmk", "url http://x", "open b.qmk"}},
    {"internet, target2 setup", {"GotoInternet", "", -1, "", "GotoSetup"}, {"launch", "keep GotoSetup", "setup"}},
    {"internet twice stops", {"GotoInternet", "", -1, "", "GotoInternet"}, {"launch", "keep GotoInternet", "launch"}},
    {"setup", {"GotoSetup", "", 3, "x.exe", "a.qmk"}, {"setup"}},
    {"bookmark on this page", {"", "", 3, "", ""}, {"scroll 3"}},
    {"bookmark on the target", {"menu.qmk", "", 3, "", ""}, {"pending 3", "open menu.qmk"}},
    {"bookmark 0 is none", {"menu.qmk", "", 0, "", ""}, {"open menu.qmk"}},
    {"bookmark with run", {"", "", 1, "\\setup.exe", ""}, {"scroll 1"}},
    {"run wins over target", {"a.qmk", "", -1, "\\setup.exe", ""}, {"run \\setup.exe"}},
    {"go back", {"GoBack", "", -1, "", ""}, {"open GoBack"}},
    {"nothing", {"", "", -1, "", "a.qmk"}, {}},
};

TEST(Click, OrderOfTests)
{
    for (const Case& c : kCases) {
        EXPECT_EQ(Render(DispatchClick(c.fields)), c.expected) << c.what;
    }
}

// The same table for the published website's player, whose test reads it:
// tests/golden/click_cases.json must be what this table says.
TEST(Click, TableSharedWithTheWebsite)
{
    JsonWriter j;
    j.BeginArray();
    for (const Case& c : kCases) {
        j.BeginObject().Key("what").String(c.what);
        j.Key("target").String(c.fields.target).Key("url").String(c.fields.url);
        j.Key("bookmark").Int(c.fields.bookmark).Key("run").String(c.fields.run);
        j.Key("target2").String(c.fields.target2).Key("actions").BeginArray();
        for (const std::string& a : Render(DispatchClick(c.fields)))
            j.String(a);
        j.EndArray().EndObject();
    }
    j.EndArray();
    std::ifstream golden(QM_GOLDEN "/click_cases.json");
    std::stringstream text;
    text << golden.rdbuf();
    std::string want = text.str();
    while (!want.empty() && (want.back() == '\n' || want.back() == '\r'))
        want.pop_back();
    EXPECT_EQ(j.Text(), want) << "rewrite tests/golden/click_cases.json as:\n" << j.Text();
}

TEST(CurrentURL, DiscPathsAndAddresses)
{
    test::TempTree tree;
    tree.Write("HTML/INDEX.HTM");
    Disc disc(tree.Root(), FolderFiles());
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
