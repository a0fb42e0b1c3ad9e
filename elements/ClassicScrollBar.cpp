#include "elements/ClassicScrollBar.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionSlider>

#include <map>

#include "elements/PageScale.h"

namespace qm {
namespace {

// The colours of the classic three-dimensional look, as the frame's edge.
const QColor kFace(212, 208, 200);
const QColor kHighlight(255, 255, 255);
const QColor kShadow(128, 128, 128);
const QColor kDarkShadow(64, 64, 64);

// Each of the look's one-pixel lines and dots is `u` view pixels wide: the
// width of a page pixel on a page drawn larger.
void Raised(QPainter& p, const QRect& r, int u)
{
    if (r.width() < 4 * u || r.height() < 4 * u) {
        p.fillRect(r, kFace);
        return;
    }
    p.fillRect(r, kDarkShadow);
    p.fillRect(r.adjusted(0, 0, -u, -u), kFace);  // outer light edge
    p.fillRect(r.adjusted(u, u, -u, -u), kShadow);
    p.fillRect(r.adjusted(u, u, -2 * u, -2 * u), kHighlight);
    p.fillRect(r.adjusted(2 * u, 2 * u, -2 * u, -2 * u), kFace);
}

void Flat(QPainter& p, const QRect& r, int u)
{
    p.fillRect(r, kShadow);
    p.fillRect(r.adjusted(u, u, -u, -u), kFace);
}

// A solid triangle of rows 1, 3, 5 and 7 dots wide, pointing `dir`.
void Arrow(QPainter& p, const QRect& r, Qt::ArrowType dir, bool enabled, int shift, int u)
{
    // Dot (x, y) of the arrow around the button's centre dot.
    auto dots = [&](QPoint centre, int x, int y, int w, int h, const QColor& c) {
        p.fillRect(r.x() + (centre.x() + x) * u, r.y() + (centre.y() + y) * u, w * u, h * u, c);
    };
    auto draw = [&](QPoint centre, const QColor& c) {
        for (int i = 0; i < 4; ++i) {
            const int half = 3 - i;  // the widest row is farthest from the tip
            const int offset = i - 2;
            switch (dir) {
            case Qt::UpArrow: dots(centre, -half, -offset - 1, half * 2 + 1, 1, c); break;
            case Qt::DownArrow: dots(centre, -half, offset, half * 2 + 1, 1, c); break;
            case Qt::LeftArrow: dots(centre, -offset - 1, -half, 1, half * 2 + 1, c); break;
            default: dots(centre, offset, -half, 1, half * 2 + 1, c); break;
            }
        }
    };
    const QPoint centre = QRect(0, 0, r.width() / u, r.height() / u).center() + QPoint(shift, shift);
    if (enabled) {
        draw(centre, Qt::black);
    } else {
        draw(centre + QPoint(1, 1), kHighlight);  // embossed, as a disabled arrow was
        draw(centre, kShadow);
    }
}

void Track(QPainter& p, const QRect& r, bool pressed, int u)
{
    if (r.isEmpty())
        return;
    // The checkerboard of the classic track, aligned to the bar so it does
    // not crawl as the thumb moves.
    QImage dither(r.size(), QImage::Format_RGB32);
    const QRgb a = (pressed ? Qt::black : kHighlight).rgb();
    const QRgb b = (pressed ? kDarkShadow : kFace).rgb();
    for (int y = 0; y < r.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(dither.scanLine(y));
        const int row = (y + r.y()) / u;
        for (int x = 0; x < r.width(); ++x)
            line[x] = (((x + r.x()) / u + row) & 1) ? b : a;
    }
    // Dots stay dots when the bar is drawn through a scaled painter.
    const bool smooth = p.testRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(r.topLeft(), dither);
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

class ClassicScrollBarStyle : public QProxyStyle {
public:
    ClassicScrollBarStyle(const QString& base, double scale) : QProxyStyle(base), m_scale(scale), m_u(PixelWidth(scale))
    {
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* opt, const QWidget* w) const override
    {
        const int value = QProxyStyle::pixelMetric(metric, opt, w);
        if (m_inPagePixels)
            return value;
        switch (metric) {
        case PM_ScrollBarExtent:
        case PM_ScrollBarSliderMin:
            return ToScreen(value, m_scale);
        default:
            return value;
        }
    }

    // The parts of a bar are laid out as at the page's own size and then
    // scaled, so that arrows, track and thumb fall on whole page pixels as
    // the rest of the page does.
    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex* opt, SubControl sc,
                         const QWidget* w) const override
    {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(opt);
        if (cc != CC_ScrollBar || !bar || m_scale == 1)
            return QProxyStyle::subControlRect(cc, opt, sc, w);
        QStyleOptionSlider page = *bar;
        const QRect r = bar->rect;
        page.rect = QRect(0, 0, ToPage(r.width(), m_scale), ToPage(r.height(), m_scale));
        m_inPagePixels = true;
        const QRect part = QProxyStyle::subControlRect(cc, &page, sc, w);
        m_inPagePixels = false;
        // To view pixels; what ends at the bar's end ends at its end on
        // screen too, whatever is left over by rounding.
        auto x = [&](int v) { return v >= page.rect.width() ? r.width() : ToScreen(v, m_scale); };
        auto y = [&](int v) { return v >= page.rect.height() ? r.height() : ToScreen(v, m_scale); };
        const QPoint from(x(part.left()), y(part.top()));
        const QPoint to(x(part.left() + part.width()), y(part.top() + part.height()));
        return QRect(r.topLeft() + from, QSize(to.x() - from.x(), to.y() - from.y()));
    }

    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, QPainter* p,
                            const QWidget* w) const override
    {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(opt);
        if (cc != CC_ScrollBar || !bar)
            return QProxyStyle::drawComplexControl(cc, opt, p, w);
        const bool vertical = bar->orientation == Qt::Vertical;
        const bool enabled = (bar->state & State_Enabled) && bar->maximum > bar->minimum;
        auto rect = [&](SubControl sc) { return subControlRect(cc, bar, sc, w); };
        auto pressed = [&](SubControl sc) { return (bar->activeSubControls & sc) && (bar->state & State_Sunken); };

        const int u = m_u;
        Track(*p, rect(SC_ScrollBarSubPage), pressed(SC_ScrollBarSubPage), u);
        Track(*p, rect(SC_ScrollBarAddPage), pressed(SC_ScrollBarAddPage), u);
        // With nothing to scroll the thumb is not shown, only the track.
        if (enabled)
            Raised(*p, rect(SC_ScrollBarSlider), u);
        else
            Track(*p, rect(SC_ScrollBarSlider), false, u);
        for (SubControl sc : {SC_ScrollBarSubLine, SC_ScrollBarAddLine}) {
            const QRect r = rect(sc);
            if (r.isEmpty())
                continue;
            const bool down = pressed(sc);
            down ? Flat(*p, r, u) : Raised(*p, r, u);
            const Qt::ArrowType dir = sc == SC_ScrollBarSubLine ? (vertical ? Qt::UpArrow : Qt::LeftArrow)
                                                               : (vertical ? Qt::DownArrow : Qt::RightArrow);
            Arrow(*p, r, dir, enabled, down ? 1 : 0, u);
        }
    }

private:
    double m_scale;
    int m_u;  // a page pixel, in whole view pixels
    mutable bool m_inPagePixels = false;  // while the parts are laid out at the page's size
};

}  // namespace

void UseClassicLook(QScrollBar* bar, double scale)
{
    // One per scale (a run has one). Parented to the application, it goes
    // with it; the base is a fresh copy of the running style, so the bars
    // keep its sizes, times the scale.
    static std::map<double, QPointer<ClassicScrollBarStyle>> styles;
    QPointer<ClassicScrollBarStyle>& style = styles[scale];
    if (!style) {
        style = new ClassicScrollBarStyle(QApplication::style()->name(), scale);
        style->setParent(qApp);
    }
    bar->setStyle(style);
}

}  // namespace qm
