// The page drawn larger by the view itself: at a whole factor, everything
// but the text panels' glyphs is the page at its own size with each pixel
// a sharp block, and page points stay page points.
#include <QApplication>
#include <QScrollBar>
#include <QStyle>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/MainFrm.h"
#include "app/Quillmark.h"
#include "bmp_builder.h"
#include "elements/PageElement.h"
#include "elements/TextPanel.h"
#include "temp_tree.h"
#include "view/QuillmarkView.h"

namespace qm {
namespace {

// A frame of `page` page pixels (its edge included) at `factor`.
FramePlacement At(QSize page, int factor)
{
    FramePlacement p;
    p.full = QRect(QPoint(0, 0), page * factor);
    p.windowed = p.full.size();
    p.monitor = p.full;
    p.factor = p.scale = factor;
    p.screenPixels = p.full.size();
    return p;
}

void Settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

class PageScale : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", (tree.Root() / "config").c_str(), 1);
        // Larger than the frame: both of the view's scroll bars show.
        tree.Write("Data/bg.bmp", test::MakeGradientBmp(300, 220, 24));
        tree.Write("Data/up.bmp", test::MakeGradientBmp(40, 20, 8));
        tree.Write("Data/notes.txt", "A text panel.\r\n");
        tree.Write("Data/default.qmk",
                   "[General]\r\nBackground=bg.bmp\r\nButton1=Go\r\nButton2=Spot\r\nText1=Notes\r\n"
                   "[Go]\r\nX=30\r\nY=40\r\nCX=40\r\nCY=20\r\nUp=up.bmp\r\ntarget=two.qmk\r\n"
                   "[Spot]\r\nX=90\r\nY=40\r\nCX=30\r\nCY=30\r\ntarget=two.qmk\r\n"
                   "[Notes]\r\nX=20\r\nY=100\r\nCX=120\r\nCY=60\r\nPath=notes.txt\r\n");
        tree.Write("Data/two.qmk", "[General]\r\n");
    }

    test::TempTree tree;
    Options options;
    Disc disc{tree.Root(), FolderFiles()};
    Trace trace;
};

// Each view pixel of the factor-2 frame is the factor-1 frame's pixel
// under it: background, button picture, the frame's edge, the view's scroll
// bars, the text panel's border and scroll bar, the focus ring. Only the
// panel's glyphs are drawn anew at their larger size, where the lines are.
TEST_F(PageScale, AtFactorTwoEachPagePixelIsATwoByTwoBlock)
{
    const QSize page(204, 144);
    QImage shots[2];
    QRect glyphs;  // the panel's text area, in page pixels
    for (int factor : {1, 2}) {
        CQuillmarkApp app(options, disc, trace, At(page, factor));
        ASSERT_TRUE(app.InitInstance("default.qmk"));
        app.View()->FocusStep(true);  // the ring around the first button
        Settle();
        shots[factor - 1] = app.Frame()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shots[factor - 1].size(), page * factor);
        if (factor == 1) {
            auto* panel = app.Frame()->findChild<TextPanel*>();
            ASSERT_NE(panel, nullptr);
            glyphs = QRect(panel->mapTo(app.Frame(), panel->TextArea().topLeft()), panel->TextArea().size());
        }
    }
    int differ = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < shots[1].height(); ++y)
        for (int x = 0; x < shots[1].width(); ++x) {
            if (glyphs.contains(x / 2, y / 2))
                continue;
            if (shots[1].pixel(x, y) != shots[0].pixel(x / 2, y / 2) && differ++ == 0)
                first = QPoint(x, y);
        }
    EXPECT_EQ(differ, 0) << "first at " << first.x() << "," << first.y();
}

// Trace, bookmarks and scrolling are in page pixels; the windows are the
// page's rectangles times the factor.
TEST_F(PageScale, PositionsStayInPagePixels)
{
    CQuillmarkApp app(options, disc, trace, At(QSize(204, 144), 3));
    ASSERT_TRUE(app.InitInstance("default.qmk"));
    Settle();
    CQuillmarkView* view = app.View();
    EXPECT_EQ(view->PageClientSize(), QSize(200, 140));
    EXPECT_EQ(view->contentsRect().size(), QSize(600, 420));
    CPageElement& go = ElementOf(*app.Document().GetElementList().front());
    EXPECT_EQ(go.Rect(), QRect(30, 40, 40, 20));  // the background is larger: no centring
    EXPECT_EQ(go.Window()->geometry(), QRect(90, 120, 120, 60));
    EXPECT_EQ(view->ViewportPoint(QPoint(31, 41)), QPoint(93, 123));
    // A page step is a tenth of the page; the page moves three view pixels
    // per page pixel, its windows with it.
    view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    Settle();
    EXPECT_EQ(view->ScrollPosition(), QPoint(0, 22));
    EXPECT_EQ(go.Window()->geometry().topLeft(), QPoint(90, 120 - 66));
    // The bars are three times as wide as at the page's own size.
    QScrollBar plain;
    EXPECT_EQ(view->verticalScrollBar()->width(), 3 * plain.style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

}  // namespace
}  // namespace qm
