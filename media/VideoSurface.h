// Where a movie's pictures are painted: each decoded frame, drawn by the
// widget itself, so it clips, scales and shows in snapshots like any other
// part of the page.
#pragma once

#include <QImage>
#include <QWidget>

namespace qm {

class VideoSurface : public QWidget {
public:
    enum class Fit {
        OwnSize,  // at the movie's own size in the top-left corner, clipped
        Scale,    // scaled to fit, keeping its proportions, centred
    };
    // `scale`: view pixels per movie pixel at its own size.
    VideoSurface(Fit fit, QWidget* parent, double scale = 1);

    // The picture to show from now on (shared, not copied). Only the
    // movie's own rectangle is painted again.
    void Show(const QImage& frame);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Where the picture goes in the widget.
    QRect Target() const;
    // A picture at its own size: the widget shrinks to it. Returns Target().
    QRect FitToPicture();

    Fit m_fit;
    double m_scale;
    QImage m_frame;
    QRect m_target;
    QSize m_area;  // the size the widget was given, before the first picture
};

}  // namespace qm
