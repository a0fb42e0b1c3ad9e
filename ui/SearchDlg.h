// "Search Browsers": the browsers the desktop has registered, then every
// browser program the search finds on the disk, to pick one.
#pragma once

#include <QDialog>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/browser.h"
#include "core/runstate.h"
#include "core/trace.h"

class QLabel;
class QListWidget;
class QProgressBar;

namespace qm {

class CSearchDlg : public QDialog {
    Q_OBJECT
public:
    // Searches below `root` (the root of the main file system stands for
    // drive C:).
    CSearchDlg(std::filesystem::path root, Trace& trace, RunState& run, QWidget* parent);
    ~CSearchDlg() override;

    // The walk, on a thread of its own; tests put a stand-in here.
    using Walk = std::function<void(const std::filesystem::path& root, const std::atomic<bool>& stop,
                                    SearchProgress& progress)>;
    void SetWalk(Walk walk) { m_walk = std::move(walk); }

    // Lists the registered browsers and starts the search, which goes on
    // while the dialog is open: its progress shows below the list, what it
    // finds joins the list, and OK or Cancel ends it. False when the
    // program is ending.
    bool Search();
    bool Searching() const { return m_walker.joinable(); }
    // The chosen browser after OK; never empty then.
    const QString& Selected() const { return m_strSelected; }

signals:
    void searchFinished();

protected:
    void accept() override;  // OnOK
    void done(int result) override;

private:
    void ShowProgress();
    void Finish();
    void StopSearch();
    void AddFound(const std::vector<std::string>& paths);

    std::filesystem::path m_root;
    Trace& m_trace;
    RunState& m_run;
    QListWidget* m_listBrowsers;
    QLabel* m_status;
    QProgressBar* m_busy;
    QString m_strSelected;

    Walk m_walk;
    std::thread m_walker;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_walked{false};  // the walk reached its end by itself
    SearchProgress m_progress;
    std::vector<std::string> m_registered;  // their choices
    std::vector<std::string> m_found;       // sorted as listed, after the registered ones
};

}  // namespace qm
