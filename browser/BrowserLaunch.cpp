#include "browser/BrowserLaunch.h"

#include <QDesktopServices>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include "app/MessageBox.h"
#include "browser/SelectBrowserDlg.h"

namespace qm {

namespace {

// The one setting of the program's own, in the user's configuration.
QSettings BrowserSettings() { return QSettings(QStringLiteral("Velmora"), QStringLiteral("Browser")); }
const QString kBrowserPathKey = QStringLiteral("BrowserPath");

// The first line a desktop tool prints, or empty when it is missing or says
// nothing in time.
QString Ask(const QString& tool, const QStringList& args)
{
    if (QStandardPaths::findExecutable(tool).isEmpty())
        return {};
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
}

}  // namespace

std::string CBrowserLaunch::ReadBrowserChoice()
{
    return BrowserSettings().value(kBrowserPathKey).toString().toStdString();
}

void CBrowserLaunch::StoreBrowserChoice(const std::string& choice)
{
    QSettings settings = BrowserSettings();
    settings.setValue(kBrowserPathKey, QString::fromStdString(choice));
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return;  // a store that cannot be written is silent
    m_trace.Event("setting", [&](JsonWriter& j) { j.Key("key").String("BrowserPath").Key("value").String(choice); });
}

bool CBrowserLaunch::SelectBrowser(std::string& choice)
{
    SelectBrowserDlg dialog(m_searchRoot, m_trace, m_owner);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    choice = dialog.Browser();
    return true;
}

bool CBrowserLaunch::HasDefaultBrowser()
{
    // The system has a handler for web pages registered.
    if (!Ask(QStringLiteral("xdg-settings"), {QStringLiteral("get"), QStringLiteral("default-web-browser")}).isEmpty())
        return true;
    return !Ask(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/html")})
                .isEmpty();
}

bool CBrowserLaunch::OpenWithDefaultBrowser(const std::string& address)
{
    const QString a = QString::fromStdString(address);
    const QUrl url = a.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(a) : QUrl(a);
    const bool ok = url.isValid() && QDesktopServices::openUrl(url);
    m_trace.Event("start", [&](JsonWriter& j) {
        j.Key("what").String("default").Key("file").String(address);
        j.Key("args").BeginArray().EndArray().Key("ok").Bool(ok);
    });
    return ok;
}

bool CBrowserLaunch::StartBrowser(const std::string& program, const std::string& address)
{
    // The address is one argument of its own: no shell, no quoting, nothing
    // in it can change what runs.
    const bool ok = QProcess::startDetached(QString::fromStdString(program), {QString::fromStdString(address)});
    m_trace.Event("start", [&](JsonWriter& j) {
        j.Key("what").String("browser").Key("file").String(program);
        j.Key("args").BeginArray().String(address).EndArray().Key("ok").Bool(ok);
    });
    return ok;
}

void CBrowserLaunch::ShowStartFailed()
{
    ShowMessageBox(m_owner, m_trace, QStringLiteral("Error"), QString::fromLatin1(kBrowserFailed), QMessageBox::NoIcon);
}

}  // namespace qm
