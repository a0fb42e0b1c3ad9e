// The page drawn larger than the disc made it: `scale` view pixels per page
// pixel, for the whole run (1: as made). Rectangles are mapped by their
// edges, so what meets on the page meets on screen at any factor.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <algorithm>
#include <cmath>

#include "core/scale.h"

namespace qm {

inline QPoint ViewPoint(QPoint page, double scale)
{
    return QPoint(ToScreen(page.x(), scale), ToScreen(page.y(), scale));
}

inline QRect ViewRect(const QRect& page, double scale)
{
    const QPoint from = ViewPoint(page.topLeft(), scale);
    const QPoint to = ViewPoint(page.topLeft() + QPoint(page.width(), page.height()), scale);
    return QRect(from, QSize(to.x() - from.x(), to.y() - from.y()));
}

// The whole page pixels a view area holds.
inline QSize PageSize(QSize view, double scale)
{
    return QSize(ToPage(view.width(), scale), ToPage(view.height(), scale));
}

// A page pixel's thickness in whole view pixels, for lines drawn one page
// pixel wide.
inline int PixelWidth(double scale) { return std::max(1, int(std::lround(scale))); }

}  // namespace qm
