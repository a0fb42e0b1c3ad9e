#include "media/VideoSurface.h"

#include <QPainter>

namespace qm {

VideoSurface::VideoSurface(Fit fit, QWidget* parent, double scale) : QWidget(parent), m_fit(fit), m_scale(scale)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VideoSurface::Show(const QImage& frame)
{
    m_frame = frame;
    update();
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
    const QSize scaled = m_frame.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    p.fillRect(rect(), Qt::black);
    p.drawImage(target, m_frame);
}

}  // namespace qm
