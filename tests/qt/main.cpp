// GoogleTest main for tests of the Qt layer: one application object, no
// display needed.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // What the dialogs keep (Qt's file prompts their folders and columns)
    // goes to a folder of this run's own: never the user's, and no test
    // starts from what an earlier run left.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
