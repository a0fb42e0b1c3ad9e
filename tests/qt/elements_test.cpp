#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QAccessibleActionInterface>
#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <regex>

#include "bmp_builder.h"
#include "core/parallel.h"
#include "elements/ElementFactory.h"
#include "elements/ScrollText.h"
#include "temp_tree.h"
#include "elements/HyperBitmapButton.h"
#include "elements/ScaledPanel.h"
#include "elements/TextPanel.h"

namespace qm {
namespace {

std::string Solid(int w, int h, std::uint32_t rgb)
{
    test::BmpLayout s;
    s.width = w;
    s.height = h;
    s.bits = 24;
    const std::size_t stride = ((std::size_t(w) * 24 + 31) / 32) * 4;
    s.pixels.assign(stride * std::size_t(h), '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            char* p = s.pixels.data() + stride * std::size_t(y) + 3 * std::size_t(x);
            p[0] = char(rgb & 0xFF);
            p[1] = char((rgb >> 8) & 0xFF);
            p[2] = char((rgb >> 16) & 0xFF);
        }
    return test::MakeBmp(s);
}

class Elements : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.Write("Data/up.bmp", Solid(8, 8, 0xFF0000));
        tree.Write("Data/down.bmp", Solid(8, 8, 0x00FF00));
        tree.Write("Data/hilite.bmp", Solid(8, 8, 0x0000FF));
        tree.Write("Data/broken.bmp", "BM but nothing more");
        context.disc = &disc;
    }
    QRgb Colour(const QImage* img) { return img ? img->pixel(0, 0) & 0xFFFFFF : 0xDEAD; }

    test::TempTree tree;
    Disc disc{tree.Root(), FolderFiles()};
    ElementContext context;
    ImageCache images;
};

TEST_F(Elements, ButtonPicturesByTheDrawingTable)
{
    constexpr QRgb up = 0xFF0000, down = 0x00FF00, hi = 0x0000FF, none = 0xDEAD;
    struct Case {
        const char *upFile, *downFile, *hiliteFile;
        QRgb normal, hovered, pressed;  // pressed = hovered and pressed
    } cases[] = {
        {"up.bmp", "down.bmp", "hilite.bmp", up, down, hi},
        {"up.bmp", "down.bmp", "", up, down, down},        // Up and Down: Down also while pressed
        {"up.bmp", "", "hilite.bmp", up, up, up},          // no Down: Hilite never shows
        {"", "down.bmp", "", none, down, down},            // Down only: invisible until hovered
        {"", "", "", none, none, none},                    // an invisible hot spot
        {"broken.bmp", "missing.bmp", "hilite.bmp", none, none, none},
    };
    const auto folder = tree.Root() / "Data";
    for (const Case& c : cases) {
        ButtonSettings s;
        s.up = c.upFile, s.down = c.downFile, s.hilite = c.hiliteFile;
        CHyperBitmapButton b(s, folder, context, images);
        SCOPED_TRACE(std::string(c.upFile) + "," + c.downFile + "," + c.hiliteFile);
        EXPECT_EQ(Colour(b.ImageFor(false, false)), c.normal);
        EXPECT_EQ(Colour(b.ImageFor(false, true)), c.normal);
        EXPECT_EQ(Colour(b.ImageFor(true, false)), c.hovered);
        EXPECT_EQ(Colour(b.ImageFor(true, true)), c.pressed);
    }
}

// Read and decoded at once before the buttons are made, the pictures are
// the ones read one by one, and each problem is told once, by the first
// button that uses the picture, as without the preparation.
TEST_F(Elements, ButtonPicturesPreparedAtOnceAreTheSame)
{
    const auto folder = tree.Root() / "Data";
    std::vector<ElementSettings> page;
    for (const auto& [up, down] : std::vector<std::pair<const char*, const char*>>{
             {"up.bmp", "down.bmp"}, {"broken.bmp", "missing.bmp"}, {"UP.BMP", "broken.bmp"}, {"", "hilite.bmp"}}) {
        ButtonSettings s;
        s.up = up, s.down = down;
        page.push_back(s);
    }
    std::string told[2];
    std::vector<QRgb> colours[2];
    for (int prepared = 0; prepared < 2; ++prepared) {
        char* buffer = nullptr;
        std::size_t size = 0;
        std::FILE* file = open_memstream(&buffer, &size);
        Trace trace(file);
        context.trace = &trace;
        CElementFactory factory(context);
        factory.BeginPage();
        if (prepared) {
            ElementFactory::Preparation parts = factory.PrepareFiles(page, folder);
            EXPECT_TRUE(parts.here.empty());
            EXPECT_EQ(parts.anywhere.size(), 4u);  // up, broken, hilite; down.bmp; each once
            RunInParallel(int(parts.anywhere.size()), [&](int i) { parts.anywhere[std::size_t(i)](); });
        }
        for (const ElementSettings& s : page) {
            auto b = factory.Make(s, folder);
            auto* button = static_cast<CHyperBitmapButton*>(b.get());
            colours[prepared].push_back(Colour(button->ImageFor(false, false)));
            colours[prepared].push_back(Colour(button->ImageFor(true, false)));
        }
        std::fclose(file);
        // What is told, without when.
        told[prepared] = std::regex_replace(std::string(buffer, size), std::regex(R"(,"t":\d+)"), "");
        std::free(buffer);
        context.trace = nullptr;
    }
    EXPECT_EQ(told[1], told[0]);
    EXPECT_EQ(colours[1], colours[0]);
    EXPECT_EQ(std::count(told[0].begin(), told[0].end(), '\n'), 2) << told[0];  // broken once, missing once
}

TEST_F(Elements, HoverChangesOnlyOnChangeAndClearsTheOthers)
{
    std::vector<CPageElement*> cleared;
    context.clearHoverExcept = [&](CPageElement* keep) { cleared.push_back(keep); };
    CHyperBitmapButton b(ButtonSettings{}, tree.Root(), context, images);
    b.SetHover(true);
    b.SetHover(true);
    b.SetHover(false);
    EXPECT_EQ(cleared, (std::vector<CPageElement*>{&b, &b}));
}

TEST_F(Elements, ClickPostsACopyAndKeepsNewTargets)
{
    std::vector<Request> posted;
    context.post = [&](Request r) { posted.push_back(std::move(r)); };
    ButtonSettings s;
    s.target = "GotoInternet";
    s.target2 = "GotoSetup";
    s.url = "http://example.com";
    s.bookmark = 2;
    QWidget parent;
    CHyperBitmapButton b(s, tree.Root(), context, images);
    ASSERT_TRUE(b.CreateInView(&parent, 107, QPoint()));
    b.OnClicked();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].kind, Request::Kind::Click);
    EXPECT_EQ(posted[0].element, 107u);
    EXPECT_EQ(posted[0].click.target, "GotoInternet");
    EXPECT_EQ(posted[0].click.url, "http://example.com");
    EXPECT_EQ(posted[0].click.bookmark, 2);
    b.KeepTarget("GotoSetup");
    b.OnClicked();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1].click.target, "GotoSetup");
}

TEST_F(Elements, ButtonsArePushButtonsNamedAfterWhatTheyDo)
{
    int clicks = 0;
    context.post = [&](Request) { ++clicks; };
    QWidget parent;
    struct Case {
        const char *target, *up, *name;
    } cases[] = {
        {"next.qmk", "up.bmp", "next"},
        {"GoBack", "up.bmp", "Back"},
        {"", "", "Secret"},  // an invisible hot spot is named too
    };
    for (const Case& c : cases) {
        ButtonSettings s;
        s.section = "Secret";
        s.target = c.target;
        s.up = c.up;
        s.cx = s.cy = 8;
        CHyperBitmapButton b(s, tree.Root() / "Data", context, images);
        ASSERT_TRUE(b.CreateInView(&parent, 100, QPoint()));
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b.Window());
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), QAccessible::Button);
        EXPECT_EQ(a->text(QAccessible::Name).toStdString(), c.name);
        // Pressing it through the screen reader clicks it.
        ASSERT_NE(a->actionInterface(), nullptr);
        const int before = clicks;
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(clicks, before + 1) << c.name;
    }
}

TEST_F(Elements, TextPanelsGiveScreenReadersTheirText)
{
    tree.Write("Data/notes.txt", "First line.\r\nSecond line.");
    TextSettings s;
    s.cx = 200, s.cy = 100;
    s.path = "notes.txt";
    for (double scale : {1.0, 2.0}) {  // at the page's size, and drawn larger through a view
        SCOPED_TRACE(scale);
        context.scale = scale;
        CScrollText t(s, tree.Root() / "Data", context);
        QWidget parent;
        ASSERT_TRUE(t.CreateInView(&parent, 100, QPoint()));
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(t.Window());
        ASSERT_NE(a, nullptr);
        ASSERT_NE(a->textInterface(), nullptr);
        const QString text = a->textInterface()->text(0, a->textInterface()->characterCount());
        EXPECT_TRUE(text.contains(QStringLiteral("First line.")) && text.contains(QStringLiteral("Second line.")))
            << text.toStdString();
    }
}

// Drawn larger, a panel's window is the page's rectangle times the scale,
// and its control inside keeps the page's size: the lines break as there.
TEST_F(Elements, TextPanelOnAPageDrawnLarger)
{
    std::string text;
    for (int i = 0; i < 50; ++i)
        text += "A line long enough to wrap inside a narrow panel, number " + std::to_string(i) + ".\r\n";
    tree.Write("Data/long.txt", text);
    TextSettings s;
    s.x = 10, s.y = 20, s.cx = 200, s.cy = 100;
    s.path = "long.txt";
    int lines[2] = {};
    for (double scale : {1.0, 3.0}) {
        SCOPED_TRACE(scale);
        context.scale = scale;
        CScrollText t(s, tree.Root() / "Data", context);
        QWidget parent;
        parent.resize(1000, 1000);
        parent.show();
        QApplication::setActiveWindow(&parent);
        ASSERT_TRUE(t.CreateInView(&parent, 100, QPoint(5, 6)));
        EXPECT_EQ(t.Rect(), QRect(15, 26, 200, 100));
        EXPECT_EQ(t.Window()->geometry(), QRect(int(15 * scale), int(26 * scale), int(200 * scale), int(100 * scale)));
        QPlainTextEdit* edit = PanelEdit(t.Window());
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->size(), QSize(200, 100));
        EXPECT_LE(QFontMetrics(edit->font()).height(), 18);
        lines[scale == 1 ? 0 : 1] = edit->document()->documentLayout()->documentSize().height();
        // Its context menu is a menu of the desktop's, not one drawn inside the panel.
        QWidget* at = t.Window()->childAt(30, 30);
        ASSERT_NE(at, nullptr);
        // As the right button does it: pressed (the panel takes the focus), then the menu.
        QTest::mousePress(at, Qt::RightButton, {}, QPoint(30, 30));
        QTest::mouseRelease(at, Qt::RightButton, {}, QPoint(30, 30));
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(30, 30), at->mapToGlobal(QPoint(30, 30)));
        QCoreApplication::sendEvent(at, &menuEvent);
        QWidget* menu = QApplication::activePopupWidget();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->graphicsProxyWidget(), nullptr);
        EXPECT_TRUE(menu->isVisible());
        menu->close();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(lines[1], lines[0]);
}

TEST_F(Elements, TextPanelReadsTheWholeFileUpToAZeroByte)
{
    struct Case {
        const char* name;
        std::string bytes;
        QString text;
    } cases[] = {
        {"empty.txt", "", ""},
        {"zero.txt", std::string("before\0after", 12), "before"},
        {"lf.txt", "one\ntwo\r\nthree", "one\ntwo\r\nthree"},
        {"cp.txt", "caf\xE9 \x80", QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC")},
    };
    for (const Case& c : cases) {
        tree.Write(std::string("Data/") + c.name, c.bytes);
        disc.NewLookupRound();  // as loading a page does
        TextSettings s;
        s.path = c.name;
        CScrollText t(s, tree.Root() / "Data", context);
        EXPECT_EQ(t.Text().toStdString(), c.text.toStdString()) << c.name;
    }
    TextSettings missing;
    missing.path = "none.txt";
    CScrollText t(missing, tree.Root() / "Data", context);
    EXPECT_TRUE(t.Text().isEmpty());
}

TEST_F(Elements, TextPanelWindow)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "A line long enough to wrap inside a narrow panel, number " + std::to_string(i) + ".\r\n";
    tree.Write("Data/long.txt", text);
    TextSettings s;
    s.x = 10, s.y = 20, s.cx = 200, s.cy = 100;
    s.path = "long.txt";
    CScrollText t(s, tree.Root() / "Data", context);
    QWidget parent;
    parent.resize(400, 300);
    ASSERT_TRUE(t.CreateInView(&parent, 100, QPoint(5, 6)));
    // At rest: the panel draws its text itself; the control comes when the
    // panel is first touched, in its place.
    auto* panel = qobject_cast<TextPanel*>(t.Window());
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->Awake());
    EXPECT_EQ(panel->geometry(), QRect(15, 26, 200, 100));
    EXPECT_EQ(panel->objectName(), "100");
    QPlainTextEdit* edit = PanelEdit(panel);
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(panel->Awake());
    EXPECT_EQ(edit->geometry(), QRect(0, 0, 200, 100));
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(edit->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QPlainTextEdit same;
    same.setPlainText(t.Text());
    EXPECT_EQ(edit->toPlainText(), same.toPlainText());
    // An 18-pixel cell, or the nearest below it that the face has.
    EXPECT_LE(QFontMetrics(edit->font()).height(), 18);
    EXPECT_GE(QFontMetrics(edit->font()).height(), 16);
}

TEST_F(Elements, TextPanelWindowsServeLaterPagesAsNew)
{
    std::string first, second = "The second page.";
    for (int i = 0; i < 200; ++i)
        first += "Line " + std::to_string(i) + " of the first page.\r\n";
    tree.Write("Data/one.txt", first);
    tree.Write("Data/two.txt", second);
    TextSettings s;
    s.cx = 200, s.cy = 100;
    QWidget parent;
    parent.resize(400, 300);
    TextPanelWindows windows;
    QPointer<TextPanel> used;
    {
        s.path = "one.txt";
        CScrollText page1(s, tree.Root() / "Data", context, &windows);
        ASSERT_TRUE(page1.CreateInView(&parent, 100, QPoint()));
        used = qobject_cast<TextPanel*>(page1.Window());
        ASSERT_TRUE(used);
        // Touched: scrolled to its end, all of it selected.
        QPlainTextEdit* edit = used->Edit();
        edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
        edit->selectAll();
    }
    ASSERT_TRUE(used);  // kept, not deleted
    EXPECT_TRUE(used->isHidden());
    EXPECT_TRUE(used->Text().isEmpty());  // it holds no page's text while it waits
    s.path = "two.txt", s.x = 30, s.y = 40;
    CScrollText page2(s, tree.Root() / "Data", context, &windows);
    ASSERT_TRUE(page2.CreateInView(&parent, 101, QPoint()));
    auto* panel = qobject_cast<TextPanel*>(page2.Window());
    EXPECT_EQ(panel, used.data());
    // Nothing of the first page shows: its text, place, scroll position and
    // selection are gone, at rest and once the panel is touched again.
    EXPECT_FALSE(panel->Awake());
    EXPECT_EQ(panel->Text().toStdString(), second);
    EXPECT_EQ(panel->geometry(), QRect(30, 40, 200, 100));
    EXPECT_EQ(panel->RestingScrollBar()->value(), 0);
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(panel->objectName(), "101");
    QPlainTextEdit* edit = panel->Edit();
    EXPECT_EQ(edit->toPlainText().toStdString(), second);
    EXPECT_EQ(edit->verticalScrollBar()->value(), 0);
    EXPECT_FALSE(edit->textCursor().hasSelection());
}

}  // namespace
}  // namespace qm
