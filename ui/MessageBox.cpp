#include "ui/MessageBox.h"

#include <QPushButton>

#include "ui/Dialogs.h"

namespace qm {

QMessageBox* ShowMessageBox(QWidget* owner, Trace& trace, const RunState& run, const QString& caption,
                            const QString& text, QMessageBox::Icon icon, std::function<void()> closed)
{
    if (run.Ending())
        return nullptr;
    trace.Message(caption.toStdString(), text.toStdString());
    auto* box = new QMessageBox(icon, caption, text, QMessageBox::NoButton, owner);
    QPushButton* ok = box->addButton(QMessageBox::Ok);
    ok->setObjectName(QStringLiteral("1"));  // IDOK, for scripts
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    OpenDialog(box, [closed = std::move(closed)](int) {
        if (closed)
            closed();
    });
    return box;
}

}  // namespace qm
