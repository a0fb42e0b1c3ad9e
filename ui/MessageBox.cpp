#include "ui/MessageBox.h"

#include <QPushButton>

namespace qm {

void ShowMessageBox(QWidget* owner, Trace& trace, const RunState& run, const QString& caption, const QString& text,
                    QMessageBox::Icon icon)
{
    if (run.Ending())
        return;
    trace.Message(caption.toStdString(), text.toStdString());
    QMessageBox box(icon, caption, text, QMessageBox::NoButton, owner);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    ok->setObjectName(QStringLiteral("1"));  // IDOK, for scripts
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

}  // namespace qm
