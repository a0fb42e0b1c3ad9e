#include "app/MainFrm.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>

namespace qm {

CMainFrame::CMainFrame(QSize screen, bool windowed) : m_sizeScreen(screen)
{
    setWindowTitle(QStringLiteral("Quillmark"));
    if (!windowed)
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    // Without a window manager a full-screen state does not size the window:
    // place it ourselves.
    setGeometry(QRect(QPoint(0, 0), m_sizeScreen));
    if (windowed)
        resize(m_sizeScreen);
}

void CMainFrame::SetView(QWidget* view)
{
    m_view = view;
    view->setParent(this);
    view->setGeometry(rect().adjusted(kEdge, kEdge, -kEdge, -kEdge));
}

void CMainFrame::resizeEvent(QResizeEvent*)
{
    if (m_view)
        m_view->setGeometry(rect().adjusted(kEdge, kEdge, -kEdge, -kEdge));
}

void CMainFrame::paintEvent(QPaintEvent*)
{
    // Black, then the sunken edge as the classic look drew it: dark lines
    // top and left, light ones bottom and right.
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, Qt::black);
    auto line = [&](int x1, int y1, int x2, int y2, QColor c) {
        p.setPen(c);
        p.drawLine(x1, y1, x2, y2);
    };
    const int w = r.width() - 1, h = r.height() - 1;
    line(0, 0, w - 1, 0, QColor(128, 128, 128));
    line(0, 0, 0, h - 1, QColor(128, 128, 128));
    line(1, 1, w - 2, 1, QColor(64, 64, 64));
    line(1, 1, 1, h - 2, QColor(64, 64, 64));
    line(0, h, w, h, QColor(255, 255, 255));
    line(w, 0, w, h, QColor(255, 255, 255));
    line(1, h - 1, w - 1, h - 1, QColor(212, 208, 200));
    line(w - 1, 1, w - 1, h - 1, QColor(212, 208, 200));
}

void CMainFrame::keyPressEvent(QKeyEvent* event)
{
    const auto combo = event->keyCombination();
    if (combo == QKeyCombination(Qt::ControlModifier, Qt::Key_N)) {
        if (onFileNew)
            onFileNew();
    } else if (combo == QKeyCombination(Qt::ControlModifier, Qt::Key_O)) {
        if (onFileOpen)
            onFileOpen();
    } else if (combo == QKeyCombination(Qt::ControlModifier, Qt::Key_S)) {
        // Saving: a page file is never written. Nothing to do.
    } else if (combo == QKeyCombination(Qt::NoModifier, Qt::Key_Escape)) {
        // Cancels in-place editing of an embedded object; there is none.
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    event->ignore();  // the application decides how the program ends
    if (onCloseRequest)
        onCloseRequest();
}

}  // namespace qm
