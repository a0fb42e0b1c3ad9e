#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "ui/Dialogs.h"
#include "ui/DesktopSize.h"
#include "ui/SelectBrowserDlg.h"

namespace qm {
namespace {

// What a window measures once shown: its size and its font's.
struct Shown {
    QSize size;
    double points;
};

Shown ShowAndMeasure(QWidget& window)
{
    window.show();
    QApplication::processEvents();
    Shown s{window.size(), window.font().pointSizeF()};
    window.hide();
    return s;
}

// With the page drawn at factor 2, the dialogs come out at about half the
// size they have in an unscaled application, which is their size on the
// desktop once Qt doubles them again.
TEST(DesktopSizedWindows, DialogsAtHalfTheirSizeUnderFactorTwo)
{
    Trace trace;
    RunState run;
    const std::pair<const char*, std::function<std::unique_ptr<QWidget>()>> dialogs[] = {
        {"file prompt",
         [] {
             auto prompt = std::make_unique<QFileDialog>(nullptr, "Open");
             PrepareFilePrompt(*prompt);
             return prompt;
         }},
        {"select browser", [&] { return std::make_unique<SelectBrowserDlg>("/", trace, run, nullptr); }},
        {"message box",
         [] {
             auto box = std::make_unique<QMessageBox>(QMessageBox::NoIcon, "Error",
                                                      "The browser path can not be empty!");
             box->addButton(QMessageBox::Ok);
             return box;
         }},
    };
    for (const auto& [name, make] : dialogs) {
        SCOPED_TRACE(name);
        auto plain = make();
        const Shown normal = ShowAndMeasure(*plain);
        DesktopSizedWindows filter(2.0);
        qApp->installEventFilter(&filter);
        auto sized = make();
        const Shown halved = ShowAndMeasure(*sized);
        qApp->removeEventFilter(&filter);
        EXPECT_DOUBLE_EQ(halved.points, normal.points / 2);
        EXPECT_NEAR(halved.size.width(), normal.size.width() / 2.0, normal.size.width() * 0.12);
        EXPECT_NEAR(halved.size.height(), normal.size.height() / 2.0, normal.size.height() * 0.12);
    }
}

// The page's own frame and what lies in it keep the factor.
TEST(DesktopSizedWindows, ThePageKeepsItsSize)
{
    QWidget frame;
    auto* button = new QPushButton("Tour", &frame);
    (new QVBoxLayout(&frame))->addWidget(button);
    const Shown before = ShowAndMeasure(frame);
    const QSize buttonBefore = button->sizeHint();
    const QStyle* style = button->style();

    DesktopSizedWindows filter(2.0);
    qApp->installEventFilter(&filter);
    QWidget later;
    auto* laterButton = new QPushButton("Tour", &later);
    (new QVBoxLayout(&later))->addWidget(laterButton);
    const Shown after = ShowAndMeasure(later);
    qApp->removeEventFilter(&filter);
    EXPECT_EQ(after.size, before.size);
    EXPECT_EQ(after.points, before.points);
    EXPECT_EQ(laterButton->sizeHint(), buttonBefore);
    EXPECT_EQ(laterButton->style(), style);
}

}  // namespace
}  // namespace qm
