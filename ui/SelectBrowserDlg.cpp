#include "ui/SelectBrowserDlg.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>

#include "core/browser.h"
#include "ui/Dialogs.h"
#include "ui/MessageBox.h"
#include "ui/SearchDlg.h"

namespace qm {

namespace {

const QString kProgramsFilter = QStringLiteral("Executable Files (*)");

// Folders, and the files this user may run: browsers here have no ".exe".
class ProgramFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void SetProgramsOnly(bool on)
    {
        m_programsOnly = on;
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!m_programsOnly || !files)
            return true;
        const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
        return info.isDir() || info.isExecutable();
    }

private:
    bool m_programsOnly = true;
};

}  // namespace

void PrepareFindBrowser(QFileDialog& dialog)
{
    PrepareFilePrompt(dialog);
    auto* filter = new ProgramFilter(&dialog);
    dialog.setProxyModel(filter);
    dialog.setNameFilters({kProgramsFilter, QStringLiteral("All Files (*)")});
    dialog.selectNameFilter(kProgramsFilter);
    QObject::connect(&dialog, &QFileDialog::filterSelected, filter,
                     [filter](const QString& name) { filter->SetProgramsOnly(name == kProgramsFilter); });
}

SelectBrowserDlg::SelectBrowserDlg(std::filesystem::path searchRoot, Trace& trace, RunState& run, QWidget* parent)
    : QDialog(parent), m_searchRoot(std::move(searchRoot)), m_trace(trace), m_run(run)
{
    setWindowTitle(QStringLiteral("Select Browser"));
    setObjectName(QStringLiteral("132"));
    // The controls in their order, each with its id as object name.
    auto* group = new QGroupBox(QStringLiteral("Choose A Browser"), this);
    m_useDefault = new QRadioButton(QStringLiteral("&Use the Default Browser"), group);
    m_useDefault->setObjectName(QStringLiteral("1000"));
    m_chooseAnother = new QRadioButton(QStringLiteral("&Choose Another Browser"), group);
    m_chooseAnother->setObjectName(QStringLiteral("1001"));
    m_editPath = new QLineEdit(group);
    m_editPath->setObjectName(QStringLiteral("1004"));
    auto* browse = new QPushButton(QStringLiteral("Browse..."), group);
    browse->setObjectName(QStringLiteral("3"));
    auto* search = new QPushButton(QStringLiteral("Search..."), group);
    search->setObjectName(QStringLiteral("4"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));

    auto* inGroup = new QVBoxLayout(group);
    inGroup->addWidget(m_useDefault);
    inGroup->addWidget(m_chooseAnother);
    auto* editRow = new QVBoxLayout;
    editRow->setContentsMargins(18, 0, 0, 0);
    editRow->addWidget(m_editPath);
    auto* findRow = new QHBoxLayout;
    findRow->addWidget(browse);
    findRow->addWidget(search);
    findRow->addStretch();
    editRow->addLayout(findRow);
    inGroup->addLayout(editRow);
    auto* side = new QVBoxLayout;
    side->addWidget(ok);
    side->addWidget(cancel);
    side->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addLayout(side);
    resize(460, 190);

    connect(m_useDefault, &QRadioButton::clicked, this, &SelectBrowserDlg::OnUseDefault);
    connect(m_chooseAnother, &QRadioButton::clicked, this, &SelectBrowserDlg::OnChooseAnother);
    connect(browse, &QPushButton::clicked, this, &SelectBrowserDlg::OnBrowse);
    connect(search, &QPushButton::clicked, this, &SelectBrowserDlg::OnSearch);
    connect(ok, &QPushButton::clicked, this, &SelectBrowserDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &SelectBrowserDlg::reject);

    // Always opens on the default browser, with the path empty and disabled;
    // the stored choice is not shown.
    m_useDefault->setChecked(true);
    m_editPath->setEnabled(false);
}

void SelectBrowserDlg::OnUseDefault() { m_editPath->setEnabled(false); }

void SelectBrowserDlg::OnChooseAnother() { m_editPath->setEnabled(true); }

void SelectBrowserDlg::OnBrowse()
{
    m_editPath->setEnabled(true);
    m_chooseAnother->setChecked(true);
    auto* dialog = new QFileDialog(this, QStringLiteral("Find Browser..."));
    dialog->setObjectName(QStringLiteral("FindBrowser"));
    PrepareFindBrowser(*dialog);
    OpenTraced(dialog, "Find Browser...", m_trace, m_run, [this, dialog](DialogOutcome o) {
        if (o == DialogOutcome::Accepted && !dialog->selectedFiles().isEmpty())
            m_editPath->setText(dialog->selectedFiles().first());
    });
}

void SelectBrowserDlg::OnSearch()
{
    m_editPath->setEnabled(true);
    m_chooseAnother->setChecked(true);
    auto* search = new CSearchDlg(m_searchRoot, m_trace, m_run, this);
    if (!search->Search()) {
        delete search;
        return;
    }
    OpenTraced(search, "Search Browsers", m_trace, m_run, [this, search](DialogOutcome o) {
        if (o == DialogOutcome::Accepted)
            m_editPath->setText(search->Selected());
    });
}

void SelectBrowserDlg::accept()
{
    BrowserDialogResult r = AcceptBrowserDialog(m_useDefault->isChecked(), m_editPath->text().toStdString());
    if (!r.accepted) {
        // The length message is the framework's: its caption and icon.
        if (r.pathEmpty)
            ShowMessageBox(this, m_trace, m_run, QStringLiteral("Error"), QString::fromStdString(r.error),
                           QMessageBox::NoIcon);
        else
            ShowMessageBox(this, m_trace, m_run, kAppTitle, QString::fromStdString(r.error), QMessageBox::Warning);
        return;
    }
    // Set before the dialog ends: its answer is read as it ends.
    m_strBrowser = r.choice;
    QDialog::accept();
}

}  // namespace qm
