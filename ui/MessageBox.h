// Message boxes of the program and of the framework it stood on.
#pragma once

#include <QMessageBox>
#include <QString>

#include "core/runstate.h"
#include "core/trace.h"

namespace qm {

// The application title: the caption of the framework's message boxes.
inline const QString kAppTitle = QStringLiteral("CD Browser");

// Shows a modal message box with an OK button (control id 1) and waits.
// Once the program is ending, no box shows.
void ShowMessageBox(QWidget* owner, Trace& trace, const RunState& run, const QString& caption, const QString& text,
                    QMessageBox::Icon icon);

}  // namespace qm
