// The page's blocking waits, without blocking the program.
#pragma once

#include <QObject>

#include <functional>

#include "core/runstate.h"

namespace qm {

// Holds the page for `ms` milliseconds as the original's sleep held its one
// thread: user input is not taken and the page's timers wait (they ask
// `state`), but the window still repaints and the sound plays on. Returns at
// once, or early, when the program ends.
void BlockingWait(RunState& state, int ms);

// Runs `action` now when `state` is free, or as soon as it is; never once
// the program has begun to end, nor after `context` is gone.
void WhenFree(RunState& state, QObject* context, std::function<void()> action);

}  // namespace qm
