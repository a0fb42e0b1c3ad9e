// Dialogs as the program opens them: modal to their window without an
// event loop of their own (the page plays on, and whatever opened one goes
// on with its answer), traced, answerable by scripts, and never mistaken
// for an answer when the program's end or an idle reset closes them.
#pragma once

#include <QDialog>

#include <functional>

#include "core/runstate.h"
#include "core/trace.h"

class QFileDialog;

namespace qm {

enum class DialogOutcome {
    Accepted,
    Rejected,  // the user's Cancel
    Ended,     // the program's end or an idle reset closed it: nobody answered
};

// Opens `dialog`, made with `new`, modal to its parent's window, with
// `title`'s open and answer in the trace, and returns at once; `answered`
// gets the outcome when the dialog ends, and the dialog is deleted after.
// Once the program is ending nothing opens: the dialog is deleted and
// false returned.
bool OpenTraced(QDialog* dialog, const char* title, Trace& trace, const RunState& run,
                std::function<void(DialogOutcome)> answered);

// Opens `dialog`, made with `new`, modal to its parent's window, and
// returns at once; `finished` gets its result, and the dialog is deleted
// after.
void OpenDialog(QDialog* dialog, std::function<void(int result)> finished = {});

// A file prompt of our own drawing (the same on every desktop), whose
// accept and Cancel buttons answer to the ids 1 and 2 as in every dialog.
void PrepareFilePrompt(QFileDialog& dialog);

// The prompt's date column as wide as a date in the locale's short form,
// the prompt that much wider (done by PrepareFilePrompt).
void FitDateColumn(QFileDialog& dialog);

}  // namespace qm
