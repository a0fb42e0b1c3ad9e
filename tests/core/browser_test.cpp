#include "core/browser.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <deque>

#include "temp_tree.h"

namespace qm {
namespace {

using Log = std::vector<std::string>;

// A scripted system.
class FakeBrowserHost : public BrowserHost {
public:
    std::string stored;
    bool hasDefault = true;
    std::vector<std::string> working;  // programs that start
    Log log;

    std::string ReadBrowserChoice() override { return stored; }
    void StoreBrowserChoice(const std::string& c) override
    {
        stored = c;
        log.push_back("store " + c);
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
};

// A launch run to its end by a scripted user: one answer per Select
// Browser dialog, "<cancel>" cancels; the message is closed.
void RunLaunch(const std::string& address, std::deque<std::string> answers, FakeBrowserHost& h)
{
    BrowserLaunch launch;
    using Ask = BrowserLaunch::Ask;
    Ask ask = launch.Start(address, h);
    for (int passes = 0; ask != Ask::Nothing; ++passes) {
        ASSERT_LT(passes, 20) << "the launch does not end";
        if (ask == Ask::StartFailed) {
            h.log.push_back("message");
            ask = launch.Answer(std::nullopt, h);
            continue;
        }
        h.log.push_back("dialog");
        const std::string a = answers.empty() ? "<cancel>" : answers.front();
        if (!answers.empty())
            answers.pop_front();
        ask = launch.Answer(a == "<cancel>" ? std::nullopt : std::optional<std::string>(a), h);
    }
    // Over: a stray answer does nothing.
    EXPECT_EQ(launch.Answer(std::string("/ok"), h), Ask::Nothing);
}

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
        {"an empty choice asks again", "x", "", {"", "/ok"}, true,
         {"dialog", "dialog", "start /ok x", "store /ok"}, "/ok"},
    };
    for (const Case& c : cases) {
        FakeBrowserHost h;
        h.stored = c.stored;
        h.hasDefault = c.hasDefault;
        h.working = {"/ok"};
        RunLaunch(c.address, c.answers, h);
        EXPECT_EQ(h.log, c.expected) << c.what;
        EXPECT_EQ(h.stored, c.storedAfter) << c.what;
    }
}

TEST(Launch, ANewLaunchDropsTheOneUnderWay)
{
    FakeBrowserHost h;
    h.working = {"/ok"};
    BrowserLaunch launch;
    EXPECT_EQ(launch.Start("http://a", h), BrowserLaunch::Ask::SelectBrowser);
    h.stored = "/ok";
    EXPECT_EQ(launch.Start("http://b", h), BrowserLaunch::Ask::Nothing);
    EXPECT_EQ(h.log, (Log{"start /ok http://b", "store /ok"}));
    EXPECT_EQ(launch.Answer(std::string("/ok"), h), BrowserLaunch::Ask::Nothing);  // the old dialog's answer
    EXPECT_EQ(h.log.size(), 2u);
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

#include "core/desktop_entry.h"
#include "core/posix/walk.h"

namespace qm {
namespace {

using Args = std::vector<std::string>;

TEST(DesktopEntry, ExecLineForOneAddress)
{
    // What a disc could hand over: spaces, a shell's characters.
    const std::string a = "http://a/b c;$(id)&x";
    struct Case {
        const char* exec;  // as written in the file
        std::optional<Args> expected;
    } cases[] = {
        {"firefox %u", Args{"firefox", a}},
        {"/usr/bin/chromium %U", Args{"/usr/bin/chromium", a}},
        {"browser --new-window %f", Args{"browser", "--new-window", a}},
        {"browser --app=%u", Args{"browser", "--app=" + a}},
        {"browser", Args{"browser", a}},  // no code: the address goes last
        {"browser %i %c %k %u", Args{"browser", a}},
        {"browser --name=%c%k %F", Args{"browser", "--name=", a}},
        {"browser --profile=%%HOME %u", Args{"browser", "--profile=%HOME", a}},
        {R"("/opt/My Browser/run" %u)", Args{"/opt/My Browser/run", a}},
        {R"(browser "say \"hi\" \\$HOME \\`x\\` \\\\" %u)", Args{"browser", R"(say "hi" $HOME `x` \)", a}},
        {R"(browser "100%%" '$single %%' %u)", Args{"browser", "100%", "$single %", a}},
        {R"(browser\sprivate %u)", Args{"browser", "private", a}},  // \s is a space, which separates
        {R"(browser a\\ b %u)", Args{"browser", "a b", a}},
        {R"(browser "" %u)", Args{"browser", "", a}},
        {"browser ; rm -rf ~ | cat %u", Args{"browser", ";", "rm", "-rf", "~", "|", "cat", a}},
        {"  browser\t%u  ", Args{"browser", a}},
        {"env BAMF=1 /snap/bin/web %u", Args{"env", "BAMF=1", "/snap/bin/web", a}},
        // Not run at all:
        {R"(browser "%u")", std::nullopt},       // a code inside quotes
        {R"(sh -c "open %u")", std::nullopt},
        {R"(browser "unterminated %u)", std::nullopt},
        {"browser %z", std::nullopt},            // unknown code
        {"browser 50%", std::nullopt},
        {"%u browser", std::nullopt},            // the program from the address
        {"browser%u", std::nullopt},
        {"browser %u %f", std::nullopt},         // two places for one address
        {"browser --urls=%U", std::nullopt},     // a list inside an argument
        {"", std::nullopt},
        {R"("")", std::nullopt},
    };
    for (const Case& c : cases) {
        const DesktopEntry e = ParseDesktopEntry(std::string("[Desktop Entry]\nType=Application\nExec=") + c.exec + "\n");
        ASSERT_EQ(e.exec.has_value(), c.expected.has_value()) << c.exec;
        if (e.exec) {
            EXPECT_EQ(ExpandExec(*e.exec, a), *c.expected) << c.exec;
        }
    }
}

TEST(DesktopEntry, Keys)
{
    struct Case {
        const char* text;
        bool application, opensWeb, hidden, noDisplay, hasExec;
        const char* name;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nName=Web\nExec=web %u\nMimeType=text/html;x-scheme-handler/http;\n",
         true, true, false, false, true, "Web"},
        {"[Desktop Entry]\nType=Application\nMimeType=X-Scheme-Handler/HTTPS\n", true, true, false, false, false, ""},
        {"[Desktop Entry]\nType=Application\nMimeType=text/html;x-scheme-handler/ftp;\n", true, false, false, false,
         false, ""},
        {"[Desktop Entry]\nType=Link\nMimeType=x-scheme-handler/http;\n", false, true, false, false, false, ""},
        {"[Desktop Entry]\nType = Application\nHidden=true\nNoDisplay=true\n", true, false, true, true, false, ""},
        {"[Desktop Entry]\nHidden=false\nNoDisplay=1\n", false, false, false, false, false, ""},
        {"# comment\n[Desktop Entry]\nName=My\\sWeb\\\\Browser\nName[de]=Mein\nName=Second\n", false, false, false,
         false, false, "My Web\\Browser"},
        // Only the entry's own group: an action's Exec is not the entry's.
        {"[Desktop Action new]\nExec=web --new %u\nType=Application\n[Desktop Entry]\nName=W\n", false, false, false,
         false, false, "W"},
        {"[Desktop Entry]\r\nType=Application\r\nExec=web %u\r\n", true, false, false, false, true, ""},
    };
    for (const Case& c : cases) {
        const DesktopEntry e = ParseDesktopEntry(c.text);
        EXPECT_EQ(e.application, c.application) << c.text;
        EXPECT_EQ(e.opensWeb, c.opensWeb) << c.text;
        EXPECT_EQ(e.hidden, c.hidden) << c.text;
        EXPECT_EQ(e.noDisplay, c.noDisplay) << c.text;
        EXPECT_EQ(e.exec.has_value(), c.hasExec) << c.text;
        EXPECT_EQ(e.name, c.name) << c.text;
    }
}

TEST(DesktopEntry, ApplicationFolders)
{
    using Paths = std::vector<std::filesystem::path>;
    const Paths exports = {"/var/lib/flatpak/exports/share/applications", "/var/lib/snapd/desktop/applications"};
    auto with = [&](Paths p) {
        p.insert(p.end(), exports.begin(), exports.end());
        return p;
    };
    EXPECT_EQ(ApplicationFolders("/home/u", nullptr, nullptr),
              with({"/home/u/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications",
                    "/home/u/.local/share/flatpak/exports/share/applications"}));
    EXPECT_EQ(ApplicationFolders("/home/u", "/x/data", "/a:relative::/b/"),
              with({"/x/data/applications", "/a/applications", "/b/applications",
                    "/x/data/flatpak/exports/share/applications"}));
    // A relative XDG_DATA_HOME is ignored; exports already listed keep their place.
    EXPECT_EQ(ApplicationFolders("/home/u", "data", "/var/lib/flatpak/exports/share:/usr/share"),
              (Paths{"/home/u/.local/share/applications", "/var/lib/flatpak/exports/share/applications",
                     "/usr/share/applications", "/home/u/.local/share/flatpak/exports/share/applications",
                     "/var/lib/snapd/desktop/applications"}));
    EXPECT_EQ(DesktopFileId("kde/konqueror.desktop"), "kde-konqueror.desktop");
}

TEST(DesktopEntry, RegisteredBrowsersAndHowTheyStart)
{
    test::TempTree t;
    const auto bin = t.Root() / "bin";
    for (const char* p : {"webby", "other"}) {
        t.Write(std::string("bin/") + p, "#!/bin/sh\n");
        ::chmod((bin / p).c_str(), 0755);
    }
    t.Write("bin/notrun", "x");  // not executable
    const std::string pathList = "relative:" + bin.string();
    auto entry = [&](const std::string& rel, const std::string& keys) {
        return t.Write(rel, "[Desktop Entry]\nType=Application\nMimeType=x-scheme-handler/http;\n" + keys);
    };
    entry("high/applications/webby.desktop", "Name=Webby\nExec=webby %u\n");
    entry("low/applications/webby.desktop", "Name=Shadowed\nExec=other %u\n");
    entry("high/applications/gone.desktop", "Name=Gone\nExec=webby %u\nHidden=true\n");
    entry("low/applications/gone.desktop", "Name=Gone below\nExec=other --below %u\n");
    const auto fancy = entry("high/applications/kde/fancy.desktop", "Name=fancy\nExec=other --new-window %u\n");
    entry("low/applications/kde-fancy.desktop", "Name=Shadowed too\nExec=other %u\n");
    entry("high/applications/nodisplay.desktop", "Name=Helper\nExec=other --helper %u\nNoDisplay=true\n");
    t.Write("high/applications/notweb.desktop", "[Desktop Entry]\nType=Application\nName=Edit\nExec=other %f\n"
                                                "MimeType=text/plain;\n");
    entry("high/applications/tryexec.desktop", "Name=Try\nExec=other --try %u\nTryExec=missing\n");
    entry("high/applications/noprogram.desktop", "Name=Missing\nExec=missing %u\n");
    entry("high/applications/notrun.desktop", "Name=Not runnable\nExec=notrun %u\n");
    entry("high/applications/zz-webby.desktop", "Name=Another name\nExec=" + (bin / "webby").string() + " %U\n");
    const auto inFolder = entry("low/applications/infolder.desktop", "Name=In a folder\nExec=webby %u\nPath=/tmp\n");
    // Flatpak exports are links to the application's own files.
    const auto flat = entry("app/org.example.Flat.desktop",
                            "Name=Flat\nExec=other run --file-forwarding org.example.Flat @@u %u @@\n");
    std::filesystem::create_directories(t.Root() / "flatpak");
    std::filesystem::create_symlink(flat, t.Root() / "flatpak/org.example.Flat.desktop");

    const std::vector<RegisteredBrowser> got = RegisteredBrowsers(
        {t.Root() / "high/applications", t.Root() / "nothere", t.Root() / "low/applications", t.Root() / "flatpak"},
        pathList);
    std::vector<std::pair<std::string, std::string>> names;
    for (const RegisteredBrowser& b : got)
        names.emplace_back(b.name, b.choice);
    const std::string flatLink = (t.Root() / "flatpak/org.example.Flat.desktop").string();
    EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{
                         {"fancy", fancy.string()},
                         {"Flat", flatLink},
                         {"In a folder", inFolder.string()},
                         {"Webby", (bin / "webby").string()},
                     }));

    // Each starts the way its entry says; a program path with the address alone.
    const std::string a = "http://a b";
    struct Case {
        std::string choice;
        BrowserCommand expected;
    } cases[] = {
        {fancy.string(), {(bin / "other").string(), {"--new-window", a}, ""}},
        {flatLink, {(bin / "other").string(), {"run", "--file-forwarding", "org.example.Flat", "@@u", a, "@@"}, ""}},
        {inFolder.string(), {(bin / "webby").string(), {a}, "/tmp"}},
        {(bin / "webby").string(), {(bin / "webby").string(), {a}, ""}},
        {"/no/such/entry.desktop", {"/no/such/entry.desktop", {a}, ""}},  // fails to start, as any lost program
    };
    for (const Case& c : cases) {
        const BrowserCommand cmd = CommandForChoice(c.choice, a, pathList);
        EXPECT_EQ(cmd.program, c.expected.program) << c.choice;
        EXPECT_EQ(cmd.args, c.expected.args) << c.choice;
        EXPECT_EQ(cmd.workingDir, c.expected.workingDir) << c.choice;
    }
}

TEST(Search, ProgressAndAStopInTheMiddle)
{
    test::TempTree t;
    for (const char* f : {"a/netscape.exe", "b/netscape.exe", "c/netscape.exe", "c/d/readme"})
        t.Write(f);
    SearchProgress progress;
    const std::vector<std::string> got = SearchBrowsers(t.Root(), nullptr, &progress);
    EXPECT_EQ(progress.folders.load(), 5u);  // the root, a, b, c, c/d
    EXPECT_EQ(progress.Found(), 3u);
    std::vector<std::string> taken = progress.TakeFound();
    SortPaths(taken);
    EXPECT_EQ(taken, got);
    EXPECT_TRUE(progress.TakeFound().empty());  // each path handed over once

    // Stopped after the first find, the walk reads no further folder.
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> folders{0};
    int files = 0;
    WalkFiles(
        t.Root(), &stop, [](const char*) { return true; },
        [&](const std::string&, const char*, bool) {
            ++files;
            stop = true;
        },
        &folders);
    EXPECT_EQ(files, 1);
    EXPECT_EQ(folders.load(), 2u);
}

}  // namespace
}  // namespace qm
