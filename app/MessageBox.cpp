#include "app/MessageBox.h"

#include <QPushButton>

namespace qm {

void ShowMessageBox(QWidget* owner, Trace& trace, const QString& caption, const QString& text,
                    QMessageBox::Icon icon)
{
    trace.Event("message", [&](JsonWriter& j) {
        j.Key("caption").String(caption.toStdString()).Key("text").String(text.toStdString());
    });
    QMessageBox box(icon, caption, text, QMessageBox::NoButton, owner);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    ok->setObjectName(QStringLiteral("1"));  // IDOK, for scripts
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

}  // namespace qm
