#include "view/QuillmarkView.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <climits>
#include <cmath>
#include <cstdint>

#include "elements/ClassicScrollBar.h"
#include "elements/PageElement.h"
#include "elements/PageScale.h"
#include "core/dib_part.h"
#include "elements/Pixels.h"

namespace qm {

unsigned CQuillmarkView::s_nNextElementID = 100;

namespace {

// The keyboard's place on the page, drawn around a button rather than on
// it: the button's pictures stay as the disc drew them.
class FocusRing : public QWidget {
public:
    explicit FocusRing(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }
    // Its lines are a page pixel wide.
    void SetLineWidth(int width) { m_width = width; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Dark and light together: seen on any picture.
        QPainter p(this);
        const int u = m_width;
        Outline(p, rect(), Qt::black);
        Outline(p, rect().adjusted(u, u, -u, -u), Qt::white);
        Outline(p, rect().adjusted(2 * u, 2 * u, -2 * u, -2 * u), Qt::black);
    }

private:
    void Outline(QPainter& p, const QRect& r, const QColor& c) const
    {
        const int u = m_width;
        p.fillRect(r.x(), r.y(), r.width(), u, c);
        p.fillRect(r.x(), r.bottom() - u + 1, r.width(), u, c);
        p.fillRect(r.x(), r.y() + u, u, r.height() - 2 * u, c);
        p.fillRect(r.right() - u + 1, r.y() + u, u, r.height() - 2 * u, c);
    }

    int m_width = 1;
};

constexpr int kRingMargin = 3;

}  // namespace

CQuillmarkView::CQuillmarkView(PageDocument& doc, Trace& trace, RunState& run, QWidget* parent)
    : QAbstractScrollArea(parent), m_doc(doc), m_trace(trace), m_run(run)
{
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    // The page paints every pixel of the viewport (background or black):
    // nothing behind it needs painting first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(true);
    setMouseTracking(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::Base, Qt::black);
    setPalette(pal);
    setFocusPolicy(Qt::StrongFocus);
    UseClassicLook(horizontalScrollBar());
    UseClassicLook(verticalScrollBar());
    m_ring = new FocusRing(viewport());
}

QPoint CQuillmarkView::ScrollPosition() const
{
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void CQuillmarkView::SetScale(double scale)
{
    m_scale = scale;
    UseClassicLook(horizontalScrollBar(), scale);
    UseClassicLook(verticalScrollBar(), scale);
    static_cast<FocusRing*>(m_ring)->SetLineWidth(PixelWidth(scale));
}

QSize CQuillmarkView::PageClientSize() const { return PageSize(contentsRect().size(), m_scale); }

QPoint CQuillmarkView::ViewportPoint(QPoint page) const { return ViewPoint(page, m_scale); }

void CQuillmarkView::OnInitialUpdate()
{
    BeginPlacement();
    for (std::size_t i = 0; i < m_doc.GetElementList().size(); ++i) {
        PlaceElement(i);
        StartElement(i);
    }
    ReleaseOldPage();
    ApplyPendingBookmark();
    StartAutoClose();
}

void CQuillmarkView::BeginPlacement()
{
    m_focus = -1;  // the ring starts again on every page
    m_ring->hide();
    ShowBackground();
}

void CQuillmarkView::ShowBackground()
{
    viewport()->update();
    const DibHandle& dib = m_doc.GetHDIB();
    // Decoded as it is painted, straight where it shows.
    m_dib = dib;
    m_decoded = false;
    m_image = QImage();
    m_imageSize = dib ? QSize(dib->Width(), dib->Height() < 0 ? -dib->Height() : dib->Height()) : QSize(0, 0);
    // The centring offset comes from the whole client area, scroll bars
    // or not.
    const QSize client = PageClientSize();
    m_setup = ComputeViewSetup(client.width(), client.height(), m_imageSize.width(), m_imageSize.height());
    // Back to the origin before placing, so the element windows (children of
    // the viewport, moved with it when it scrolls) stand on their spots.
    ScrollTo(0, 0);
    UpdateScrollBars();
    ScrollTo(0, 0);
}

int CQuillmarkView::PlaceElement(std::size_t index)
{
    CPageElement& e = ElementOf(*m_doc.GetElementList()[index]);
    const bool made = e.CreateInView(viewport(), s_nNextElementID, QPoint(m_setup.dest.left, m_setup.dest.top));
    ++s_nNextElementID;
    return made ? e.WaitBeforeMs() : 0;
}

void CQuillmarkView::StartElement(std::size_t index)
{
    CPageElement& e = ElementOf(*m_doc.GetElementList()[index]);
    if (!e.Window())
        return;
    e.Start();
    const QRect r = e.Rect();
    m_trace.Element(e.KindName(), m_doc.Decode(e.Section()), e.Id(), r.x(), r.y(), r.width(), r.height());
}

void CQuillmarkView::ReleaseOldPage()
{
    // Showing a window posts its first repaint for later; taken now, they
    // join the page's own paint instead of making a second one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    std::vector<unsigned> released;
    for (auto& element : m_doc.GetRetiredElements())
        if (const CPageElement& e = ElementOf(*element); e.Window())
            released.push_back(e.Id());
    m_doc.ReleaseRetired();
    m_trace.Release(released);
}

void CQuillmarkView::ApplyPendingBookmark()
{
    if (int y = m_doc.GetPendingBookmarkPosition(); y >= 0) {
        const int number = m_doc.GetPendingBookmark();
        ScrollTo(0, y);
        m_doc.SetPendingBookmark(-1);
        TraceScroll(number);
    }
}

void CQuillmarkView::StartAutoClose()
{
    const int seconds = m_doc.GetAutoClose();
    if (seconds <= 0)
        return;
    // A timer of an earlier page is left running.
    const qint64 ms = std::min<qint64>(qint64(seconds) * 1000, INT_MAX);
    const unsigned id = s_nNextElementID++;
    const int qtId = startTimer(int(ms), Qt::PreciseTimer);
    m_timerIds[qtId] = id;
    m_nAutoCloseTimer = id;
    m_trace.Timer("autoclose", id, ms);
}

void CQuillmarkView::UpdateScrollBars()
{
    // The visible part of the page, worked out here rather than read from
    // the viewport: before the window is first shown the viewport has no
    // size yet, and a pending bookmark must already scroll.
    // In page pixels: what is left of the client area beside the bars (as
    // wide as the page is drawn larger).
    const QSize client = contentsRect().size();
    QScrollBar* vbar = verticalScrollBar();
    const int bar = vbar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, vbar);
    int w = ToPage(client.width(), m_scale), h = ToPage(client.height(), m_scale);
    bool needH = false, needV = false;
    for (int pass = 0; pass < 2; ++pass) {
        needH = m_setup.totalWidth > w;
        needV = m_setup.totalHeight > h;
        w = ToPage(client.width() - (needV ? bar : 0), m_scale);
        h = ToPage(client.height() - (needH ? bar : 0), m_scale);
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

void CQuillmarkView::TraceScroll(int bookmark)
{
    const QPoint at = ScrollPosition();
    m_trace.Scroll(bookmark, at.x(), at.y());
}

void CQuillmarkView::ScrollToBookmark(int number)
{
    const int y = m_doc.LookupBookmark(number);
    if (y < 0)
        return;
    ScrollTo(0, y);
    TraceScroll(number);
}

const QImage& CQuillmarkView::BackgroundImage()
{
    if (!m_decoded) {
        m_decoded = true;
        m_image = QImage();
        if (const DibHandle dib = m_dib.lock()) {
            DecodeBitmap(*dib, m_pixels);
            m_image = WrapDecoded(m_pixels);
        }
    }
    return m_image;
}

bool CQuillmarkView::PaintStraight(QPainter& p, const QRegion& region, QPoint at)
{
    const DibHandle dib = m_dib.lock();
    QPaintEngine* engine = p.paintEngine();
    if (!dib || !DecodesByParts(*dib) || !engine || engine->type() != QPaintEngine::Raster)
        return false;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return false;
    auto* image = static_cast<QImage*>(device);
    // Formats whose opaque pixels are 0xFFRRGGBB words, as decoded.
    const QImage::Format format = image->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        return false;
    const QTransform t = p.deviceTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
        return false;
    const QPoint offset(int(t.dx()), int(t.dy()));  // the viewport's place in the device
    QRegion target = region.translated(offset) & image->rect();
    if (const QRegion system = engine->systemClip(); !system.isEmpty())
        target &= system;
    // Written through the painter's own buffer: the image is not shared, so
    // no copy is made behind the painter's back.
    uchar* bits = const_cast<uchar*>(image->constBits());
    const qsizetype line = image->bytesPerLine();
    for (const QRect& r : target) {
        auto* dst = reinterpret_cast<std::uint32_t*>(bits + line * r.y()) + r.x();
        DecodeBitmapPart(*dib, r.x() - offset.x() - at.x(), r.y() - offset.y() - at.y(), r.width(), r.height(), dst,
                         std::size_t(line / 4));
    }
    return true;
}

void CQuillmarkView::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    if (m_smooth)
        p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Black only where the background does not cover: one fill of the whole
    // screen costs as much as drawing the picture.
    QRegion black = event->region();
    if (!m_imageSize.isEmpty()) {
        const QRect page(PageOrigin(), m_imageSize);
        if (m_scale == 1) {
            const QPoint at = page.topLeft() - m_scrolled;
            const QRect shown(at, m_imageSize);
            if (PaintStraight(p, event->region() & shown, at)) {
                black -= shown;
            } else if (const QImage& image = BackgroundImage(); !image.isNull()) {
                black -= shown;
                p.drawImage(at, image);
            }
        } else if (const QImage& image = BackgroundImage(); !image.isNull()) {
            // Scaled as it is painted, only where the paint reaches: nearest
            // neighbour, each page pixel a sharp block, unless smooth.
            const QRect target = ViewRect(page, m_scale).translated(-m_scrolled);
            black -= target;
            p.drawImage(target, image);
        }
    }
    for (const QRect& r : black)
        p.fillRect(r, Qt::black);
}

void CQuillmarkView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_followResize)
        Recentre();
    UpdateScrollBars();
}

void CQuillmarkView::FollowResize()
{
    m_followResize = true;
    Recentre();
    UpdateScrollBars();
}

void CQuillmarkView::Recentre()
{
    const QSize client = PageClientSize();
    const QPoint before = PageOrigin();
    m_setup = ComputeViewSetup(client.width(), client.height(), m_imageSize.width(), m_imageSize.height());
    const QPoint delta = ViewPoint(PageOrigin(), m_scale) - ViewPoint(before, m_scale);
    if (delta.isNull())
        return;
    auto& elements = m_doc.GetElementList();
    for (std::size_t i = 0; i < elements.size(); ++i)
        if (QWidget* w = ElementOf(*elements[i]).Window())
            w->move(w->pos() + delta);
    PlaceFocusRing();
    viewport()->update();
}

QWidget* CQuillmarkView::FocusedButton() const
{
    auto& elements = m_doc.GetElementList();
    if (m_focus < 0 || std::size_t(m_focus) >= elements.size())
        return nullptr;
    CPageElement& e = ElementOf(*elements[std::size_t(m_focus)]);
    QWidget* w = e.Window();
    return e.IsButton() && w && w->isVisible() ? w : nullptr;
}

void CQuillmarkView::FocusStep(bool next)
{
    auto& elements = m_doc.GetElementList();
    const int n = int(elements.size());
    if (n == 0)
        return;
    // From the focused one to the next visible button, round the page;
    // from none, to the first (or the last, going back).
    int i = m_focus;
    for (int step = 0; step < n; ++step) {
        i = i < 0 ? (next ? 0 : n - 1) : (i + (next ? 1 : n - 1)) % n;
        CPageElement& e = ElementOf(*elements[std::size_t(i)]);
        if (e.IsButton() && e.Window() && e.Window()->isVisible()) {
            m_focus = i;
            PlaceFocusRing();
            return;
        }
    }
}

void CQuillmarkView::PlaceFocusRing()
{
    QWidget* w = FocusedButton();
    if (!w) {
        m_ring->hide();
        return;
    }
    const int margin = ToScreen(kRingMargin, m_scale);
    m_ring->setGeometry(w->geometry().adjusted(-margin, -margin, margin, margin));
    m_ring->raise();
    m_ring->show();
}

bool CQuillmarkView::focusNextPrevChild(bool next)
{
    FocusStep(next);
    return true;
}

bool CQuillmarkView::HandlePageKey(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier)
        return false;
    QScrollBar* hb = horizontalScrollBar();
    QScrollBar* vb = verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (QWidget* w = FocusedButton()) {
            // As a click of the mouse: pressed and released over the button.
            const QPointF at = QRectF(w->rect()).center();
            const QPointF global = w->mapToGlobal(at);
            QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonPress, at, at, global, Qt::LeftButton,
                                                           Qt::LeftButton, Qt::NoModifier));
            QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonRelease, at, at, global, Qt::LeftButton,
                                                           Qt::NoButton, Qt::NoModifier));
        }
        return true;
    case Qt::Key_PageUp: vb->triggerAction(QAbstractSlider::SliderPageStepSub); return true;
    case Qt::Key_PageDown: vb->triggerAction(QAbstractSlider::SliderPageStepAdd); return true;
    case Qt::Key_Up: vb->triggerAction(QAbstractSlider::SliderSingleStepSub); return true;
    case Qt::Key_Down: vb->triggerAction(QAbstractSlider::SliderSingleStepAdd); return true;
    case Qt::Key_Left: hb->triggerAction(QAbstractSlider::SliderSingleStepSub); return true;
    case Qt::Key_Right: hb->triggerAction(QAbstractSlider::SliderSingleStepAdd); return true;
    case Qt::Key_Home: vb->triggerAction(QAbstractSlider::SliderToMinimum); hb->triggerAction(QAbstractSlider::SliderToMinimum); return true;
    case Qt::Key_End: vb->triggerAction(QAbstractSlider::SliderToMaximum); return true;
    default:
        return false;
    }
}

void CQuillmarkView::scrollContentsBy(int, int)
{
    // The page and its element windows move together, by whole view
    // pixels: the scroll position is in page pixels.
    const QPoint to = ViewPoint(ScrollPosition(), m_scale);
    const QPoint delta = m_scrolled - to;
    m_scrolled = to;
    viewport()->scroll(delta.x(), delta.y());
}

bool CQuillmarkView::viewportEvent(QEvent* event)
{
    // Element windows coming and going ask the viewport for a new layout,
    // and the scroll area's answer re-stacks and repaints its scroll bars
    // after every page change. The page places its windows itself and sets
    // the scroll bars in UpdateScrollBars: there is nothing to lay out.
    if (event->type() == QEvent::LayoutRequest)
        return true;
    return QAbstractScrollArea::viewportEvent(event);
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
    // The page session decides when: while a movie's wait holds the
    // page, the time runs out after it.
    if (onAutoClose)
        onAutoClose();
}

void CQuillmarkView::ClearHoverExcept(CPageElement* keep)
{
    // Indexed, not iterated: a hover change repaints, and nothing here may
    // hold an iterator across it.
    auto& elements = m_doc.GetElementList();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        CPageElement& e = ElementOf(*elements[i]);
        if (&e != keep)
            e.SetHover(false);
    }
}

void CQuillmarkView::mouseMoveEvent(QMouseEvent*)
{
    // Over the page itself, outside every element window.
    ClearHoverExcept(nullptr);
}

void CQuillmarkView::keyPressEvent(QKeyEvent* event)
{
    // The page's own keys here; the rest go on to the frame.
    if (HandlePageKey(event))
        event->accept();
    else
        event->ignore();
}

}  // namespace qm

