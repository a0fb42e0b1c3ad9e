#include "app/Script.h"

#include <QAbstractButton>
#include <QCursor>
#include <QApplication>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>
#include <QWidget>

#include <algorithm>

#include <cstdio>

#include "app/MainFrm.h"
#include "app/Quillmark.h"
#include "elements/PageElement.h"
#include "view/QuillmarkView.h"

namespace qm {

namespace {
constexpr int kDialogWaitMs = 10000;
constexpr int kPollMs = 20;

enum class Answer { Done, Wait, Failed };

// Sets a control's text, or picks a list's entry by its text.
Answer SetControlText(const ScriptCommand& c, QWidget* control, std::string& why)
{
    const QString text = QString::fromStdString(c.text);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(text);
        return Answer::Done;
    }
    if (auto* list = qobject_cast<QListWidget*>(control)) {
        // An entry is named by its text or by the value it stands for.
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem* item = list->item(i);
            if (item->text() == text || item->data(Qt::UserRole).toString() == text) {
                list->setCurrentItem(item);
                return Answer::Done;
            }
        }
        // A list still being filled may get it yet.
        if (list->property("searching").toBool())
            return Answer::Wait;
        why = "no entry " + c.text + " in list " + c.dialogId;
        return Answer::Failed;
    }
    why = "control " + c.dialogId + " takes no text";
    return Answer::Failed;
}

// A `dialog` command answered in the dialog open now; Wait while there is none.
Answer AnswerModal(const ScriptCommand& c, std::string& why)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return Answer::Wait;
    const QString id = QString::fromStdString(c.dialogId);
    QWidget* control = modal->findChild<QWidget*>(id);
    if (!control) {
        why = "the dialog has no control " + c.dialogId;
        return Answer::Failed;
    }
    if (c.hasText)
        return SetControlText(c, control, why);
    auto* button = qobject_cast<QAbstractButton*>(control);
    if (!button) {
        why = "control " + c.dialogId + " is not a button";
        return Answer::Failed;
    }
    // Clicked once this command has returned, as a person's click would
    // arrive: the event loop handles it.
    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
    return Answer::Done;
}

}  // namespace

StartDialogScript::StartDialogScript(const std::vector<ScriptCommand>& commands, std::string file)
    : m_commands(commands), m_file(std::move(file))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);  // as the player's script: waits as long as asked
    connect(&m_timer, &QTimer::timeout, this, [this] { Step(); });
    m_timer.start(kPollMs);
}

namespace {

// The commands that act on a window shown before the player's own: the
// start window, its file prompts and boxes.
bool ForStartWindow(ScriptCommand::Verb v)
{
    using V = ScriptCommand::Verb;
    return v == V::Dialog || v == V::Drop || v == V::Snapshot || v == V::Wait || v == V::Key || v == V::Quit;
}

// A file or folder dropped on `target` as a file manager drops it.
void DropOn(QWidget* target, const QString& path)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())});
    const QPointF at = QPointF(target->rect().center());
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

}  // namespace

void StartDialogScript::Step()
{
    if (m_failed || m_next >= m_commands.size() || !ForStartWindow(m_commands[m_next].verb))
        return;
    const ScriptCommand& c = m_commands[m_next];
    std::string why;
    int delay = kPollMs;
    QWidget* modal = QApplication::activeModalWidget();
    Answer a = modal ? Answer::Done : Answer::Wait;
    if (c.verb == ScriptCommand::Verb::Dialog) {
        a = AnswerModal(c, why);
    } else if (modal) {
        switch (c.verb) {
        case ScriptCommand::Verb::Drop:
            DropOn(modal, QString::fromStdString(c.text));
            break;
        case ScriptCommand::Verb::Snapshot:
            if (!modal->grab().save(QString::fromStdString(c.text), "PNG")) {
                why = "cannot write " + c.text;
                a = Answer::Failed;
            }
            break;
        case ScriptCommand::Verb::Wait:
            delay = std::max(c.number, kPollMs);
            break;
        case ScriptCommand::Verb::Key: {
            const QKeySequence seq = QKeySequence::fromString(QString::fromStdString(c.text));
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : modal;
            for (int i = 0; i < seq.count(); ++i) {
                const QKeyCombination k = seq[i];
                QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, k.key(), k.keyboardModifiers()));
                QCoreApplication::postEvent(target,
                                            new QKeyEvent(QEvent::KeyRelease, k.key(), k.keyboardModifiers()));
            }
            if (seq.isEmpty()) {
                why = "not a key sequence: " + c.text;
                a = Answer::Failed;
            }
            break;
        }
        case ScriptCommand::Verb::Quit:
            modal->close();
            break;
        default:
            break;
        }
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (a == Answer::Wait && m_waitingSince < 0)
        m_waitingSince = now;
    if (a == Answer::Wait && now - m_waitingSince > kDialogWaitMs)
        why = "no dialog is open";
    if (!why.empty()) {
        std::fprintf(stderr, "quillmark: script %s, line %d: %s\n", m_file.c_str(), c.line, why.c_str());
        m_failed = true;
        if (QWidget* open = QApplication::activeModalWidget())
            open->close();  // a dialog the script cannot answer ends the run
        return;
    }
    if (a == Answer::Done) {
        m_waitingSince = -1;
        ++m_next;
    }
    m_timer.start(delay);
}

ScriptRunner::ScriptRunner(std::vector<ScriptCommand> commands, std::string file, CQuillmarkApp& app,
                           std::size_t first)
    : m_commands(std::move(commands)), m_file(std::move(file)), m_app(app), m_next(first)
{
    m_timer.setSingleShot(true);
    // `wait MS` is that long: a coarse timer may end a 20-second wait a
    // second early.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { Step(); });
    // The first command runs once the first page has been painted, as soon
    // as it has; the polls stay for a start that shows a message instead.
    if (CQuillmarkView* view = m_app.View())
        view->viewport()->installEventFilter(this);
    Next(kPollMs);
}

bool ScriptRunner::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && m_beforeFirst) {
        watched->removeEventFilter(this);
        // After the paint and what goes with it (the picture sent out).
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_beforeFirst && m_app.Started()) {
                    m_timer.stop();
                    Step();
                }
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void ScriptRunner::Next(int delayMs)
{
    if (delayMs > 0) {
        m_timer.start(delayMs);
        return;
    }
    // The next command waits until what this one set off has been handled:
    // its posted input events, then what they post in turn (a click is
    // dispatched from a queued call). Each hop goes to the back of the queue.
    Hop(3);
}

void ScriptRunner::Hop(int left)
{
    QMetaObject::invokeMethod(
        this,
        [this, left] {
            if (left > 0)
                Hop(left - 1);
            else
                m_timer.start(0);  // and once more through timers and painting
        },
        Qt::QueuedConnection);
}

void ScriptRunner::Fail(const ScriptCommand& c, const std::string& why)
{
    std::fprintf(stderr, "quillmark: script %s, line %d: %s\n", m_file.c_str(), c.line, why.c_str());
    m_failed = true;
    m_app.Exit("script", 3);
}

void ScriptRunner::Step()
{
    if (m_failed || m_next >= m_commands.size())
        return;
    // An idle reset passes in a moment; the end is for good.
    if (m_app.Run().Resetting()) {
        Next(kPollMs);
        return;
    }
    if (m_app.Ending())
        return;
    // A movie's wait holds the page: input waits for it, as a person's
    // clicks waited for the sleeping program.
    if (m_app.Session().Held()) {
        Next(kPollMs);
        return;
    }
    // The first command waits for the first page, or for a message box that
    // start-up shows.
    if (!m_app.Started() && !QApplication::activeModalWidget()) {
        Next(kPollMs);
        return;
    }
    // While the hourglass shows, the program takes no input: neither does
    // the script (a person's clicks would be dropped too).
    if (const QCursor* busy = QApplication::overrideCursor(); busy && busy->shape() == Qt::WaitCursor) {
        Next(kPollMs);
        return;
    }
    const ScriptCommand& c = m_commands[m_next];
    if (!Run(c)) {
        if (m_failed)
            return;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (m_waitingSince < 0)
            m_waitingSince = now;
        if (now - m_waitingSince > kDialogWaitMs) {
            Fail(c, "no dialog is open");
            return;
        }
        Next(kPollMs);
        return;
    }
    m_waitingSince = -1;
    m_beforeFirst = false;
    ++m_next;
    if (c.verb == ScriptCommand::Verb::Wait)
        Next(c.number);
    else if (!m_failed && (!m_app.Ending() || m_app.Run().Resetting()))
        Next(0);
}

QWidget* ScriptRunner::TargetAt(QPoint viewPoint, QPoint& local) const
{
    // The script's point is in page pixels, as the trace's are.
    const QPoint at = m_app.View()->ViewportPoint(viewPoint);
    QWidget* viewport = m_app.View()->viewport();
    QWidget* target = viewport->childAt(at);
    if (!target)
        target = viewport;
    local = target->mapFrom(viewport, at);
    return target;
}

void ScriptRunner::PostMove(QWidget* target, QPoint local)
{
    const QPointF global = target->mapToGlobal(QPointF(local));
    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseMove, QPointF(local), QPointF(local), global,
                                                        Qt::NoButton, Qt::NoButton, Qt::NoModifier));
}

void ScriptRunner::PostClick(QWidget* target, QPoint local)
{
    const QPointF global = target->mapToGlobal(QPointF(local));
    PostMove(target, local);
    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonPress, QPointF(local), QPointF(local),
                                                        global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(local), QPointF(local),
                                                        global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

bool ScriptRunner::Run(const ScriptCommand& c)
{
    using V = ScriptCommand::Verb;
    switch (c.verb) {
    case V::ClickPoint:
    case V::Move: {
        QPoint local;
        QWidget* target = TargetAt(QPoint(c.x, c.y), local);
        if (c.verb == V::Move)
            PostMove(target, local);
        else
            PostClick(target, local);
        return true;
    }
    case V::ClickSection:
        return ClickButton(c);
    case V::Key:
        return PressKeys(c);
    case V::Wait:
        return true;
    case V::Snapshot:
        if (!m_app.Frame()->grab().save(QString::fromStdString(c.text), "PNG")) {
            Fail(c, "cannot write " + c.text);
            return false;
        }
        return true;
    case V::Dialog:
        return AnswerDialog(c);
    case V::Drop:
        Fail(c, "nothing takes a drop here: drop works on the start window");
        return false;
    case V::Quit:
        if (m_app.Frame())
            m_app.Frame()->close();
        return true;
    }
    return true;
}

bool ScriptRunner::ClickButton(const ScriptCommand& c)
{
    int seen = 0;
    for (auto& element : m_app.Document().GetElementList()) {
        CPageElement& e = ElementOf(*element);
        if (!e.IsButton() || m_app.Document().Decode(e.Section()) != c.text)
            continue;
        if (++seen == c.number && e.Window()) {
            QWidget* w = e.Window();
            PostClick(w, w->rect().center());
            return true;
        }
    }
    std::string what = "no button " + c.text;
    if (c.number > 1)
        what.append("#").append(std::to_string(c.number));
    Fail(c, what + " on this page");
    return false;
}

bool ScriptRunner::PressKeys(const ScriptCommand& c)
{
    const QKeySequence seq = QKeySequence::fromString(QString::fromStdString(c.text));
    if (seq.isEmpty()) {
        Fail(c, "not a key sequence: " + c.text);
        return false;
    }
    QWidget* target = QApplication::activeModalWidget();
    if (!target)
        target = QApplication::focusWidget();
    if (!target)
        target = m_app.Frame();
    for (int i = 0; i < seq.count(); ++i) {
        const QKeyCombination k = seq[i];
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, k.key(), k.keyboardModifiers()));
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, k.key(), k.keyboardModifiers()));
    }
    return true;
}

bool ScriptRunner::AnswerDialog(const ScriptCommand& c)
{
    std::string why;
    const Answer a = AnswerModal(c, why);
    if (a == Answer::Failed)
        Fail(c, why);
    return a == Answer::Done;
}

}  // namespace qm
