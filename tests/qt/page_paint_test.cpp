// What a page change paints: once the page, and nothing that did not change.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QGraphicsView>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "app/MainFrm.h"
#include "app/Quillmark.h"
#include "bmp_builder.h"
#include "elements/TextPanel.h"
#include "temp_tree.h"

namespace qm {
namespace {

// Counts paint events by what was painted.
class PaintCounter : public QObject {
public:
    std::map<std::string, int> counts;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++counts[Name(o)];
        return false;
    }
    static std::string Name(QObject* o)
    {
        auto* w = qobject_cast<QWidget*>(o);
        if (qobject_cast<TextPanel*>(o))
            return "panel";  // at rest
        if (qobject_cast<QScrollBar*>(o) && qobject_cast<TextPanel*>(o->parent()))
            return "panel scroll bar";
        if (w && w->parentWidget() && qobject_cast<QAbstractScrollArea*>(w->parentWidget()->parentWidget()) &&
            qobject_cast<QScrollBar*>(w))
            return qobject_cast<QPlainTextEdit*>(w->parentWidget()->parentWidget()) ? "panel scroll bar"
                                                                                    : "view scroll bar";
        if (qobject_cast<QPlainTextEdit*>(o))
            return "panel";
        if (qobject_cast<QGraphicsView*>(o) || qobject_cast<QGraphicsView*>(o->parent()))
            return "panel view";  // a panel on a page drawn larger, and its viewport
        if (o->objectName() == QLatin1String("qt_scrollarea_viewport"))
            return qobject_cast<QPlainTextEdit*>(o->parent()) ? "panel viewport" : "page";
        if (dynamic_cast<CMainFrame*>(o))
            return "frame";
        return o->metaObject()->className();
    }
};

std::string Page(const std::string& next, const std::string& text)
{
    std::string g = "[General]\nBackground=bg.bmp\nText1=Notes\n";
    std::string sections = "[Notes]\nX=600\nY=60\nCX=300\nCY=200\nPath=" + text + "\n";
    for (int i = 1; i <= 4; ++i) {
        g += "Button" + std::to_string(i) + "=B" + std::to_string(i) + "\n";
        sections += "[B" + std::to_string(i) + "]\nX=20\nY=" + std::to_string(100 + 60 * i) +
                    "\nCX=160\nCY=44\nUp=up.bmp\nDown=down.bmp\ntarget=" + next + "\n";
    }
    return g + sections;
}

// A frame of 1024 x 768 page pixels at `factor`.
FramePlacement Frame(int factor)
{
    FramePlacement p;
    p.full = QRect(0, 0, 1024 * factor, 768 * factor);
    p.windowed = p.full.size();
    p.monitor = p.full;
    p.factor = p.scale = factor;
    p.screenPixels = p.full.size();
    return p;
}

// At the page's own size and drawn larger by the view alike.
class PagePaint : public ::testing::TestWithParam<int> {};

TEST_P(PagePaint, APageChangePaintsThePageOnce)
{
    test::TempTree tree;
    setenv("XDG_CONFIG_HOME", (tree.Root() / "config").c_str(), 1);
    // Larger than the frame's client area: the view shows its scroll bars.
    tree.Write("Data/bg.bmp", test::MakeGradientBmp(1024, 768, 8));
    tree.Write("Data/up.bmp", test::MakeGradientBmp(160, 44, 24));
    tree.Write("Data/down.bmp", test::MakeGradientBmp(160, 44, 24));
    std::string longText;
    for (int i = 0; i < 100; ++i)
        longText += "Line " + std::to_string(i) + " of a text longer than its panel.\r\n";
    tree.Write("Data/a.txt", longText);
    tree.Write("Data/b.txt", "Another page's text.\r\n" + longText);
    tree.Write("Data/a.qmk", Page("b.qmk", "a.txt"));
    tree.Write("Data/b.qmk", Page("a.qmk", "b.txt"));

    Options options;
    Disc disc(tree.Root(), FolderFiles());
    Trace trace;
    CQuillmarkApp app(options, disc, trace, Frame(GetParam()));
    ASSERT_TRUE(app.InitInstance("a.qmk"));
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();

    for (const char* next : {"b.qmk", "a.qmk"}) {
        SCOPED_TRACE(next);
        PaintCounter counter;
        qApp->installEventFilter(&counter);
        // As a click comes: the pressed button asks for its repaint, and the
        // page change follows from the event loop.
        for (QWidget* w : QApplication::allWidgets())
            if (w->inherits("qm::ButtonWindow") && w->isVisible())
                w->update();
        app.Session().Post(Request::Open(next));  // applied from the event loop
        // Everything that follows a change: paints, deferred deletions,
        // posted repaints.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        qApp->removeEventFilter(&counter);
        auto count = [&](const char* what) { return counter.counts[what]; };
        EXPECT_EQ(count("page"), 1);
        EXPECT_EQ(count("panel"), 1);
        EXPECT_EQ(count("panel scroll bar"), 1);
        // Drawn larger, the panel is shown through a view: it and its
        // viewport once.
        EXPECT_EQ(count("panel view"), GetParam() == 1 ? 0 : 2);
        // What did not change is not painted again.
        EXPECT_EQ(count("frame"), 0);
        EXPECT_EQ(count("view scroll bar"), 0);
        EXPECT_EQ(count("QAbstractScrollArea") + count("qm::CQuillmarkView"), 0);
        EXPECT_EQ(count("qm::ButtonWindow"), 4);  // each of the page's buttons once
    }
}

INSTANTIATE_TEST_SUITE_P(Factors, PagePaint, ::testing::Values(1, 2));

}  // namespace
}  // namespace qm
