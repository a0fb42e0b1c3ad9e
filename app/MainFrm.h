// The one top-level window: a bare black surface at the top-left corner
// of its monitor with the screen's size, a 2-pixel sunken client edge (2
// page pixels, drawn as large as the page), the view inside; or, asked for,
// a decorated window of the page's size.
#pragma once

#include <QWidget>

#include <functional>

namespace qm {

class CMainFrame : public QWidget {
public:
    enum class Mode { Full, Windowed };

    // `full`: where the bare frame stands; `windowed`: the client size of
    // the window, which is centred in `monitor` (the monitor's free area);
    // `scale`: view pixels per page pixel.
    CMainFrame(QRect full, QSize windowed, QRect monitor, Mode mode, double scale = 1);

    Mode CurrentMode() const { return m_mode; }
    // A kiosk's window cannot be closed from the keyboard (the window
    // manager's close keys); the program's own ends still close it.
    void SetKiosk(bool kiosk) { m_kiosk = kiosk; }
    // Full screen <-> window; the caller re-centres the page.
    void SetMode(Mode mode);
    // Shows the frame in its mode. A full-screen frame that covers its
    // monitor asks for the desktop's full-screen state as well, so a window
    // manager keeps panels off it; without one the geometry alone does it.
    void ShowInMode();
    void SetCoversMonitor(bool covers) { m_coversMonitor = covers; }

    // Puts the view in the client area, inside the edge.
    void SetView(QWidget* view);

    // The keys of the frame's accelerator table that do something here.
    std::function<void()> onFileNew;
    std::function<void()> onFileOpen;
    // Keys of the player's own, which never reach the page.
    std::function<void()> onQuit;
    std::function<void()> onToggleFullScreen;
    std::function<void()> onSnapshot;
    std::function<void()> onToggleMute;
    // Keys for the page, when they reach the frame rather than the view
    // (true: taken), and Tab / Shift+Tab.
    std::function<bool(QKeyEvent*)> onPageKey;
    std::function<void(bool next)> onFocusStep;
    // The window system asked the window to close.
    std::function<void()> onCloseRequest;

    static constexpr int kEdge = 2;  // in page pixels

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void ApplyMode();
    QRect ViewGeometry() const;

    QRect m_full;
    QSize m_windowed;
    QRect m_monitor;
    Mode m_mode;
    double m_scale;
    bool m_kiosk = false;
    bool m_coversMonitor = false;
    QWidget* m_view = nullptr;
};

}  // namespace qm
