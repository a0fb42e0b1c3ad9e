#include "ui/SearchDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

#include "core/desktop_entry.h"
#include "ui/MessageBox.h"

namespace qm {

CSearchDlg::CSearchDlg(std::filesystem::path root, Trace& trace, RunState& run, QWidget* parent)
    : QDialog(parent), m_root(std::move(root)), m_trace(trace), m_run(run),
      m_walk([](const std::filesystem::path& r, const std::atomic<bool>& stop, SearchProgress& progress) {
          SearchBrowsers(r, &stop, &progress);
      })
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
    m_listBrowsers->setSortingEnabled(false);  // registered first, then the search's, sorted by it
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("SearchStatus"));
    m_busy = new QProgressBar(this);
    m_busy->setRange(0, 0);  // no end known: the bar only shows that it works
    m_busy->setTextVisible(false);
    m_busy->setMaximumWidth(120);
    m_busy->hide();
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(m_status, 1);
    statusRow->addWidget(m_busy);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_listBrowsers);
    layout->addLayout(statusRow);
    layout->addLayout(buttons);
    resize(560, 240);
    connect(ok, &QPushButton::clicked, this, &CSearchDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CSearchDlg::reject);
}

CSearchDlg::~CSearchDlg() { StopSearch(); }

bool CSearchDlg::Search()
{
    if (m_run.Ending() || Searching())
        return false;
    const char* path = std::getenv("PATH");
    for (const RegisteredBrowser& b :
         RegisteredBrowsers(ApplicationFolders(std::getenv("HOME"), std::getenv("XDG_DATA_HOME"),
                                               std::getenv("XDG_DATA_DIRS")),
                            path ? path : "")) {
        auto* item = new QListWidgetItem(
            QStringLiteral("%1 (%2)").arg(QString::fromStdString(b.name), QString::fromStdString(b.choice)));
        item->setData(Qt::UserRole, QString::fromStdString(b.choice));
        item->setToolTip(QString::fromStdString(b.entry));
        m_listBrowsers->addItem(item);
        m_registered.push_back(b.choice);
    }
    m_listBrowsers->setCurrentRow(-1);
    m_listBrowsers->clearSelection();

    // A whole disk takes a while: the walk runs on its own thread, and the
    // dialog shows how far it has come a few times a second, so that the
    // page behind keeps playing and the user can pick or cancel meanwhile.
    m_listBrowsers->setProperty("searching", true);  // scripts wait for an entry meanwhile
    m_busy->show();
    auto* tick = new QTimer(this);
    connect(tick, &QTimer::timeout, this, &CSearchDlg::ShowProgress);
    connect(this, &CSearchDlg::searchFinished, tick, &QObject::deleteLater);
    tick->start(100);
    m_walker = std::thread([this] {
        m_walk(m_root, m_stop, m_progress);
        m_walked = !m_stop;
        // Dropped unseen when the dialog is gone; it joins the walk first.
        QMetaObject::invokeMethod(this, &CSearchDlg::Finish, Qt::QueuedConnection);
    });
    ShowProgress();
    return true;
}

void CSearchDlg::ShowProgress()
{
    if (m_run.Ending())
        m_stop = true;
    std::vector<std::string> found = m_progress.TakeFound();
    if (Searching())
        m_status->setText(QStringLiteral("Searching: %1 folders walked, %2 found so far")
                              .arg(m_progress.folders.load())
                              .arg(m_progress.Found()));
    AddFound(found);
}

void CSearchDlg::AddFound(const std::vector<std::string>& paths)
{
    for (const std::string& p : paths) {
        // A registered browser's program is listed once, as registered.
        if (std::find(m_registered.begin(), m_registered.end(), p) != m_registered.end() ||
            std::find(m_found.begin(), m_found.end(), p) != m_found.end())
            continue;
        m_found.push_back(p);
        SortPaths(m_found);
        const auto at = std::find(m_found.begin(), m_found.end(), p) - m_found.begin();
        auto* item = new QListWidgetItem(QString::fromStdString(p));
        item->setData(Qt::UserRole, QString::fromStdString(p));
        // Inserting keeps whatever the user has selected meanwhile.
        m_listBrowsers->insertItem(int(m_registered.size() + std::size_t(at)), item);
    }
}

void CSearchDlg::Finish()
{
    if (!m_walker.joinable())
        return;  // ended by OK or Cancel
    m_walker.join();
    m_trace.SearchEnd(false, m_progress.folders.load(), m_progress.Found());
    AddFound(m_progress.TakeFound());
    m_busy->hide();
    m_listBrowsers->setProperty("searching", false);
    const std::size_t folders = m_progress.folders.load();
    if (m_found.empty() && m_registered.empty())
        m_status->setText(QStringLiteral("No browser was found: the search walked %1 folders.").arg(folders));
    else if (m_found.empty())
        m_status->setText(
            QStringLiteral("The search found no browser programs besides those registered (%1 folders).").arg(folders));
    else
        m_status->setText(QStringLiteral("Search finished: %1 folders walked, %2 found.").arg(folders).arg(m_found.size()));
    emit searchFinished();
}

void CSearchDlg::StopSearch()
{
    m_stop = true;
    if (m_walker.joinable()) {
        m_walker.join();  // the walk looks at the flag at every entry
        m_trace.SearchEnd(!m_walked, m_progress.folders.load(), m_progress.Found());
    }
}

void CSearchDlg::accept()
{
    QListWidgetItem* item = m_listBrowsers->currentItem();
    m_strSelected = item && item->isSelected() ? item->data(Qt::UserRole).toString() : QString();
    if (m_strSelected.isEmpty()) {
        ShowMessageBox(this, m_trace, m_run, QStringLiteral("Error"), QStringLiteral("You must make a selection!"),
                       QMessageBox::NoIcon);
        return;
    }
    QDialog::accept();
}

void CSearchDlg::done(int result)
{
    // OK, Cancel and closing all end the search.
    StopSearch();
    QDialog::done(result);
}

}  // namespace qm
