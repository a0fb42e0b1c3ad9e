// "Search Browsers": every browser program on the disk, to pick one.
#pragma once

#include <QDialog>

#include <filesystem>
#include <string>

#include "core/trace.h"

class QListWidget;

namespace qm {

class CSearchDlg : public QDialog {
public:
    // Searches below `root` (the root of the main file system stands for
    // drive C:) before the dialog shows.
    CSearchDlg(std::filesystem::path root, Trace& trace, QWidget* parent);

    int exec() override;
    // The chosen path after OK; never empty then.
    const QString& Selected() const { return m_strSelected; }

protected:
    void accept() override;  // OnOK

private:
    std::filesystem::path m_root;
    Trace& m_trace;
    QListWidget* m_listBrowsers;
    QString m_strSelected;
};

}  // namespace qm
