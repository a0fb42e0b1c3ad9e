// Watches the user's input for two kiosk habits: starting again at the first
// page after a time without input, and hiding a pointer nobody moves.
#pragma once

#include <QObject>
#include <QTimer>

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace qm {

class CInputWatch : public QObject {
public:
    // `idleSeconds` 0: no idle reset.
    CInputWatch(int idleSeconds, bool hidePointer);
    ~CInputWatch() override;

    // The time without input ran out.
    std::function<void()> onIdle;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowPointer();

    QTimer m_idle;
    QTimer m_pointer;
    bool m_hidden = false;
};

// While a movie's wait holds the page, the user's own input waits, as it
// waited for the original's sleeping thread: the mouse and the keys are
// kept, in order, and handed on when the hold is over. Painting, sound and
// the program's end go on.
class CInputHold : public QObject {
public:
    CInputHold();
    ~CInputHold() override;
    // Hands what was kept to its widgets, once the event loop gets to it.
    void Release();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> m_kept;
};

}  // namespace qm
