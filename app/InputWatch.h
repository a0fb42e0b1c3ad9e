// Watches the user's input for two kiosk habits: starting again at the first
// page after a time without input, and hiding a pointer nobody moves.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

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

}  // namespace qm
