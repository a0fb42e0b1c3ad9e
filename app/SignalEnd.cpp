#include "app/SignalEnd.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace qm {
namespace {

int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_received = 0;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnSignal(int signo)
{
    // Only async-signal-safe calls here.
    if (g_received != 0)
        _exit(128 + signo);  // the ending hangs or is too slow for whoever asks twice
    g_received = signo;
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] const ssize_t n = write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void SignalEnd::Install()
{
    if (g_pipe[0] >= 0)
        return;
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;  // the signals keep their default: they end the program all the same
    }
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals)
        sigaddset(&action.sa_mask, s);  // one handler at a time
    action.sa_flags = SA_RESTART;
    for (int s : kSignals)
        sigaction(s, &action, nullptr);
}

int SignalEnd::Received() { return g_received; }

const char* SignalEnd::Name(int signo)
{
    switch (signo) {
    case SIGINT: return "INT";
    case SIGTERM: return "TERM";
    case SIGHUP: return "HUP";
    }
    return "?";
}

SignalEnd::SignalEnd(std::function<void(int)> onSignal) : m_onSignal(std::move(onSignal))
{
    if (g_pipe[0] < 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { Read(); });
}

SignalEnd::~SignalEnd() = default;

void SignalEnd::Read()
{
    unsigned char byte = 0;
    while (read(g_pipe[0], &byte, 1) == 1) {
    }
    // The first signal decides; the notifier is done with.
    m_notifier->setEnabled(false);
    if (m_onSignal && g_received != 0)
        m_onSignal(g_received);
}

}  // namespace qm
