#include "ui/Dialogs.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>

namespace qm {

DialogOutcome ExecTraced(QDialog& dialog, const char* title, Trace& trace, const RunState& run)
{
    if (run.Ending())
        return DialogOutcome::Ended;
    trace.Dialog(title, DialogResult::Open);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (run.Ending())
        return DialogOutcome::Ended;
    trace.Dialog(title, accepted ? DialogResult::Ok : DialogResult::Cancel);
    return accepted ? DialogOutcome::Accepted : DialogOutcome::Rejected;
}

void PrepareFilePrompt(QFileDialog& dialog)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The widgets exist once the dialog is set to draw itself.
    if (auto* box = dialog.findChild<QDialogButtonBox*>()) {
        for (QAbstractButton* b : box->buttons()) {
            const auto role = box->buttonRole(b);
            if (role == QDialogButtonBox::AcceptRole)
                b->setObjectName(QStringLiteral("1"));
            else if (role == QDialogButtonBox::RejectRole)
                b->setObjectName(QStringLiteral("2"));
        }
    }
}

}  // namespace qm
