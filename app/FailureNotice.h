// A failure that ends the program before or while it plays is told where
// the person looks: one line on standard error, as on a terminal; started
// from the desktop (standard error no terminal, a display at hand, no
// script running), the same words in a message box as well.
#pragma once

#include <string>

namespace qm {

// A platform that shows windows a person can see (not offscreen), and a
// display for it.
bool DisplayAtHand();

// A platform that draws where nobody sees (offscreen, minimal).
bool UnseenPlatform();

// Standard error is no terminal, a display is at hand and no script runs.
bool StartedFromDesktop(bool scripted);

enum class FailureAnswer {
    Close,       // OK, or the box closed
    ChooseDisc,  // "Choose Another Disc…": the start window
};

// The box with `message`, as a sentence; `offerStart` adds "Choose Another
// Disc…" and what it does. Needs the application object.
FailureAnswer ShowFailureBox(const std::string& message, bool offerStart);

}  // namespace qm
