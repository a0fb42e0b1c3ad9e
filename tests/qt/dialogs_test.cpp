#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "ui/AboutDlg.h"
#include "ui/SearchDlg.h"
#include "ui/SelectBrowserDlg.h"

namespace qm {
namespace {

template <typename T>
T* Control(QWidget& dialog, const char* id)
{
    T* w = dialog.findChild<T*>(QString::fromLatin1(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

TEST(AboutBox, TextsAndOk)
{
    CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), "About Quillmark");
    QStringList texts;
    for (QLabel* l : about.findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.contains("Quillmark Version 1.0"));
    auto* ok = Control<QAbstractButton>(about, "1");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    QTimer::singleShot(0, ok, &QAbstractButton::click);
    EXPECT_EQ(about.exec(), QDialog::Accepted);
}

TEST(SelectBrowser, ControlsAndStates)
{
    Trace trace;
    RunState run;
    SelectBrowserDlg dlg("/nonexistent", trace, run, nullptr);
    EXPECT_EQ(dlg.windowTitle(), "Select Browser");
    auto* useDefault = Control<QRadioButton>(dlg, "1000");
    auto* another = Control<QRadioButton>(dlg, "1001");
    auto* edit = Control<QLineEdit>(dlg, "1004");
    ASSERT_TRUE(useDefault && another && edit);
    EXPECT_EQ(useDefault->text(), "&Use the Default Browser");
    EXPECT_EQ(another->text(), "&Choose Another Browser");
    EXPECT_EQ(Control<QAbstractButton>(dlg, "3")->text(), "Browse...");
    EXPECT_EQ(Control<QAbstractButton>(dlg, "4")->text(), "Search...");
    EXPECT_EQ(Control<QAbstractButton>(dlg, "1")->text(), "OK");
    EXPECT_EQ(Control<QAbstractButton>(dlg, "2")->text(), "Cancel");
    // Opens on the default browser with the path empty and disabled.
    EXPECT_TRUE(useDefault->isChecked());
    EXPECT_FALSE(edit->isEnabled());
    another->click();
    EXPECT_TRUE(edit->isEnabled());
    edit->setText("/usr/bin/firefox");
    useDefault->click();
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_EQ(edit->text(), "/usr/bin/firefox");  // the text stays
    // OK with the default selected ignores the path.
    QTimer::singleShot(0, Control<QAbstractButton>(dlg, "1"), &QAbstractButton::click);
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_EQ(dlg.Browser(), "(Default Browser)");
}


// The desktop's folders pointed at a test's own, and restored after.
class DesktopFolders {
public:
    explicit DesktopFolders(const QString& root)
    {
        Set("XDG_DATA_HOME", root + "/home");
        Set("XDG_DATA_DIRS", root + "/system");
    }
    ~DesktopFolders()
    {
        for (const auto& [name, old] : m_old)
            old ? ::setenv(name, old->c_str(), 1) : ::unsetenv(name);
    }

private:
    void Set(const char* name, const QString& value)
    {
        const char* old = std::getenv(name);
        m_old.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value.toLocal8Bit().constData(), 1);
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> m_old;
};

void WriteFile(const QString& path, const QByteArray& bytes, QFile::Permissions perms = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
    f.close();
    if (perms)
        f.setPermissions(perms);
}

constexpr auto kRunnable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

TEST(SearchBrowsers, RegisteredFirstThenWhatTheSearchFinds)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    DesktopFolders folders(root);
    WriteFile(root + "/bin/testweb", "#!/bin/sh\n", kRunnable);
    WriteFile(root + "/home/applications/testweb.desktop",
              "[Desktop Entry]\nType=Application\nName=Test Web\nExec=" + (root + "/bin/testweb").toUtf8() +
                  " %u\nMimeType=text/html;x-scheme-handler/https;\n");
    WriteFile(root + "/drive/Program Files/Netscape/netscape.exe", "x");
    Trace trace;
    RunState run;
    CSearchDlg dlg((root + "/drive").toStdString(), trace, run, nullptr);
    QSignalSpy finished(&dlg, &CSearchDlg::searchFinished);
    ASSERT_TRUE(dlg.Search());
    auto* list = Control<QListWidget>(dlg, "1005");
    ASSERT_TRUE(list && list->count() >= 1);
    // The registered browser is there at once, before the search has found anything.
    EXPECT_EQ(list->item(0)->text(), "Test Web (" + root + "/bin/testweb)");
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(list->item(list->count() - 1)->text(), root + "/drive/Program Files/Netscape/netscape.exe");
    EXPECT_TRUE(Control<QLabel>(dlg, "SearchStatus")->text().endsWith("1 found.")) << "status";
    // Picking it gives the program, as a typed path would.
    list->setCurrentRow(0);
    QTimer::singleShot(0, Control<QAbstractButton>(dlg, "1"), &QAbstractButton::click);
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_EQ(dlg.Selected(), root + "/bin/testweb");
}

TEST(SearchBrowsers, NothingFoundIsSaid)
{
    QTemporaryDir tmp;
    DesktopFolders folders(tmp.path());
    QDir().mkpath(tmp.path() + "/drive/empty");
    Trace trace;
    RunState run;
    CSearchDlg dlg((tmp.path() + "/drive").toStdString(), trace, run, nullptr);
    QSignalSpy finished(&dlg, &CSearchDlg::searchFinished);
    ASSERT_TRUE(dlg.Search());
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(Control<QListWidget>(dlg, "1005")->count(), 0);
    EXPECT_EQ(Control<QLabel>(dlg, "SearchStatus")->text(), "No browser was found: the search walked 2 folders.");
}

TEST(SearchBrowsers, CancelStopsTheSearch)
{
    QTemporaryDir tmp;
    DesktopFolders folders(tmp.path());
    Trace trace;
    RunState run;
    CSearchDlg dlg("/", trace, run, nullptr);
    // A walk that finds one browser and then would go on for as long as it
    // is let (bounded, so that a fault fails rather than hangs).
    std::atomic<bool> stopped{false};
    dlg.SetWalk([&](const std::filesystem::path&, const std::atomic<bool>& stop, SearchProgress& progress) {
        progress.folders = 7;
        progress.Add("/opt/netscape.exe");
        for (int i = 0; i < 20000 && !stop; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stopped = stop.load();
    });
    auto* list = Control<QListWidget>(dlg, "1005");
    auto* status = Control<QLabel>(dlg, "SearchStatus");
    QString statusWhenFound;
    // Cancel as soon as the find shows in the list.
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, &dlg, [&] {
        statusWhenFound = status->text();
        QTimer::singleShot(0, Control<QAbstractButton>(dlg, "2"), &QAbstractButton::click);
    });
    ASSERT_TRUE(dlg.Search());
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(dlg.Searching());
    EXPECT_EQ(statusWhenFound, "Searching: 7 folders walked, 1 found so far");
}

TEST(FindBrowser, ShowsProgramsUnlessAllFilesIsChosen)
{
    QTemporaryDir tmp;
    WriteFile(tmp.path() + "/runme", "#!/bin/sh\n", kRunnable);
    WriteFile(tmp.path() + "/readme.txt", "x", QFile::ReadOwner | QFile::WriteOwner);
    QDir().mkpath(tmp.path() + "/folder");
    QFileDialog dialog;
    PrepareFindBrowser(dialog);
    auto* proxy = dialog.proxyModel();
    ASSERT_NE(proxy, nullptr);
    auto* files = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
    ASSERT_NE(files, nullptr);
    QSignalSpy loaded(files, &QFileSystemModel::directoryLoaded);
    dialog.setDirectory(tmp.path());
    // The model lists folders on a thread of its own, other folders too:
    // wait until ours is there.
    for (int i = 0; i < 20 && files->rowCount(files->index(tmp.path())) < 3; ++i)
        loaded.wait(500);
    ASSERT_EQ(files->rowCount(files->index(tmp.path())), 3);
    auto shown = [&] {
        QStringList names;
        const QModelIndex parent = proxy->mapFromSource(files->index(tmp.path()));
        for (int r = 0; r < proxy->rowCount(parent); ++r)
            names << proxy->index(r, 0, parent).data().toString();
        names.sort();
        return names;
    };
    EXPECT_EQ(shown(), QStringList({"folder", "runme"}));
    emit dialog.filterSelected("All Files (*)");
    EXPECT_EQ(shown(), QStringList({"folder", "readme.txt", "runme"}));
}

}  // namespace
}  // namespace qm
