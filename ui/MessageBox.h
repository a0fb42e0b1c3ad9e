// Message boxes of the program and of the framework it stood on.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

#include "core/runstate.h"
#include "core/trace.h"

namespace qm {

// The application title: the caption of the framework's message boxes.
inline const QString kAppTitle = QStringLiteral("CD Browser");

// Opens a message box with an OK button (control id 1), modal to `owner`'s
// window, and returns it at once; `closed` runs when it has been closed,
// and the box is deleted after. Once the program is ending no box shows:
// nullptr, and `closed` never runs.
QMessageBox* ShowMessageBox(QWidget* owner, Trace& trace, const RunState& run, const QString& caption,
                            const QString& text, QMessageBox::Icon icon, std::function<void()> closed = {});

}  // namespace qm
