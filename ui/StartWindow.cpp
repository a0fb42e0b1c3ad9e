#include "ui/StartWindow.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Dialogs.h"

namespace qm {
namespace {

constexpr int kThumbWidth = 128, kThumbHeight = 96;

// The first page, small, centred on the frame every entry has, so that
// names line up whether a picture could be drawn or not.
QIcon Thumbnail(const QImage& page)
{
    QPixmap frame(kThumbWidth, kThumbHeight);
    frame.fill(QColor(0x20, 0x24, 0x28));
    if (!page.isNull()) {
        const QImage small = page.scaled(kThumbWidth, kThumbHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter p(&frame);
        p.drawImage((kThumbWidth - small.width()) / 2, (kThumbHeight - small.height()) / 2, small);
    }
    return QIcon(frame);
}

// Whether it is mounted, when it was last played, whether it is gone.
QString State(const StartEntry& e)
{
    QStringList parts;
    if (e.mounted)
        parts << QStringLiteral("mounted now");
    if (e.lastPlayed.isValid())
        parts << QStringLiteral("last played %1").arg(QLocale().toString(e.lastPlayed, QLocale::ShortFormat));
    if (!e.present)
        parts << QStringLiteral("not there now");
    return parts.join(QStringLiteral(" · "));
}

QString PathText(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

}  // namespace

StartWindow::StartWindow(const std::vector<StartEntry>& entries, DiscCheck check, Trace& trace, QWidget* parent)
    : QDialog(parent), m_entries(entries), m_check(std::move(check)), m_trace(trace)
{
    setWindowTitle(QString::fromLatin1(kTitle));
    setAcceptDrops(true);

    auto* intro = new QLabel(
        m_entries.empty()
            ? QStringLiteral("No disc was found. Open a disc folder or a disc image, or drop one on this window.")
            : QStringLiteral("Choose a disc to play, or open or drop a disc folder, a page or a disc image."),
        this);
    intro->setWordWrap(true);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("1000"));
    m_list->setAccessibleName(QStringLiteral("Discs"));
    m_list->setIconSize(QSize(kThumbWidth, kThumbHeight));
    m_list->setSpacing(4);
    // A long path is shortened in its middle, not scrolled to.
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMinimumSize(520, 3 * (kThumbHeight + 12));
    for (const StartEntry& e : m_entries) {
        // The path on a line of its own: shortened in its middle when long,
        // it never takes the date with it.
        const QString state = State(e);
        QStringList lines{e.name};
        if (!state.isEmpty())
            lines << state;
        lines << PathText(e.path);
        auto* item = new QListWidgetItem(Thumbnail(e.thumbnail), lines.join(QLatin1Char('\n')), m_list);
        item->setData(Qt::UserRole, PathText(e.path));
        item->setData(Qt::AccessibleTextRole, lines.join(QStringLiteral(", ")));
        item->setToolTip(PathText(e.path));
        if (!e.present)
            item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
    }
    intro->setBuddy(m_list);
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);

    auto* openFolder = new QPushButton(QStringLiteral("Open disc folder…"), this);
    openFolder->setObjectName(QStringLiteral("1001"));
    auto* openImage = new QPushButton(QStringLiteral("Open disc image…"), this);
    openImage->setObjectName(QStringLiteral("1002"));
    m_resume = new QPushButton(QStringLiteral("Resume"), this);
    m_resume->setObjectName(QStringLiteral("1003"));
    m_resume->setToolTip(QStringLiteral("Play the disc from the page it showed last"));
    m_play = new QPushButton(QStringLiteral("Play"), this);
    m_play->setObjectName(QStringLiteral("1"));
    m_play->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));

    connect(openFolder, &QPushButton::clicked, this, [this] { OpenFolder(); });
    connect(openImage, &QPushButton::clicked, this, [this] { OpenImage(); });
    connect(m_resume, &QPushButton::clicked, this, [this] { PlayCurrent(true); });
    connect(m_play, &QPushButton::clicked, this, [this] { PlayCurrent(false); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemActivated, this, [this] { PlayCurrent(false); });
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(openFolder);
    buttons->addWidget(openImage);
    buttons->addStretch(1);
    buttons->addWidget(m_resume);
    buttons->addWidget(m_play);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);

    // Keyboard order: the list, then the buttons as they stand.
    setTabOrder(m_list, openFolder);
    setTabOrder(openFolder, openImage);
    setTabOrder(openImage, m_resume);
    setTabOrder(m_resume, m_play);
    setTabOrder(m_play, cancel);
    // With no disc to pick, the keys start at opening one: Enter opens the
    // folder prompt.
    if (m_list->count() > 0)
        m_list->setFocus();
    else
        openFolder->setFocus();
    UpdateButtons();
}

void StartWindow::UpdateButtons()
{
    const int row = m_list->currentRow();
    const StartEntry* e = row >= 0 && row < int(m_entries.size()) ? &m_entries[std::size_t(row)] : nullptr;
    m_play->setEnabled(e && e->present);
    m_resume->setEnabled(e && e->present && e->resumable);
}

void StartWindow::PlayCurrent(bool resume)
{
    const int row = m_list->currentRow();
    if (row < 0 || row >= int(m_entries.size()))
        return;
    const StartEntry& e = m_entries[std::size_t(row)];
    if (!e.present)
        return;
    Take(e.path, resume && e.resumable);
}

bool StartWindow::Take(const std::filesystem::path& path, bool resume)
{
    const std::string why = m_check ? m_check(path) : std::string();
    if (!why.empty()) {
        m_trace.Message(kTitle, why);
        auto* box = new QMessageBox(QMessageBox::Warning, QString::fromLatin1(kTitle), QString::fromStdString(why),
                                    QMessageBox::NoButton, this);
        box->addButton(QMessageBox::Ok)->setObjectName(QStringLiteral("1"));
        OpenDialog(box);  // the window stays for another choice
        return false;
    }
    m_choice = StartChoice{path, resume};
    accept();
    return true;
}

void StartWindow::Prompt(QFileDialog* prompt, const char* title)
{
    m_trace.Dialog(title, DialogResult::Open);
    OpenDialog(prompt, [this, prompt, title](int result) {
        const bool ok = result == QDialog::Accepted && !prompt->selectedFiles().isEmpty();
        m_trace.Dialog(title, ok ? DialogResult::Ok : DialogResult::Cancel);
        if (ok)
            Take(prompt->selectedFiles().constFirst().toStdString(), false);
    });
}

void StartWindow::OpenFolder()
{
    auto* prompt = new QFileDialog(this, QStringLiteral("Open Disc Folder"));
    PrepareFilePrompt(*prompt);
    prompt->setFileMode(QFileDialog::Directory);
    prompt->setOption(QFileDialog::ShowDirsOnly);
    Prompt(prompt, "Open Disc Folder");
}

void StartWindow::OpenImage()
{
    auto* prompt = new QFileDialog(this, QStringLiteral("Open Disc Image"));
    PrepareFilePrompt(*prompt);
    prompt->setNameFilters({QStringLiteral("Disc images (*.iso *.nrg *.cue *.toc *.ISO *.NRG *.CUE *.TOC)"),
                            QStringLiteral("All files (*)")});
    Prompt(prompt, "Open Disc Image");
}

void StartWindow::dragEnterEvent(QDragEnterEvent* e)
{
    // Any local file or folder: whether it is a disc is told on the drop.
    const QList<QUrl> urls = e->mimeData()->urls();
    if (!urls.isEmpty() && urls.constFirst().isLocalFile())
        e->acceptProposedAction();
}

void StartWindow::dropEvent(QDropEvent* e)
{
    const QList<QUrl> urls = e->mimeData()->urls();
    if (urls.isEmpty() || !urls.constFirst().isLocalFile())
        return;
    e->acceptProposedAction();
    const std::filesystem::path path = urls.constFirst().toLocalFile().toStdString();
    // Answered once the drop is over, as a click would be.
    QMetaObject::invokeMethod(this, [this, path] { Take(path, false); }, Qt::QueuedConnection);
}

std::optional<StartChoice> RunStartWindow(const std::vector<StartEntry>& entries, DiscCheck check, Trace& trace)
{
    StartWindow window(entries, std::move(check), trace);
    trace.Dialog(StartWindow::kTitle, DialogResult::Open);
    const bool ok = window.exec() == QDialog::Accepted && window.Choice();
    trace.Dialog(StartWindow::kTitle, ok ? DialogResult::Ok : DialogResult::Cancel);
    return ok ? window.Choice() : std::nullopt;
}

}  // namespace qm
