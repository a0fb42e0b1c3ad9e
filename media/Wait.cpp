#include "media/Wait.h"

#include <QEventLoop>
#include <QTimer>

namespace qm {
namespace {
// How often a deferred action looks whether the wait is over.
constexpr int kPollMs = 20;
}  // namespace

void BlockingWait(RunState& state, int ms)
{
    if (ms <= 0 || state.Ending())
        return;
    state.BeginWait();
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(ms);
    // The program's end makes every running loop return, this one too.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    state.EndWait();
}

void WhenFree(RunState& state, QObject* context, std::function<void()> action)
{
    if (state.Ending())
        return;
    if (state.Free()) {
        action();
        return;
    }
    QTimer::singleShot(kPollMs, context, [&state, context, action = std::move(action)]() mutable {
        WhenFree(state, context, std::move(action));
    });
}

}  // namespace qm
