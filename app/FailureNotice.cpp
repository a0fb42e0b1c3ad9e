#include "app/FailureNotice.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <unistd.h>

namespace qm {

namespace {

// The first platform named is the one tried first.
QString FirstPlatform()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    return platform.section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0);
}

}  // namespace

bool UnseenPlatform()
{
    const QString first = FirstPlatform();
    return first == QLatin1String("offscreen") || first == QLatin1String("minimal");
}

bool DisplayAtHand()
{
    // Offscreen, minimal and the like draw where nobody sees.
    const QString first = FirstPlatform();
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

namespace {

QString AsSentence(const std::string& message)
{
    // The terminal's line begins in lower case and has no full stop; a box
    // reads as sentences.
    QString text = QString::fromStdString(message);
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('.')) && !text.endsWith(QLatin1Char('!')) &&
        !text.endsWith(QLatin1Char('?')))
        text += QLatin1Char('.');
    return text;
}

}  // namespace

FailureAnswer ShowFailureBox(const std::string& message, bool offerStart)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Quillmark"), AsSentence(message), QMessageBox::NoButton);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    ok->setObjectName(QStringLiteral("1"));
    QPushButton* choose = nullptr;
    if (offerStart) {
        choose = box.addButton(QStringLiteral("Choose Another Disc…"), QMessageBox::ActionRole);
        choose->setObjectName(QStringLiteral("1004"));
        box.setInformativeText(QStringLiteral("Choose Another Disc… lists the discs mounted now and those played "
                                              "before, and opens a disc folder or image; OK closes the player."));
    }
    box.setDefaultButton(choose ? choose : ok);
    box.setEscapeButton(ok);
    box.exec();
    return choose && box.clickedButton() == choose ? FailureAnswer::ChooseDisc : FailureAnswer::Close;
}

}  // namespace qm
