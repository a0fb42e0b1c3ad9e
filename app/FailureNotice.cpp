#include "app/FailureNotice.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <unistd.h>

namespace qm {

bool DisplayAtHand()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    // The first platform named is the one tried first; offscreen, minimal
    // and the like draw where nobody sees.
    const QString first = platform.section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0);
    if (!first.isEmpty() && first != QLatin1String("xcb") && !first.startsWith(QLatin1String("wayland")))
        return false;
    if (first == QLatin1String("xcb"))
        return !qEnvironmentVariableIsEmpty("DISPLAY");
    if (!first.isEmpty())
        return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool StartedFromDesktop(bool scripted)
{
    return !scripted && ::isatty(STDERR_FILENO) != 1 && DisplayAtHand();
}

FailureAnswer ShowFailureBox(const std::string& message, bool offerStart)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Quillmark"), QString::fromStdString(message),
                    QMessageBox::NoButton);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    ok->setObjectName(QStringLiteral("1"));
    QPushButton* choose = nullptr;
    if (offerStart) {
        choose = box.addButton(QStringLiteral("Choose Another Disc…"), QMessageBox::ActionRole);
        choose->setObjectName(QStringLiteral("1004"));
    }
    box.setDefaultButton(choose ? choose : ok);
    box.setEscapeButton(ok);
    box.exec();
    return choose && box.clickedButton() == choose ? FailureAnswer::ChooseDisc : FailureAnswer::Close;
}

}  // namespace qm
