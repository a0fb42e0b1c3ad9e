// Where a movie's pictures are painted: frames from the player's video sink,
// drawn by the widget itself, so they clip, scale and show in snapshots like
// any other part of the page.
#pragma once

#include <QImage>
#include <QVideoSink>
#include <QWidget>

namespace qm {

class VideoSurface : public QWidget {
public:
    enum class Fit {
        OwnSize,  // at the movie's own size in the top-left corner, clipped
        Scale,    // scaled to fit, keeping its proportions, centred
    };
    VideoSurface(Fit fit, QWidget* parent);

    QVideoSink* Sink() { return &m_sink; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Fit m_fit;
    QVideoSink m_sink;
    QImage m_frame;
};

}  // namespace qm
