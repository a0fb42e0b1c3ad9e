// "Search Browsers": every browser program on the disk, to pick one.
#pragma once

#include <QDialog>

#include <filesystem>
#include <string>

#include "core/runstate.h"
#include "core/trace.h"

class QListWidget;

namespace qm {

class CSearchDlg : public QDialog {
public:
    // Searches below `root` (the root of the main file system stands for
    // drive C:).
    CSearchDlg(std::filesystem::path root, Trace& trace, RunState& run, QWidget* parent);

    // The search, before the dialog shows: the page keeps painting and the
    // hourglass shows meanwhile, and the list is complete when it opens.
    // False when the program ended during it (the walk stops at once).
    bool Search();
    // The chosen path after OK; never empty then.
    const QString& Selected() const { return m_strSelected; }

protected:
    void accept() override;  // OnOK

private:
    std::filesystem::path m_root;
    Trace& m_trace;
    RunState& m_run;
    QListWidget* m_listBrowsers;
    QString m_strSelected;
};

}  // namespace qm
