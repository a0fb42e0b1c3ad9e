// Message boxes of the program and of the framework it stood on.
#pragma once

#include <QMessageBox>
#include <QString>

#include "core/trace.h"

namespace qm {

// The application title: the caption of the framework's message boxes.
inline const QString kAppTitle = QStringLiteral("CD Browser");

// Shows a modal message box with an OK button (control id 1) and waits.
void ShowMessageBox(QWidget* owner, Trace& trace, const QString& caption, const QString& text,
                    QMessageBox::Icon icon);

}  // namespace qm
