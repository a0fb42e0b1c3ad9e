#include "ui/SearchDlg.h"

#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <atomic>
#include <thread>

#include "core/browser.h"
#include "ui/MessageBox.h"

namespace qm {

CSearchDlg::CSearchDlg(std::filesystem::path root, Trace& trace, RunState& run, QWidget* parent)
    : QDialog(parent), m_root(std::move(root)), m_trace(trace), m_run(run)
{
    setWindowTitle(QStringLiteral("Search Browsers"));
    setObjectName(QStringLiteral("133"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    m_listBrowsers = new QListWidget(this);
    m_listBrowsers->setObjectName(QStringLiteral("1005"));
    m_listBrowsers->setSortingEnabled(false);  // sorted by the search, without regard to case
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_listBrowsers);
    layout->addLayout(buttons);
    resize(480, 180);
    connect(ok, &QPushButton::clicked, this, &CSearchDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CSearchDlg::reject);
}

bool CSearchDlg::Search()
{
    if (m_run.Ending())
        return false;
    // The whole disk can take a while: the walk runs beside the event loop.
    std::vector<std::string> found;
    std::atomic<bool> stop{false};
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QEventLoop wait;
        std::thread walker([&] {
            found = SearchBrowsers(m_root, &stop);
            QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
        });
        // The program's end makes this loop return early: the walk is told
        // to stop, and stops at its next entry.
        wait.exec(QEventLoop::ExcludeUserInputEvents);
        stop = true;
        walker.join();
        QApplication::restoreOverrideCursor();
    }
    if (m_run.Ending())
        return false;
    for (const std::string& path : found)
        m_listBrowsers->addItem(QString::fromStdString(path));
    m_listBrowsers->setCurrentRow(-1);
    m_listBrowsers->clearSelection();
    return true;
}

void CSearchDlg::accept()
{
    QListWidgetItem* item = m_listBrowsers->currentItem();
    m_strSelected = item && item->isSelected() ? item->text() : QString();
    if (m_strSelected.isEmpty()) {
        ShowMessageBox(this, m_trace, m_run, QStringLiteral("Error"), QStringLiteral("You must make a selection!"),
                       QMessageBox::NoIcon);
        return;
    }
    QDialog::accept();
}

}  // namespace qm
