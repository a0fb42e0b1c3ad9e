// Modal dialogs as the program runs them: traced, answerable by scripts,
// and never mistaken for an answer when the program's end closes them.
#pragma once

#include <QDialog>

#include "core/runstate.h"
#include "core/trace.h"

class QFileDialog;

namespace qm {

enum class DialogOutcome {
    Accepted,
    Rejected,  // the user's Cancel
    Ended,     // the program ended while it was open: nobody answered
};

// Runs `dialog` modally with `title`'s open and answer in the trace.
DialogOutcome ExecTraced(QDialog& dialog, const char* title, Trace& trace, const RunState& run);

// A file prompt of our own drawing (the same on every desktop), whose
// accept and Cancel buttons answer to the ids 1 and 2 as in every dialog.
void PrepareFilePrompt(QFileDialog& dialog);

// The prompt's date column as wide as a date in the locale's short form,
// the prompt that much wider (done by PrepareFilePrompt).
void FitDateColumn(QFileDialog& dialog);

}  // namespace qm
