#include "app/MainFrm.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

#include "core/scale.h"

namespace qm {

CMainFrame::CMainFrame(QRect full, QSize windowed, QRect monitor, Mode mode, double scale)
    : m_full(full), m_windowed(windowed), m_monitor(monitor), m_mode(mode), m_scale(scale)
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

QRect CMainFrame::ViewGeometry() const
{
    const int edge = ToScreen(kEdge, m_scale);
    return rect().adjusted(edge, edge, -edge, -edge);
}

void CMainFrame::SetView(QWidget* view)
{
    m_view = view;
    view->setParent(this);
    view->setGeometry(ViewGeometry());
}

void CMainFrame::resizeEvent(QResizeEvent*)
{
    if (m_view)
        m_view->setGeometry(ViewGeometry());
}

void CMainFrame::paintEvent(QPaintEvent*)
{
    // Black, then the sunken edge as the classic look drew it: dark lines
    // top and left, light ones bottom and right, each a page pixel wide.
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, Qt::black);
    const int o = ToScreen(1, m_scale);           // the outer line's width
    const int u = ToScreen(kEdge, m_scale) - o;   // the inner line's
    const int w = r.width(), h = r.height();
    p.fillRect(0, 0, w - o, o, QColor(128, 128, 128));
    p.fillRect(0, 0, o, h - o, QColor(128, 128, 128));
    p.fillRect(o, o, w - 2 * o - u, u, QColor(64, 64, 64));
    p.fillRect(o, o, u, h - 2 * o - u, QColor(64, 64, 64));
    p.fillRect(0, h - o, w, o, QColor(255, 255, 255));
    p.fillRect(w - o, 0, o, h, QColor(255, 255, 255));
    p.fillRect(o, h - o - u, w - 2 * o, u, QColor(212, 208, 200));
    p.fillRect(w - o - u, o, u, h - 2 * o, QColor(212, 208, 200));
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
