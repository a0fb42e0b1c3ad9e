#include "media/VideoSurface.h"

#include <QPainter>

#include <cmath>

namespace qm {

VideoSurface::VideoSurface(Fit fit, QWidget* parent, double scale) : QWidget(parent), m_fit(fit), m_scale(scale)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QRect VideoSurface::Target() const
{
    if (m_frame.isNull())
        return {};
    if (m_fit == Fit::OwnSize)
        return QRect(0, 0, int(std::ceil(m_frame.width() * m_scale)), int(std::ceil(m_frame.height() * m_scale)))
            .intersected(rect());
    const QSize scaled = m_frame.size().scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
}

void VideoSurface::Show(const QImage& frame)
{
    const bool first = m_frame.isNull();
    m_frame = frame;
    QRect target = Target();
    if (first) {
        // From the first picture on, the widget paints every pixel it
        // covers (the picture at its own size, which it shrinks to; black
        // around a scaled one), so what lies beneath is not painted again
        // with each frame. A picture drawn at a factor that is not whole
        // may leave a sliver: the page shows through there.
        m_area = size();
        target = FitToPicture();
        setAttribute(Qt::WA_OpaquePaintEvent, m_scale == std::floor(m_scale) && !target.isEmpty());
        update();
    } else if (target != m_target) {
        target = FitToPicture();
        update();
    } else {
        update(target);
    }
    m_target = target;
}

QRect VideoSurface::FitToPicture()
{
    if (m_fit != Fit::OwnSize)
        return Target();
    // The picture's own rectangle, within the area the widget was given.
    const QSize fitted = QSize(int(std::ceil(m_frame.width() * m_scale)), int(std::ceil(m_frame.height() * m_scale)))
                             .boundedTo(m_area);
    if (!fitted.isEmpty() && fitted != size())
        resize(fitted);
    return Target();
}

void VideoSurface::resizeEvent(QResizeEvent*)
{
    m_target = Target();
}

void VideoSurface::paintEvent(QPaintEvent*)
{
    if (m_frame.isNull())
        return;  // nothing yet: the page shows through
    QPainter p(this);
    if (m_fit == Fit::OwnSize) {
        if (m_scale == 1)
            p.drawImage(QPoint(0, 0), m_frame);
        else  // each movie pixel a block, as sharp as the page around it
            p.drawImage(QRectF(0, 0, m_frame.width() * m_scale, m_frame.height() * m_scale), m_frame);
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect target = Target();
    p.fillRect(rect(), Qt::black);
    p.drawImage(target, m_frame);
}

}  // namespace qm
