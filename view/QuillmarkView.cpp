#include "view/QuillmarkView.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <climits>

#include "page/PageElement.h"
#include "view/HyperBitmapButton.h"

namespace qm {

unsigned CQuillmarkView::s_nNextElementID = 100;

CQuillmarkView::CQuillmarkView(PageDocument& doc, Trace& trace, QWidget* parent)
    : QAbstractScrollArea(parent), m_doc(doc), m_trace(trace)
{
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    setMouseTracking(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::Base, Qt::black);
    setPalette(pal);
    setFocusPolicy(Qt::StrongFocus);
}

QPoint CQuillmarkView::ScrollPosition() const
{
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void CQuillmarkView::OnInitialUpdate()
{
    viewport()->update();
    const DibHandle& dib = m_doc.GetHDIB();
    // Decoded once per page; painting only copies.
    if (dib) {
        DecodeBitmap(*dib, m_pixels);
        m_image = WrapDecoded(m_pixels);
    } else {
        m_image = QImage();
    }
    // The centring offset comes from the whole client area, scroll bars
    // or not.
    const QSize client = contentsRect().size();
    m_setup = ComputeViewSetup(client.width(), client.height(), dib ? m_image.width() : 0,
                               dib ? m_image.height() : 0);
    // Back to the origin before placing, so the element windows (children of
    // the viewport, moved with it when it scrolls) stand on their spots.
    ScrollTo(0, 0);
    UpdateScrollBars();
    ScrollTo(0, 0);

    const QPoint origin(m_setup.dest.left, m_setup.dest.top);
    for (auto& element : m_doc.GetElementList()) {
        if (auto* e = dynamic_cast<CPageElement*>(element.get())) {
            e->CreateInView(viewport(), s_nNextElementID, origin);
            if (e->Window()) {
                const QRect r = e->Rect();
                m_trace.Event("element", [&](JsonWriter& j) {
                    j.Key("kind").String(e->KindName()).Key("section").String(m_doc.Decode(e->Section()));
                    j.Key("id").Int(e->Id()).Key("x").Int(r.x()).Key("y").Int(r.y());
                    j.Key("w").Int(r.width()).Key("h").Int(r.height());
                });
            }
        }
        ++s_nNextElementID;
    }

    std::vector<unsigned> released;
    for (auto& element : m_doc.GetRetiredElements())
        if (auto* e = dynamic_cast<CPageElement*>(element.get()); e && e->Window())
            released.push_back(e->Id());
    m_doc.ReleaseRetired();
    m_trace.Event("release", [&](JsonWriter& j) {
        j.Key("ids").BeginArray();
        for (unsigned id : released)
            j.Int(id);
        j.EndArray();
    });

    if (int y = m_doc.GetPendingBookmarkPosition(); y >= 0) {
        const int number = m_doc.GetPendingBookmark();
        ScrollTo(0, y);
        m_doc.SetPendingBookmark(-1);
        const QPoint at = ScrollPosition();
        m_trace.Event("scroll", [&](JsonWriter& j) {
            j.Key("bookmark").Int(number).Key("x").Int(at.x()).Key("y").Int(at.y());
        });
    }

    if (const int seconds = m_doc.GetAutoClose(); seconds > 0) {
        // A timer of an earlier page is left running.
        const qint64 ms = std::min<qint64>(qint64(seconds) * 1000, INT_MAX);
        const unsigned id = s_nNextElementID++;
        const int qtId = startTimer(int(ms), Qt::PreciseTimer);
        m_timerIds[qtId] = id;
        m_nAutoCloseTimer = id;
        m_trace.Event("timer", [&](JsonWriter& j) {
            j.Key("kind").String("autoclose").Key("id").Int(id).Key("ms").Int(ms);
        });
    }
}

void CQuillmarkView::UpdateScrollBars()
{
    // The visible part of the page, worked out here rather than read from
    // the viewport: before the window is first shown the viewport has no
    // size yet, and a pending bookmark must already scroll.
    const QSize client = contentsRect().size();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    int w = client.width(), h = client.height();
    bool needH = false, needV = false;
    for (int pass = 0; pass < 2; ++pass) {
        needH = m_setup.totalWidth > w;
        needV = m_setup.totalHeight > h;
        w = client.width() - (needV ? bar : 0);
        h = client.height() - (needH ? bar : 0);
    }
    QScrollBar* hb = horizontalScrollBar();
    QScrollBar* vb = verticalScrollBar();
    hb->setRange(0, std::max(0, m_setup.totalWidth - w));
    vb->setRange(0, std::max(0, m_setup.totalHeight - h));
    hb->setPageStep(std::max(1, m_setup.pageX));
    vb->setPageStep(std::max(1, m_setup.pageY));
    hb->setSingleStep(std::max(1, m_setup.lineX));
    vb->setSingleStep(std::max(1, m_setup.lineY));
}

void CQuillmarkView::ScrollTo(int x, int y)
{
    // The scroll bars keep the position within the range.
    horizontalScrollBar()->setValue(x);
    verticalScrollBar()->setValue(y);
}

void CQuillmarkView::ScrollToBookmark(int number)
{
    const int y = m_doc.LookupBookmark(number);
    if (y < 0)
        return;
    ScrollTo(0, y);
    const QPoint at = ScrollPosition();
    m_trace.Event("scroll", [&](JsonWriter& j) {
        j.Key("bookmark").Int(number).Key("x").Int(at.x()).Key("y").Int(at.y());
    });
}

void CQuillmarkView::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    p.fillRect(event->rect(), Qt::black);
    if (!m_image.isNull())
        p.drawImage(QPoint(m_setup.dest.left, m_setup.dest.top) - ScrollPosition(), m_image);
}

void CQuillmarkView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void CQuillmarkView::scrollContentsBy(int dx, int dy)
{
    // The page and its element windows move together.
    viewport()->scroll(dx, dy);
}

void CQuillmarkView::timerEvent(QTimerEvent* event)
{
    auto it = m_timerIds.find(event->timerId());
    if (it == m_timerIds.end())
        return QAbstractScrollArea::timerEvent(event);
    // Whichever timer fired, the one stopped is the latest one started.
    for (auto t = m_timerIds.begin(); t != m_timerIds.end(); ++t) {
        if (t->second == m_nAutoCloseTimer) {
            killTimer(t->first);
            m_timerIds.erase(t);
            break;
        }
    }
    if (onAutoClose)
        onAutoClose();
}

void CQuillmarkView::ClearHoverExcept(CHyperBitmapButton* keep)
{
    // Indexed, not iterated: a hover change repaints, and nothing here may
    // hold an iterator across it.
    auto& elements = m_doc.GetElementList();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        auto* button = dynamic_cast<CHyperBitmapButton*>(elements[i].get());
        if (button && button != keep)
            button->SetHover(false);
    }
}

void CQuillmarkView::mouseMoveEvent(QMouseEvent*)
{
    // Over the page itself, outside every element window.
    ClearHoverExcept(nullptr);
}

void CQuillmarkView::keyPressEvent(QKeyEvent* event)
{
    // The page has no keyboard scrolling; keys go on to the frame.
    event->ignore();
}

}  // namespace qm
