#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QStyle>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "app/FailureNotice.h"
#include "ui/AboutDlg.h"
#include "ui/Dialogs.h"
#include "ui/SearchDlg.h"
#include "ui/SelectBrowserDlg.h"
#include "ui/StartWindow.h"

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

TEST(FilePrompt, DatesShowWholeAndTheColumnsFit)
{
    QTemporaryDir tmp;
    WriteFile(tmp.path() + "/default.qmk", "[General]\n", QFile::ReadOwner | QFile::WriteOwner);
    QFileDialog dialog;
    PrepareFilePrompt(dialog);
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(tree, nullptr);
    auto* files = qobject_cast<QFileSystemModel*>(tree->model());
    ASSERT_NE(files, nullptr);
    QSignalSpy loaded(files, &QFileSystemModel::directoryLoaded);
    dialog.setDirectory(tmp.path());
    const QString page = tmp.path() + "/default.qmk";
    for (int i = 0; i < 20 && files->index(page).siblingAtColumn(3).data().toString().isEmpty(); ++i)
        loaded.wait(500);
    const QString date = files->index(page).siblingAtColumn(3).data().toString();
    ASSERT_FALSE(date.isEmpty());
    dialog.show();
    QCoreApplication::processEvents();
    // The cell draws its text inside a margin on each side.
    const int margin = tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
    EXPECT_LE(QFontMetrics(tree->font()).horizontalAdvance(date) + 2 * margin, tree->columnWidth(3)) << date.toStdString();
    // ... and the columns still fit the prompt, without scrolling sideways.
    const QHeaderView* header = tree->header();
    EXPECT_LE(header->sectionPosition(3) + header->sectionSize(3), tree->viewport()->width());
    dialog.reject();
}

TEST(StartWindow, WithNoDiscTheKeysStartAtOpeningOne)
{
    Trace trace;
    StartWindow empty({}, {}, trace);
    ASSERT_NE(empty.focusWidget(), nullptr);
    EXPECT_EQ(empty.focusWidget()->objectName(), "1001");  // Enter: "Open disc folder…"
    StartEntry disc;
    disc.path = "/media/user/ATLAS";
    disc.name = "ATLAS";
    StartWindow one({disc}, {}, trace);
    ASSERT_NE(one.focusWidget(), nullptr);
    EXPECT_EQ(one.focusWidget()->objectName(), "1000");  // the list, its first disc chosen
}

TEST(StartWindow, ALongPathLeavesTheNameAndDateWhole)
{
    StartEntry e;
    e.path = "/run/media/volunteer/" + std::string(60, 'x') + "/collections/1997/MUSEUM_GUIDE_SECOND_EDITION.iso";
    e.name = "MUSEUM_GUIDE";
    e.mounted = true;
    e.lastPlayed = QDateTime(QDate(2024, 12, 28), QTime(20, 58, 58));
    Trace trace;
    StartWindow window({e}, {}, trace);
    window.show();
    QCoreApplication::processEvents();
    auto* list = Control<QListWidget>(window, "1000");
    ASSERT_NE(list, nullptr);
    QListWidgetItem* item = list->item(0);
    const QStringList lines = item->text().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    // The path is shortened in its middle where it is long; every other line
    // shows whole beside the thumbnail.
    EXPECT_EQ(lines.last().toStdString(), e.path.string());
    const int room = list->visualItemRect(item).width() - list->iconSize().width();
    const QFontMetrics fm(list->font());
    for (const QString& line : lines.mid(0, lines.size() - 1))
        EXPECT_LE(fm.horizontalAdvance(line), room) << line.toStdString();
    const QString date = QLocale().toString(e.lastPlayed, QLocale::ShortFormat);
    EXPECT_TRUE(lines.mid(0, lines.size() - 1).join(' ').contains(date)) << item->text().toStdString();
}

TEST(FailureBox, SentencesAndWhatToDo)
{
    struct Case {
        bool offerStart;
        const char* message;
        const char* text;
        bool saysWhatToDo;
    };
    const Case cases[] = {
        {true, "the disc image /tmp/a.iso holds no Data folder, so it is no disc this player plays",
         "The disc image /tmp/a.iso holds no Data folder, so it is no disc this player plays.", true},
        {true, "cannot open the disc /tmp/b: No such file or directory (did you mean /tmp?)",
         "Cannot open the disc /tmp/b: No such file or directory (did you mean /tmp?).", true},
        {false, "/tmp/c is not a disc: a disc folder holds the Data folder with the pages",
         "/tmp/c is not a disc: a disc folder holds the Data folder with the pages.", false},
        {false, "Ends already.", "Ends already.", false},
    };
    for (const Case& c : cases) {
        QString text, informative;
        QStringList buttons;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            text = box->text();
            informative = box->informativeText();
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            box->button(QMessageBox::Ok)->click();
        });
        EXPECT_EQ(ShowFailureBox(c.message, c.offerStart), FailureAnswer::Close);
        EXPECT_EQ(text.toStdString(), c.text);
        EXPECT_EQ(buttons.contains(QStringLiteral("Choose Another Disc…")), c.offerStart) << c.message;
        // The box that offers the start window says what it is for.
        EXPECT_EQ(informative.contains(QStringLiteral("Choose Another Disc…")), c.saysWhatToDo) << c.message;
    }
}

}  // namespace
}  // namespace qm
