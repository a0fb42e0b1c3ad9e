#include "browser/SearchDlg.h"

#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <thread>

#include "app/MessageBox.h"
#include "core/browser.h"

namespace qm {

CSearchDlg::CSearchDlg(std::filesystem::path root, Trace& trace, QWidget* parent)
    : QDialog(parent), m_root(std::move(root)), m_trace(trace)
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

int CSearchDlg::exec()
{
    // The whole disk can take a while: the walk runs beside the event loop,
    // so the page keeps painting and the hourglass shows; the dialog opens
    // with the list complete and nothing selected.
    std::vector<std::string> found;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QEventLoop wait;
        std::thread walker([&] {
            found = SearchBrowsers(m_root);
            QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
        });
        wait.exec(QEventLoop::ExcludeUserInputEvents);
        walker.join();
        QApplication::restoreOverrideCursor();
    }
    for (const std::string& path : found)
        m_listBrowsers->addItem(QString::fromStdString(path));
    m_listBrowsers->setCurrentRow(-1);
    m_listBrowsers->clearSelection();
    m_trace.Event("dialog", [](JsonWriter& j) { j.Key("title").String("Search Browsers").Key("result").String("open"); });
    const int result = QDialog::exec();
    m_trace.Event("dialog", [&](JsonWriter& j) {
        j.Key("title").String("Search Browsers").Key("result").String(result == Accepted ? "ok" : "cancel");
    });
    return result;
}

void CSearchDlg::accept()
{
    QListWidgetItem* item = m_listBrowsers->currentItem();
    m_strSelected = item && item->isSelected() ? item->text() : QString();
    if (m_strSelected.isEmpty()) {
        ShowMessageBox(this, m_trace, QStringLiteral("Error"), QStringLiteral("You must make a selection!"),
                       QMessageBox::NoIcon);
        return;
    }
    QDialog::accept();
}

}  // namespace qm
