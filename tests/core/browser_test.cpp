#include "core/browser.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <deque>

#include "temp_tree.h"

namespace qm {
namespace {

using Log = std::vector<std::string>;

// A scripted user and system.
class FakeBrowserHost : public BrowserHost {
public:
    std::string stored;
    bool storedEver = false;
    std::deque<std::string> answers;  // one per dialog; "<cancel>" cancels
    bool hasDefault = true;
    std::vector<std::string> working;  // programs that start
    Log log;

    std::string ReadBrowserChoice() override { return stored; }
    void StoreBrowserChoice(const std::string& c) override
    {
        stored = c;
        storedEver = true;
        log.push_back("store " + c);
    }
    bool SelectBrowser(std::string& choice) override
    {
        log.push_back("dialog");
        std::string a = answers.empty() ? "<cancel>" : answers.front();
        if (!answers.empty())
            answers.pop_front();
        if (a == "<cancel>")
            return false;
        choice = a;
        return true;
    }
    bool HasDefaultBrowser() override { return hasDefault; }
    bool OpenWithDefaultBrowser(const std::string& address) override
    {
        log.push_back("default " + address);
        return true;
    }
    bool StartBrowser(const std::string& program, const std::string& address) override
    {
        bool ok = std::find(working.begin(), working.end(), program) != working.end();
        log.push_back("start " + program + " " + address + (ok ? "" : " (fails)"));
        return ok;
    }
    void ShowStartFailed() override { log.push_back("message"); }
};

TEST(Launch, TheLoop)
{
    struct Case {
        const char* what;
        std::string address, stored;
        std::deque<std::string> answers;
        bool hasDefault;
        Log expected;
        std::string storedAfter;
    } cases[] = {
        {"empty address", "", "", {}, true, {}, ""},
        {"first use, cancel", "http://a", "", {"<cancel>"}, true, {"dialog"}, ""},
        {"first use, default", "http://a", "", {"(Default Browser)"}, true,
         {"dialog", "default http://a", "store (Default Browser)"}, "(Default Browser)"},
        {"stored default without one", "http://a", "(Default Browser)", {"<cancel>"}, false,
         {"message", "dialog"}, "(Default Browser)"},
        {"stored program gone, cancel keeps it", "http://a", "/gone", {"<cancel>"}, true,
         {"start /gone http://a (fails)", "message", "dialog"}, "/gone"},
        {"other case is a program", "http://a", "(default browser)", {"/ok"}, true,
         {"start (default browser) http://a (fails)", "message", "dialog", "start /ok http://a", "store /ok"}, "/ok"},
        {"stored one works and is stored again", "a b", "/ok", {}, true, {"start /ok a b", "store /ok"}, "/ok"},
        {"fails until one works", "x", "", {"/bad", "/worse", "/ok"}, true,
         {"dialog", "start /bad x (fails)", "message", "dialog", "start /worse x (fails)", "message", "dialog",
          "start /ok x", "store /ok"},
         "/ok"},
    };
    for (const Case& c : cases) {
        FakeBrowserHost h;
        h.stored = c.stored;
        h.answers = c.answers;
        h.hasDefault = c.hasDefault;
        h.working = {"/ok"};
        LaunchBrowser(c.address, h);
        EXPECT_EQ(h.log, c.expected) << c.what;
        EXPECT_EQ(h.stored, c.storedAfter) << c.what;
    }
}

TEST(SelectBrowserDialog, Ok)
{
    EXPECT_EQ(AcceptBrowserDialog(true, "").choice, "(Default Browser)");
    EXPECT_EQ(AcceptBrowserDialog(true, "/usr/bin/firefox").choice, "(Default Browser)");
    EXPECT_EQ(AcceptBrowserDialog(false, "   ").choice, "   ");  // as typed
    BrowserDialogResult empty = AcceptBrowserDialog(false, "");
    EXPECT_FALSE(empty.accepted);
    EXPECT_EQ(empty.error, "The browser path can not be empty!");
    BrowserDialogResult tooLong = AcceptBrowserDialog(true, std::string(257, 'x'));
    EXPECT_FALSE(tooLong.accepted);
    EXPECT_EQ(tooLong.error, "Please enter no more than 256 characters.");
    EXPECT_TRUE(AcceptBrowserDialog(false, std::string(256, 'x')).accepted);
    std::string accented;
    for (int i = 0; i < 256; ++i)
        accented += "\xC3\xA9";  // 256 characters, 512 bytes
    EXPECT_TRUE(AcceptBrowserDialog(false, accented).accepted);
}

TEST(Search, FindsBrowsersOnceSortedWithoutFollowingLinks)
{
    test::TempTree t;
    auto exe = [&](const std::string& rel) {
        auto p = t.Write(rel, "#!/bin/sh\n");
        ::chmod(p.c_str(), 0755);
        return p;
    };
    t.Write("Program Files/Netscape/NETSCAPE.EXE");
    t.Write("Program Files/Plus!/Microsoft Internet/IEXPLORE.EXE");
    t.Write("a/iexplore.exe");
    t.Write("a/iexplore.exe.bak");
    t.Write("a/my-netscape.exe");
    std::filesystem::create_directories(t.Root() / "b/iexplore.exe");  // a folder: searched through
    t.Write("b/iexplore.exe/netscape.exe");
    exe("usr/bin/firefox");
    t.Write("usr/share/doc/firefox");  // not executable: not a program
    exe("usr/bin/firefox.sh");
    std::filesystem::create_directory_symlink(t.Root(), t.Root() / "loop");          // would loop
    std::filesystem::create_symlink(t.Root() / "a/iexplore.exe", t.Root() / "link.exe");
    std::filesystem::create_directories(t.Root() / "locked");
    t.Write("locked/netscape.exe");
    ::chmod((t.Root() / "locked").c_str(), 0);
    const bool root = ::geteuid() == 0;  // root reads it all the same

    std::vector<std::string> got = SearchBrowsers(t.Root());
    ::chmod((t.Root() / "locked").c_str(), 0755);
    const std::string r = t.Root().string() + "/";
    std::vector<std::string> expected = {r + "a/iexplore.exe", r + "b/iexplore.exe/netscape.exe"};
    if (root)
        expected.push_back(r + "locked/netscape.exe");
    expected.push_back(r + "Program Files/Netscape/NETSCAPE.EXE");
    expected.push_back(r + "Program Files/Plus!/Microsoft Internet/IEXPLORE.EXE");
    expected.push_back(r + "usr/bin/firefox");
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(SearchBrowsers(t.Root() / "nothere").empty());
    // Told to stop (the program is ending), the walk ends at once.
    std::atomic<bool> stop{true};
    EXPECT_TRUE(SearchBrowsers(t.Root(), &stop).empty());
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

TEST(DesktopWebHandler, FoundInTheDesktopsLists)
{
    struct Case {
        const char* file;  // below the folder
        const char* text;
        bool config;       // in a configuration folder, else a data folder
        bool found;
    } cases[] = {
        {"mimeapps.list", "[Default Applications]\ntext/html=firefox.desktop\n", true, true},
        {"mimeapps.list", "[Added Associations]\nx-scheme-handler/https=web.desktop;\n", true, true},
        {"applications/defaults.list", "[Default Applications]\nx-scheme-handler/http=a.desktop\n", false, true},
        {"applications/mimeinfo.cache", "[MIME Cache]\ntext/html=b.desktop;\n", false, true},
        {"mimeapps.list", "[Default Applications]\ntext/plain=editor.desktop\n", true, false},
        {"mimeapps.list", "[Default Applications]\ntext/html=\n", true, false},
        {"applications/mimeinfo.cache", "[MIME Cache]\nimage/png=viewer.desktop;\n", false, false},
    };
    for (const Case& c : cases) {
        test::TempTree tree;
        tree.Write(std::string(c.config ? "config/" : "data/") + c.file, c.text);
        EXPECT_EQ(DesktopHasWebHandler({tree.Root() / "config"}, {tree.Root() / "data"}), c.found) << c.text;
    }
    EXPECT_FALSE(DesktopHasWebHandler({"/nonexistent"}, {}));
}

}  // namespace
}  // namespace qm
