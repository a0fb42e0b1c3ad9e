// Dialogs open without an event loop of their own: the call that opens one
// returns at once, the page plays on, and the answer comes later.
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/MainFrm.h"
#include "app/Quillmark.h"
#include "temp_tree.h"
#include "ui/Dialogs.h"
#include "ui/MessageBox.h"

namespace qm {
namespace {

// A trace written to memory, read back line by line.
class TraceText {
public:
    TraceText() : m_file(open_memstream(&m_buffer, &m_size)), trace(m_file) {}
    ~TraceText()
    {
        std::fclose(m_file);
        std::free(m_buffer);
    }
    std::string Text()
    {
        std::fflush(m_file);
        return std::string(m_buffer, m_size);
    }

private:
    char* m_buffer = nullptr;
    std::size_t m_size = 0;
    std::FILE* m_file;

public:
    Trace trace;
};

void Events()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

void Click(QWidget* dialog, const char* id)
{
    auto* button = dialog->findChild<QAbstractButton*>(QString::fromLatin1(id));
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

// The `result`s of the trace's dialog events.
std::vector<std::string> DialogResults(const std::string& trace)
{
    std::vector<std::string> out;
    std::istringstream lines(trace);
    const std::string key = "\"result\":\"";
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(key);
        if (line.find("\"ev\":\"dialog\"") == std::string::npos || at == std::string::npos)
            continue;
        const std::size_t from = at + key.size();
        out.push_back(line.substr(from, line.find('"', from) - from));
    }
    return out;
}

TEST(OpenTraced, ReturnsAtOnceAndAnswersWhenTheDialogEnds)
{
    enum class How { Ok, Cancel, EndedWhileOpen };
    struct Case {
        const char* what;
        How how;
        DialogOutcome outcome;
        std::vector<std::string> traced;
    } cases[] = {
        {"OK", How::Ok, DialogOutcome::Accepted, {"open", "ok"}},
        {"Cancel", How::Cancel, DialogOutcome::Rejected, {"open", "cancel"}},
        {"closed by the program's end: no answer", How::EndedWhileOpen, DialogOutcome::Ended, {"open"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TraceText out;
        RunState run;
        QWidget owner;
        owner.show();
        auto* dialog = new QDialog(&owner);
        QPointer<QDialog> alive = dialog;
        int answers = 0;
        DialogOutcome outcome{};
        ASSERT_TRUE(OpenTraced(dialog, "T", out.trace, run, [&](DialogOutcome o) {
            ++answers;
            outcome = o;
        }));
        // Open, modal to its window, and nobody has answered yet.
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(QApplication::activeModalWidget(), dialog);
        EXPECT_EQ(answers, 0);
        if (c.how == How::EndedWhileOpen)
            run.BeginEnding();
        if (c.how == How::Ok)
            dialog->accept();
        else
            dialog->reject();
        dialog->reject();  // a second close is no second answer
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(outcome, c.outcome);
        Events();
        EXPECT_TRUE(alive.isNull()) << "the dialog is deleted after its answer";
        EXPECT_EQ(DialogResults(out.Text()), c.traced);
    }
}

TEST(OpenTraced, NothingOpensOnceTheProgramIsEnding)
{
    TraceText out;
    RunState run;
    run.BeginEnding();
    QPointer<QDialog> dialog = new QDialog;
    bool answered = false;
    EXPECT_FALSE(OpenTraced(dialog, "T", out.trace, run, [&](DialogOutcome) { answered = true; }));
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(ShowMessageBox(nullptr, out.trace, run, "C", "text", QMessageBox::NoIcon, [&] { answered = true; }),
              nullptr);
    Events();
    EXPECT_FALSE(answered);
    EXPECT_EQ(out.Text(), "");
}

// The player with its session: dialogs of a transition open, the step
// returns, and the transition goes on once they are answered.
class PlayerDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", (tree.Root() / "config").c_str(), 1);
        tree.Write("Data/a.qmk", "[General]\nButton1=B\n[B]\nCX=10\nCY=10\ntarget=b.qmk\n");
        tree.Write("Data/b.qmk", "[General]\nButton1=B\n[B]\nCX=10\nCY=10\ntarget=a.qmk\n");
    }
    QString PageFile(const char* name) const { return QString::fromStdString((tree.Root() / "Data" / name).string()); }

    test::TempTree tree;
    Options options;
    Disc disc{tree.Root(), FolderFiles()};
};

TEST_F(PlayerDialogs, TheStepReturnsWhileADialogIsOpenAndTheAnswerTakesTheTransitionOn)
{
    TraceText out;
    CQuillmarkApp app(options, disc, out.trace, QSize(640, 480));
    ASSERT_TRUE(app.InitInstance("a.qmk"));
    Events();
    ASSERT_TRUE(app.Started());

    // Ctrl+O: the prompt is open and the step that opened it has returned.
    app.Session().Post(Request::OpenPrompt());
    app.Session().Step();
    auto* prompt = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(app.Session().Asking());
    // Meanwhile a request waits; a step does nothing.
    app.Session().Post(Request::Open("b.qmk"));
    Events();
    EXPECT_EQ(app.Session().CurrentPath()->filename(), "a.qmk");
    // The full path chosen goes to the data folder, which does not hold
    // it: the transition stops again, at its message, owned by the window.
    auto* name = prompt->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(PageFile("a.qmk"));
    Click(prompt, "1");
    Events();
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parentWidget(), static_cast<QWidget*>(app.Frame()));
    EXPECT_TRUE(app.Session().Asking());
    EXPECT_EQ(DialogResults(out.Text()), (std::vector<std::string>{"open", "ok"}));  // the prompt's
    // Answered: the failed open is traced, then the request that waited.
    Click(box, "1");
    Events();
    EXPECT_FALSE(app.Session().Asking());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(app.Session().CurrentPath()->filename(), "b.qmk");
    EXPECT_EQ(app.History().Names(),
              (std::deque<std::string>{"b.qmk", PageFile("a.qmk").toStdString(), "a.qmk"}));
    const std::string trace = out.Text();
    EXPECT_LT(trace.find("\"result\":\"failed\""), trace.find("\"name\":\"b.qmk\""));
}

TEST_F(PlayerDialogs, AFirstPageThatCannotOpenEndsOnceItsMessageIsAnswered)
{
    // The test answers the box, as a script would: offscreen and with no
    // one to answer, the player would not show it at all.
    options.script = "answered by the test";
    TraceText out;
    CQuillmarkApp app(options, disc, out.trace, QSize(640, 480));
    ASSERT_TRUE(app.InitInstance("nothere.qmk"));
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(app.Ending());
    Click(box, "1");
    EXPECT_TRUE(app.Ending());
    EXPECT_EQ(app.ExitStatus(), 1);
    EXPECT_FALSE(app.Started());
    Events();
}

TEST_F(PlayerDialogs, ADialogStillOpenWhenTheProgramEndsGoesWithIt)
{
    options.script = "answered by the test";  // as above: the box is shown
    TraceText out;
    QPointer<QWidget> box;
    {
        CQuillmarkApp app(options, disc, out.trace, QSize(640, 480));
        ASSERT_TRUE(app.InitInstance("nothere.qmk"));  // its message has no owner
        box = QApplication::activeModalWidget();
        ASSERT_FALSE(box.isNull());
        app.Exit("signal", 143, "TERM");
    }
    EXPECT_TRUE(box.isNull());
    EXPECT_EQ(out.Text().find("\"result\":\"ok\""), std::string::npos);
}

}  // namespace
}  // namespace qm
