#include "app/MainFrm.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace qm {

CMainFrame::CMainFrame(QRect full, QSize windowed, QRect monitor, Mode mode)
    : m_full(full), m_windowed(windowed), m_monitor(monitor), m_mode(mode)
{
    setWindowTitle(QStringLiteral("Quillmark"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    ApplyMode();
}

void CMainFrame::ApplyMode()
{
    if (m_mode == Mode::Full) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        // Without a window manager a full-screen state does not size the
        // window: place it ourselves.
        setGeometry(m_full);
    } else {
        setWindowFlags(Qt::Window);
        // The client area centred; the title bar, which the window manager
        // adds above it, is kept on the monitor too.
        QRect client(QPoint(0, 0), m_windowed);
        client.moveCenter(m_monitor.center());
        const int title = 32;
        client.moveTop(std::max(client.top(), m_monitor.top() + title));
        client.moveLeft(std::max(client.left(), m_monitor.left()));
        setGeometry(client);
    }
}

void CMainFrame::SetMode(Mode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    const bool wasVisible = isVisible();
    if (wasVisible && mode == Mode::Windowed)
        setWindowState(windowState() & ~Qt::WindowFullScreen);
    ApplyMode();  // new window flags hide the window
    if (wasVisible) {
        ShowInMode();
        raise();
        activateWindow();
    }
}

void CMainFrame::ShowInMode()
{
    if (m_mode == Mode::Full && m_coversMonitor)
        showFullScreen();
    else
        show();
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
    auto run = [](const std::function<void()>& f) {
        if (f)
            f();
    };
    // Enter comes from either key: the keypad's too.
    const bool altEnter = (combo.key() == Qt::Key_Return || combo.key() == Qt::Key_Enter) &&
                          (combo.keyboardModifiers() & ~Qt::KeypadModifier) == Qt::AltModifier;
    if (combo == QKeyCombination(Qt::ControlModifier, Qt::Key_Q)) {
        run(onQuit);
    } else if (combo == QKeyCombination(Qt::NoModifier, Qt::Key_F11) || altEnter) {
        run(onToggleFullScreen);
    } else if (combo == QKeyCombination(Qt::NoModifier, Qt::Key_F12)) {
        run(onSnapshot);
    } else if (combo == QKeyCombination(Qt::ControlModifier, Qt::Key_M)) {
        run(onToggleMute);
    } else if (combo == QKeyCombination(Qt::ControlModifier, Qt::Key_N)) {
        if (onFileNew)
            onFileNew();
    } else if (combo == QKeyCombination(Qt::ControlModifier, Qt::Key_O)) {
        if (onFileOpen)
            onFileOpen();
    } else if (combo == QKeyCombination(Qt::ControlModifier, Qt::Key_S)) {
        // Saving: a page file is never written. Nothing to do.
    } else if (combo == QKeyCombination(Qt::NoModifier, Qt::Key_Escape)) {
        // Cancels in-place editing of an embedded object; there is none.
    } else if (!onPageKey || !onPageKey(event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

bool CMainFrame::focusNextPrevChild(bool next)
{
    // Tab moves among the page's buttons, never the window's widgets.
    if (onFocusStep)
        onFocusStep(next);
    return true;
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    event->ignore();  // the application decides how the program ends
    if (m_kiosk && event->spontaneous())
        return;
    if (onCloseRequest)
        onCloseRequest();
}

}  // namespace qm
