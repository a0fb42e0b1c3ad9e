// A text panel on a page drawn larger than the disc made it: the panel's
// edit control at the page's own size, shown through a view that draws it
// `scale` times larger. Its lines break and follow each other exactly as
// on the page at its own size, its glyphs are drawn at the larger size
// (not enlarged pixels), and the mouse, the wheel and the keys reach the
// control through the view.
#pragma once

#include <QGraphicsView>

class QPlainTextEdit;

namespace qm {

class ScaledPanel : public QGraphicsView {
public:
    // Takes `edit`, which has no parent.
    ScaledPanel(QPlainTextEdit* edit, double scale, QWidget* parent);

    QPlainTextEdit* Edit() const { return m_edit; }
    // Sizes the control to the panel, in page pixels: done as the panel is
    // resized, and at once when its resize waits for it to be shown.
    void FitControl();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPlainTextEdit* m_edit;  // owned by the scene, through its proxy
    double m_scale;
    int m_border;      // the control's border, in page pixels, drawn by the view
    QColor m_borderColour;
};

}  // namespace qm
