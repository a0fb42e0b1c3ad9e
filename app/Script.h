// Runs a script against the live player: each command once the previous
// one has been handled and the event loop is idle.
#pragma once

#include <QObject>
#include <QTimer>

#include <string>
#include <vector>

#include "core/script.h"

class QWidget;

namespace qm {

class CQuillmarkApp;

// Runs the commands a script starts with on the windows shown before the
// player's own exists (the start window, its prompts and boxes): `dialog`,
// `drop`, `snapshot`, `wait`, `key` and `quit`, as the runner answers the
// player's own dialogs. The runner then starts after them.
class StartDialogScript : public QObject {
public:
    StartDialogScript(const std::vector<ScriptCommand>& commands, std::string file);

    std::size_t Used() const { return m_next; }
    bool Failed() const { return m_failed; }

private:
    void Step();

    const std::vector<ScriptCommand>& m_commands;
    std::string m_file;
    std::size_t m_next = 0;
    bool m_failed = false;
    qint64 m_waitingSince = -1;
    QTimer m_timer;
};

class ScriptRunner : public QObject {
public:
    // Runs `commands` from `first` on.
    ScriptRunner(std::vector<ScriptCommand> commands, std::string file, CQuillmarkApp& app, std::size_t first = 0);

    bool Failed() const { return m_failed; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Step();
    // Runs one command; false when it has to wait (for a dialog).
    bool Run(const ScriptCommand& c);
    bool ClickButton(const ScriptCommand& c);
    bool PressKeys(const ScriptCommand& c);
    bool AnswerDialog(const ScriptCommand& c);
    void Fail(const ScriptCommand& c, const std::string& why);
    void Next(int delayMs = 0);
    void Hop(int left);
    QWidget* TargetAt(QPoint viewPoint, QPoint& local) const;
    void PostClick(QWidget* target, QPoint local);
    void PostMove(QWidget* target, QPoint local);

    std::vector<ScriptCommand> m_commands;
    std::string m_file;
    CQuillmarkApp& m_app;
    std::size_t m_next = 0;
    bool m_failed = false;
    qint64 m_waitingSince = -1;  // ms timestamp while a command waits for a dialog
    bool m_beforeFirst = true;   // no command has run yet
    QTimer m_timer;
};

}  // namespace qm
