// "Select Browser": the system's default browser, or a browser program
// typed, browsed for or searched for.
#pragma once

#include <QDialog>

#include <filesystem>

#include "core/runstate.h"
#include "core/trace.h"

class QFileDialog;
class QLineEdit;
class QRadioButton;

namespace qm {

// The "Find Browser..." prompt of "Browse...": by default it shows folders
// and the files this user may run; "All Files" shows everything.
void PrepareFindBrowser(QFileDialog& dialog);

class SelectBrowserDlg : public QDialog {
public:
    SelectBrowserDlg(std::filesystem::path searchRoot, Trace& trace, RunState& run, QWidget* parent);

    // The result after OK: "(Default Browser)" or the path as typed.
    const std::string& Browser() const { return m_strBrowser; }

protected:
    void accept() override;  // OnOK

private:
    void OnUseDefault();
    void OnChooseAnother();
    void OnBrowse();
    void OnSearch();

    std::filesystem::path m_searchRoot;
    Trace& m_trace;
    RunState& m_run;
    QRadioButton* m_useDefault;
    QRadioButton* m_chooseAnother;
    QLineEdit* m_editPath;
    std::string m_strBrowser;
};

}  // namespace qm
