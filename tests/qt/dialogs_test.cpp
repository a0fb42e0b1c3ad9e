#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "ui/AboutDlg.h"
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

}  // namespace
}  // namespace qm
