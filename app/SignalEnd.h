// SIGINT, SIGTERM and SIGHUP end the program the way its own end does: the
// handler only writes the signal's number into a pipe, and the event loop
// reads it there (a QSocketNotifier) and runs the one ending. A second
// signal while that ending runs ends the process at once.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace qm {

class SignalEnd {
public:
    // Installs the handlers, once per process. Signals that come before a
    // Qt application exists wait in the pipe.
    static void Install();

    // The first signal received (0: none yet).
    static int Received();
    // "INT", "TERM", "HUP".
    static const char* Name(int signo);

    // While it lives, a signal in the pipe calls `onSignal` from the event
    // loop of the application that exists.
    explicit SignalEnd(std::function<void(int signo)> onSignal);
    ~SignalEnd();
    SignalEnd(const SignalEnd&) = delete;
    SignalEnd& operator=(const SignalEnd&) = delete;

private:
    void Read();

    std::function<void(int)> m_onSignal;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace qm
