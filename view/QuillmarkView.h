// The page view: the background centred on black or scrolling, the page's
// element windows as its children, bookmarks and the AutoClose timer.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>

#include <functional>
#include <map>
#include <memory>

#include "core/document.h"
#include "core/runstate.h"
#include "core/trace.h"

namespace qm {

class CPageElement;

class CQuillmarkView : public QAbstractScrollArea {
public:
    CQuillmarkView(PageDocument& doc, Trace& trace, RunState& run, QWidget* parent);

    // Sets the view up for the page just loaded (or emptied), all at once:
    // for pictures of pages, where nothing waits.
    void OnInitialUpdate();
    // The same set-up in the page session's steps, in this order: the
    // background and scroll range; each element's window, and the ms its
    // movie holds the pass (0 for none); the element started, after the
    // hold; the old page released; the pending bookmark; the AutoClose timer.
    void BeginPlacement();
    int PlaceElement(std::size_t index);
    void StartElement(std::size_t index);
    void ReleaseOldPage();
    void ApplyPendingBookmark();
    void StartAutoClose();
    // Scrolls this page to one of its bookmarks; an unknown number does nothing.
    void ScrollToBookmark(int number);

    // The AutoClose time ran out: the program is to end.
    std::function<void()> onAutoClose;

    // Ids of element windows and AutoClose timers: from 100, for the whole run.
    static unsigned s_nNextElementID;

    // In page pixels, as are the scroll range and its steps.
    QPoint ScrollPosition() const;

    // From now on the page is centred anew whenever the view's size changes
    // (once the user has switched between full screen and a window; before
    // that a resize moves nothing).
    void FollowResize();
    // The page's own keys: Tab and Shift+Tab (`FocusStep`) move a focus ring
    // among the page's visible buttons in page order, Enter and Space click
    // the button it is on as the mouse would, the arrows, PageUp, PageDown,
    // Home and End scroll. False for every other key.
    bool HandlePageKey(QKeyEvent* event);
    void FocusStep(bool next);

    // The page drawn `scale` view pixels per page pixel, for the whole run:
    // set before the first page. Positions, bookmarks, scrolling and the
    // trace stay in page pixels.
    void SetScale(double scale);
    double Scale() const { return m_scale; }
    // The background drawn with smooth filtering (a factor that is not whole).
    void SetSmoothScaling(bool smooth) { m_smooth = smooth; }
    // The client area in whole page pixels.
    QSize PageClientSize() const;
    // A point of the client area in page pixels, in the viewport's pixels.
    QPoint ViewportPoint(QPoint page) const;

    // Sets every element of the page but `keep` (may be null) not hovered.
    void ClearHoverExcept(CPageElement* keep);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void timerEvent(QTimerEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void ShowBackground();
    // The background as an image, decoded at its first use on this page;
    // null when there is none.
    const QImage& BackgroundImage();
    // Decodes the background straight into the backing store that `p`
    // paints on, where `region` of it shows with its top left at `at`:
    // one pass, no copy. False when the painter's device is not one it can
    // write (the caller then draws the decoded image).
    bool PaintStraight(QPainter& p, const QRegion& region, QPoint at);
    void UpdateScrollBars();
    void ScrollTo(int x, int y);
    void TraceScroll(int bookmark);
    void Recentre();
    void PlaceFocusRing();
    QWidget* FocusedButton() const;
    QPoint PageOrigin() const { return QPoint(m_setup.dest.left, m_setup.dest.top); }

    PageDocument& m_doc;
    Trace& m_trace;
    RunState& m_run;
    ViewSetup m_setup;
    // The page's background as the document read it. Not kept alive here:
    // the document reuses its memory for the next page's.
    std::weak_ptr<const Dib> m_dib;
    QSize m_imageSize{0, 0};  // the background's, 0 x 0 for none
    bool m_decoded = false;   // m_pixels holds this page's background
    DecodedBitmap m_pixels;   // reused from page to page; only where the painter cannot be written
    QImage m_image;           // wraps m_pixels
    unsigned m_nAutoCloseTimer = 0;
    std::map<int, unsigned> m_timerIds;  // Qt's timer id -> ours
    bool m_followResize = false;
    bool m_smooth = false;
    double m_scale = 1;
    QPoint m_scrolled;          // the viewport's contents moved by this many view pixels
    int m_focus = -1;           // index in the element list of the focused button, -1 none
    QWidget* m_ring = nullptr;  // child of the viewport, drawn over the focused button
};

}  // namespace qm
