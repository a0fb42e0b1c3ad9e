#include "core/document.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "bmp_builder.h"
#include "temp_tree.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using Log = std::vector<std::string>;

class FakeSound : public SoundPlayer {
public:
    explicit FakeSound(Log& log) : m_log(log) {}
    void Stop() override { m_log.push_back("stop"); }
    std::optional<FileProblem> Play(const DiscFiles&, const fs::path& file, bool loop) override
    {
        m_log.push_back(std::string(loop ? "loop " : "once ") + file.filename().string());
        return std::nullopt;
    }

private:
    Log& m_log;
};

class FakeElement : public PageElement {
public:
    FakeElement(ElementSettings s, Log& log) : m_settings(std::move(s)), m_log(log) {}
    ~FakeElement() override
    {
        std::visit([&](const auto& s) { m_log.push_back("destroy " + s.section); }, m_settings);
    }
    const ElementSettings& Settings() const override { return m_settings; }

private:
    ElementSettings m_settings;
    Log& m_log;
};

class FakeFactory : public ElementFactory {
public:
    explicit FakeFactory(Log& log) : m_log(log) {}
    std::unique_ptr<PageElement> Make(const ElementSettings& s, const fs::path&) override
    {
        return std::make_unique<FakeElement>(s, m_log);
    }

private:
    Log& m_log;
};

class Document : public ::testing::Test {
protected:
    void Load(const std::string& name, const std::string& text)
    {
        fs::path p = tree.Write("Data/" + name, text);
        doc.DeleteContents();
        doc.Serialize(p, text);
    }
    Log Take() { return std::exchange(log, {}); }
    std::string TraceText()
    {
        std::fflush(traceFile);
        return std::string(traceBuffer, traceSize);
    }
    void TearDown() override
    {
        std::fclose(traceFile);
        std::free(traceBuffer);
    }

    test::TempTree tree;
    Disc disc{tree.Root(), FolderFiles()};
    Log log;
    FakeSound sound{log};
    FakeFactory factory{log};
    char* traceBuffer = nullptr;
    std::size_t traceSize = 0;
    std::FILE* traceFile = open_memstream(&traceBuffer, &traceSize);
    Trace trace{traceFile};
    PageDocument doc{disc, sound, factory, trace};
};

TEST_F(Document, WaveRules)
{
    tree.Write("Data/theme.wav");
    tree.Write("Data/other.wav");
    Load("a.qmk", "[General]\nWave=theme.wav\n");
    EXPECT_EQ(Take(), (Log{"stop", "loop theme.wav"}));
    // The same text again leaves the sound alone, whatever Loop says.
    Load("b.qmk", "[General]\nWave=theme.wav\nLoop=0\n");
    EXPECT_EQ(Take(), Log{});
    // Another case is another text: the sound starts again.
    Load("c.qmk", "[General]\nWave=Theme.wav\nLoop=0\n");
    EXPECT_EQ(Take(), (Log{"stop", "once theme.wav"}));
    Load("d.qmk", "[General]\nWave=other.wav\nLoop=7\n");
    EXPECT_EQ(Take(), (Log{"stop", "loop other.wav"}));
    // No Wave stops it, once.
    Load("e.qmk", "[General]\n");
    EXPECT_EQ(Take(), Log{"stop"});
    EXPECT_EQ(doc.CurrentWave(), "");
    Load("f.qmk", "[Other]\n");
    EXPECT_EQ(Take(), Log{});
    // A missing file is silence, and a problem the trace names.
    Load("g.qmk", "[General]\nWave=missing.wav\n");
    EXPECT_EQ(Take(), (Log{"stop"}));
    EXPECT_NE(TraceText().find(R"({"ev":"problem","what":"sound","file":"missing.wav","reason":"missing")"),
              std::string::npos);
}

TEST_F(Document, ProblemsKeepTheirReason)
{
    tree.Write("Data/junk.bmp", "not a bitmap at all");
    tree.Write("Data/commands.ini/inside", "a folder where the command map should be");
    Load("a.qmk", "[General]\nBackground=gone.bmp\n");
    Load("b.qmk", "[General]\nBackground=junk.bmp\n");
    const std::string t = TraceText();
    EXPECT_NE(t.find(R"("what":"background","file":"gone.bmp","reason":"missing")"), std::string::npos) << t;
    EXPECT_NE(t.find(R"("what":"background","file":"junk.bmp","reason":"invalid")"), std::string::npos) << t;
    EXPECT_NE(t.find(R"("what":"commands","file":"commands.ini","reason":"unreadable")"), std::string::npos) << t;
}

TEST_F(Document, APageFileThatIsNotTextIsReadAndTold)
{
    tree.Write("Data/theme.wav");
    struct Case {
        std::string text;
        const char* detail;  // empty: text, nothing told
    } const cases[] = {
        {"[General]\r\nWave=theme.wav\r\n\x1a", ""},
        {"[General]\tx\fy\vz\nWave=theme.wav\n", ""},
        {std::string("[General]\nWave=theme.wav\n\0\0\x01\x02", 29), "a NUL byte at offset 25"},
        {"[General]\nWave=theme.wav\n\x1b[31m\n", "a control character (0x1b) at offset 25"},
        {"\x7f" "ELF\x02\x01", "a control character (0x7f) at offset 0"},
        {std::string("\xff\xfe[\0G\0", 6), "UTF-16 text, not a single-byte code page"},
    };
    for (const Case& c : cases) {
        const std::size_t before = TraceText().size();
        Load("odd.qmk", c.text);
        const std::string t = TraceText().substr(before);
        const std::string problem = R"({"ev":"problem","what":"page","file":")" + (tree.Root() / "Data/odd.qmk").string() +
                                    R"(","reason":"not-text","detail":")" + c.detail + R"(")";
        if (*c.detail) {
            EXPECT_NE(t.find(problem), std::string::npos) << t;
        } else {
            EXPECT_EQ(t.find(R"("not-text")"), std::string::npos) << t;
        }
        // What the reader finds is played all the same.
        if (c.text.find("Wave=theme.wav") != std::string::npos) {
            EXPECT_EQ(doc.CurrentWave(), "theme.wav") << t;
        }
        Load("blank.qmk", "[General]\n");
    }
}

TEST_F(Document, OldElementsLiveUntilReleased)
{
    Load("a.qmk", "[General]\nButton1=A1\nText1=A2\n");
    EXPECT_EQ(doc.GetElementList().size(), 2u);
    Load("b.qmk", "[General]\nButton1=B1\n");
    // Both pages' objects exist between the load and the release.
    EXPECT_EQ(doc.GetElementList().size(), 1u);
    EXPECT_EQ(doc.GetRetiredElements().size(), 2u);
    EXPECT_EQ(Take(), Log{});
    doc.ReleaseRetired();
    EXPECT_EQ(Take(), (Log{"destroy A1", "destroy A2"}));
    // A load without release keeps piling up, and the next release frees all.
    Load("c.qmk", "[General]\n");
    Load("d.qmk", "[General]\nText1=D1\n");
    doc.ReleaseRetired();
    EXPECT_EQ(Take(), Log{"destroy B1"});
}

TEST_F(Document, BookmarksPendingAndAutoClose)
{
    Load("tall.qmk", "[General]\nBookMark1=480\nAutoClose=5\n");
    EXPECT_EQ(doc.GetPendingBookmarkPosition(), -1);
    doc.SetPendingBookmark(1);
    EXPECT_EQ(doc.GetPendingBookmarkPosition(), 480);
    doc.SetPendingBookmark(2);
    EXPECT_EQ(doc.GetPendingBookmarkPosition(), -1);
    doc.SetPendingBookmark(65537);
    EXPECT_EQ(doc.GetPendingBookmarkPosition(), 480);
    // Emptying (a zero-byte page, the new-document command) keeps AutoClose
    // and the pending number but no bookmarks.
    doc.DeleteContents();
    EXPECT_EQ(doc.GetAutoClose(), 5);
    EXPECT_EQ(doc.GetPendingBookmark(), 65537);
    EXPECT_EQ(doc.LookupBookmark(1), -1);
}

TEST_F(Document, Background)
{
    tree.Write("Data/pics/true.bmp", test::MakeGradientBmp(16, 8, 24));
    tree.Write("Data/pics/pal.bmp", test::MakeGradientBmp(16, 8, 8));
    tree.Write("Data/pics/junk.bmp", "not a bitmap at all");
    Load("pics/t.qmk", "[General]\nBackground=TRUE.BMP\n");
    ASSERT_TRUE(doc.GetHDIB());
    EXPECT_EQ(doc.GetHDIB()->Width(), 16);
    Load("pics/p.qmk", "[General]\nBackground=pal.bmp\n");
    ASSERT_TRUE(doc.GetHDIB());
    for (const char* bg : {"junk.bmp", "missing.bmp", ""}) {
        Load("pics/j.qmk", std::string("[General]\nBackground=") + bg + "\n");
        EXPECT_FALSE(doc.GetHDIB()) << bg;
    }
}

// A factory that prepares its elements' files as the Qt layer's does:
// parts for the loading thread, parts for any; each element tells what its
// part found as it is made.
class PreparingFactory : public ElementFactory {
public:
    PreparingFactory(Log& log, Trace& trace) : m_log(log), m_trace(trace) {}
    Preparation PrepareFiles(const std::vector<ElementSettings>& elements, const fs::path&) override
    {
        Preparation out;
        m_found.assign(elements.size(), "");
        for (std::size_t i = 0; i < elements.size(); ++i) {
            out.here.emplace_back([this, i] {
                const std::lock_guard lock(m_mutex);
                m_log.push_back("here " + std::to_string(i) + (std::this_thread::get_id() == m_loader ? "" : " elsewhere"));
            });
            out.anywhere.emplace_back([this, i] { m_found[i] = "found " + std::to_string(i); });
        }
        return out;
    }
    std::unique_ptr<PageElement> Make(const ElementSettings& s, const fs::path&) override
    {
        const std::size_t i = m_made++;
        m_log.push_back("make " + std::to_string(i) + ": " + m_found[i]);
        m_trace.Problem(ProblemWhat::Button, "b" + std::to_string(i) + ".bmp", ProblemReason::Missing);
        return std::make_unique<FakeElement>(s, m_log);
    }
    void BeginPage() override { m_made = 0; }

private:
    Log& m_log;
    Trace& m_trace;
    std::mutex m_mutex;
    std::vector<std::string> m_found;
    std::size_t m_made = 0;
    std::thread::id m_loader = std::this_thread::get_id();
};

// The page's files are read all at once, the background in bands and the
// elements' files by their factory's parts, and what each found is told
// in the page's order: the background's first, then each element's.
TEST_F(Document, FilesReadAtOnceToldInThePagesOrder)
{
    tree.Write("Data/big.bmp", test::MakeGradientBmp(640, 400, 24));  // in bands
    PreparingFactory preparing(log, trace);
    PageDocument page(disc, sound, preparing, trace);
    const std::string text = "[General]\nBackground=big.bmp\nButton1=A\nButton2=B\nButton3=C\n";
    const fs::path p = tree.Write("Data/a.qmk", text);
    page.Serialize(p, text);
    EXPECT_EQ(Take(), (Log{"here 0", "here 1", "here 2", "make 0: found 0", "make 1: found 1",
                           "make 2: found 2"}));
    ASSERT_TRUE(page.GetHDIB());
    DecodedBitmap banded, whole;
    DecodeBitmap(*page.GetHDIB(), banded);
    DecodeBitmap(*ReadBitmapFile(test::MakeGradientBmp(640, 400, 24)), whole);
    EXPECT_TRUE(banded.pixels == whole.pixels);

    tree.Write("Data/junk.bmp", std::string(400 * 1024, 'x'));  // read in bands, no bitmap
    const std::string junk = "[General]\nBackground=junk.bmp\nButton1=A\n";
    const std::size_t before = TraceText().size();
    page.DeleteContents();
    page.Serialize(tree.Write("Data/b.qmk", junk), junk);
    const std::string t = TraceText().substr(before);
    const auto background = t.find(R"("what":"background","file":"junk.bmp","reason":"invalid")");
    const auto element = t.find(R"("file":"b0.bmp")");
    ASSERT_NE(background, std::string::npos) << t;
    ASSERT_NE(element, std::string::npos) << t;
    EXPECT_LT(background, element) << t;
}

TEST_F(Document, CommandMapIsReadAtEveryLoad)
{
    tree.Write("Data/commands.ini", "[next]\ntarget=one.qmk\n");
    Load("a.qmk", "[General]\nButton1=B\n[B]\ntarget=next\n");
    EXPECT_EQ(std::get<ButtonSettings>(doc.GetElementList()[0]->Settings()).target, "one.qmk");
    tree.Write("Data/commands.ini", "[next]\ntarget=two.qmk\n");
    Load("a2.qmk", "[General]\nButton1=B\n[B]\ntarget=next\n");
    EXPECT_EQ(std::get<ButtonSettings>(doc.GetElementList()[0]->Settings()).target, "two.qmk");
}

TEST(ViewSetup, CentringAndScrollSizes)
{
    struct Case {
        int cw, ch, bw, bh;
        Rect dest;
    } cases[] = {
        {801, 600, 640, 480, {80, 60, 720, 540}},
        {797, 596, 640, 480, {78, 58, 718, 538}},
        {640, 480, 640, 480, {0, 0, 640, 480}},
        {640, 480, 641, 1440, {0, 0, 641, 1440}},   // larger: at the origin, never negative
        {100, 100, 103, 99, {0, 0, 103, 99}},       // -1.5 truncates to -1, then 0
        {797, 596, 0, 0, {398, 298, 398, 298}},     // no background: half the client
    };
    for (const Case& c : cases) {
        ViewSetup v = ComputeViewSetup(c.cw, c.ch, c.bw, c.bh);
        EXPECT_EQ(v.dest, c.dest) << c.cw << "x" << c.ch << " " << c.bw << "x" << c.bh;
        EXPECT_EQ(v.background, (Rect{0, 0, c.bw, c.bh}));
    }
    ViewSetup tall = ComputeViewSetup(797, 596, 640, 1440);
    EXPECT_EQ(tall.totalHeight, 1440);
    EXPECT_EQ(tall.pageY, 144);
    EXPECT_EQ(tall.lineY, 14);
    EXPECT_EQ(tall.pageX, 64);
    EXPECT_EQ(tall.lineX, 6);
}

TEST(RecentFiles, KeepsFourEachOnceMostRecentFirst)
{
    RecentFileList r;
    for (const char* p : {"/d/Data/a.qmk", "/d/Data/b.qmk", "/d/Data/c.qmk", "/d/Data/A.QMK", "/d/Data/d.qmk",
                          "/d/Data/e.qmk"})
        r.Add(p);
    EXPECT_EQ(r.Paths(), (std::vector<std::string>{"/d/Data/e.qmk", "/d/Data/d.qmk", "/d/Data/A.QMK", "/d/Data/c.qmk"}));
    r.Set({"/x/1.qmk", "", "/x/2.qmk", "/x/1.qmk"});
    EXPECT_EQ(r.Paths(), (std::vector<std::string>{"/x/1.qmk", "/x/2.qmk"}));
}

}  // namespace
}  // namespace qm
