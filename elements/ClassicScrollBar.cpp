#include "elements/ClassicScrollBar.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionSlider>

namespace qm {
namespace {

// The colours of the classic three-dimensional look, as the frame's edge.
const QColor kFace(212, 208, 200);
const QColor kHighlight(255, 255, 255);
const QColor kShadow(128, 128, 128);
const QColor kDarkShadow(64, 64, 64);

void Raised(QPainter& p, const QRect& r)
{
    if (r.width() < 4 || r.height() < 4) {
        p.fillRect(r, kFace);
        return;
    }
    p.fillRect(r, kDarkShadow);
    p.fillRect(r.adjusted(0, 0, -1, -1), kFace);                    // outer light edge
    p.fillRect(r.adjusted(1, 1, -1, -1), kShadow);
    p.fillRect(r.adjusted(1, 1, -2, -2), kHighlight);
    p.fillRect(r.adjusted(2, 2, -2, -2), kFace);
}

void Flat(QPainter& p, const QRect& r)
{
    p.fillRect(r, kShadow);
    p.fillRect(r.adjusted(1, 1, -1, -1), kFace);
}

// A solid triangle of rows 1, 3, 5 and 7 pixels wide, pointing `dir`.
void Arrow(QPainter& p, const QRect& r, Qt::ArrowType dir, bool enabled, int shift)
{
    auto draw = [&](QPoint centre, const QColor& c) {
        for (int i = 0; i < 4; ++i) {
            const int half = 3 - i;  // the widest row is farthest from the tip
            const int offset = i - 2;
            switch (dir) {
            case Qt::UpArrow: p.fillRect(centre.x() - half, centre.y() - offset - 1, half * 2 + 1, 1, c); break;
            case Qt::DownArrow: p.fillRect(centre.x() - half, centre.y() + offset, half * 2 + 1, 1, c); break;
            case Qt::LeftArrow: p.fillRect(centre.x() - offset - 1, centre.y() - half, 1, half * 2 + 1, c); break;
            default: p.fillRect(centre.x() + offset, centre.y() - half, 1, half * 2 + 1, c); break;
            }
        }
    };
    const QPoint centre = r.center() + QPoint(shift, shift);
    if (enabled) {
        draw(centre, Qt::black);
    } else {
        draw(centre + QPoint(1, 1), kHighlight);  // embossed, as a disabled arrow was
        draw(centre, kShadow);
    }
}

void Track(QPainter& p, const QRect& r, bool pressed)
{
    if (r.isEmpty())
        return;
    // The one-pixel checkerboard of the classic track, aligned to the bar so
    // it does not crawl as the thumb moves.
    QImage dither(r.size(), QImage::Format_RGB32);
    const QRgb a = (pressed ? Qt::black : kHighlight).rgb();
    const QRgb b = (pressed ? kDarkShadow : kFace).rgb();
    for (int y = 0; y < r.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(dither.scanLine(y));
        for (int x = 0; x < r.width(); ++x)
            line[x] = ((x + r.x() + y + r.y()) & 1) ? b : a;
    }
    p.drawImage(r.topLeft(), dither);
}

class ClassicScrollBarStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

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

        Track(*p, rect(SC_ScrollBarSubPage), pressed(SC_ScrollBarSubPage));
        Track(*p, rect(SC_ScrollBarAddPage), pressed(SC_ScrollBarAddPage));
        // With nothing to scroll the thumb is not shown, only the track.
        if (enabled)
            Raised(*p, rect(SC_ScrollBarSlider));
        else
            Track(*p, rect(SC_ScrollBarSlider), false);
        for (SubControl sc : {SC_ScrollBarSubLine, SC_ScrollBarAddLine}) {
            const QRect r = rect(sc);
            if (r.isEmpty())
                continue;
            const bool down = pressed(sc);
            down ? Flat(*p, r) : Raised(*p, r);
            const Qt::ArrowType dir = sc == SC_ScrollBarSubLine ? (vertical ? Qt::UpArrow : Qt::LeftArrow)
                                                               : (vertical ? Qt::DownArrow : Qt::RightArrow);
            Arrow(*p, r, dir, enabled, down ? 1 : 0);
        }
    }
};

}  // namespace

void UseClassicLook(QScrollBar* bar)
{
    // Parented to the application, it goes with it; the base is a fresh copy
    // of the running style, so the bars keep their sizes.
    static QPointer<ClassicScrollBarStyle> style;
    if (!style) {
        style = new ClassicScrollBarStyle(QApplication::style()->name());
        style->setParent(qApp);
    }
    bar->setStyle(style);
}

}  // namespace qm
