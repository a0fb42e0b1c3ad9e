#include "ui/BrowserLaunch.h"

#include <QDesktopServices>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <cstdlib>

#include "ui/Dialogs.h"
#include "ui/MessageBox.h"
#include "ui/SelectBrowserDlg.h"

namespace qm {

namespace {

// The one setting of the program's own, in the user's configuration.
QSettings BrowserSettings() { return QSettings(QStringLiteral("Velmora"), QStringLiteral("Browser")); }
const QString kBrowserPathKey = QStringLiteral("BrowserPath");

std::vector<std::filesystem::path> Folders(QStandardPaths::StandardLocation location)
{
    std::vector<std::filesystem::path> out;
    for (const QString& dir : QStandardPaths::standardLocations(location))
        out.emplace_back(dir.toStdString());
    return out;
}

}  // namespace

std::string CBrowserLaunch::ReadBrowserChoice()
{
    return BrowserSettings().value(kBrowserPathKey).toString().toStdString();
}

void CBrowserLaunch::StoreBrowserChoice(const std::string& choice)
{
    if (m_run.Ending())
        return;
    QSettings settings = BrowserSettings();
    settings.setValue(kBrowserPathKey, QString::fromStdString(choice));
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        m_trace.Problem(ProblemWhat::Setting, "BrowserPath", ProblemReason::Unreadable,
                        "cannot write " + settings.fileName().toStdString());
        return;
    }
    m_trace.Setting("BrowserPath", choice);
}

QWidget* CBrowserLaunch::SelectBrowser(std::function<void(std::optional<std::string>)> answered)
{
    auto* dialog = new SelectBrowserDlg(m_searchRoot, m_trace, m_run, m_owner);
    const bool opened =
        OpenTraced(dialog, "Select Browser", m_trace, m_run, [dialog, answered = std::move(answered)](DialogOutcome o) {
            answered(o == DialogOutcome::Accepted ? std::optional<std::string>(dialog->Browser()) : std::nullopt);
        });
    return opened ? dialog : nullptr;
}

bool CBrowserLaunch::HasDefaultBrowser()
{
    // Read from the desktop's own lists, without running anything: asking
    // its tools could hold the page for seconds.
    return DesktopHasWebHandler(Folders(QStandardPaths::GenericConfigLocation),
                                Folders(QStandardPaths::GenericDataLocation));
}

bool CBrowserLaunch::OpenWithDefaultBrowser(const std::string& address)
{
    if (m_run.Ending())
        return false;
    const QString a = QString::fromStdString(address);
    const QUrl url = a.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(a) : QUrl(a);
    const bool ok = url.isValid() && QDesktopServices::openUrl(url);
    m_trace.Start("default", address, {}, ok);
    return ok;
}

bool CBrowserLaunch::StartBrowser(const std::string& program, const std::string& address)
{
    if (m_run.Ending())
        return false;
    // A program gets the address as one argument of its own; a desktop
    // entry's Exec line puts it where the entry says. Either way no shell
    // runs, and nothing in the address can change what runs.
    const char* path = std::getenv("PATH");
    const BrowserCommand cmd = CommandForChoice(program, address, path ? path : "");
    QStringList args;
    for (const std::string& a : cmd.args)
        args << QString::fromStdString(a);
    const bool ok = QProcess::startDetached(QString::fromStdString(cmd.program), args,
                                            QString::fromStdString(cmd.workingDir));
    m_trace.Start("browser", cmd.program, cmd.args, ok);
    return ok;
}

QWidget* CBrowserLaunch::ShowStartFailed(std::function<void()> closed)
{
    return ShowMessageBox(m_owner, m_trace, m_run, QStringLiteral("Error"), QString::fromLatin1(kBrowserFailed),
                          QMessageBox::NoIcon, std::move(closed));
}

}  // namespace qm
