// The one top-level window: a bare black surface at the top-left corner
// with the screen's size, a 2-pixel sunken client edge, the view inside.
#pragma once

#include <QWidget>

#include <functional>

namespace qm {

class CMainFrame : public QWidget {
public:
    CMainFrame(QSize screen, bool windowed);

    // Puts the view in the client area, inside the edge.
    void SetView(QWidget* view);

    // The keys of the frame's accelerator table that do something here.
    std::function<void()> onFileNew;
    std::function<void()> onFileOpen;
    // The window system asked the window to close.
    std::function<void()> onCloseRequest;

    static constexpr int kEdge = 2;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QSize m_sizeScreen;
    QWidget* m_view = nullptr;
};

}  // namespace qm
