#include "ui/Dialogs.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLocale>
#include <QPixmapCache>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>

#include <algorithm>

namespace qm {

namespace {

// What a file prompt draws (its icons, new ones each time it opens, so
// never drawn again) goes to Qt's process-wide pixmap cache unless it is
// shut while a prompt shows: over thousands of openings the player grew by
// megabytes. Counted, for a prompt opened from another.
int g_filePromptsOpen = 0;
int g_pixmapCacheLimit = 0;

void FilePromptOpens()
{
    if (g_filePromptsOpen++ == 0) {
        g_pixmapCacheLimit = QPixmapCache::cacheLimit();
        QPixmapCache::setCacheLimit(0);
    }
}

void FilePromptCloses()
{
    if (g_filePromptsOpen > 0 && --g_filePromptsOpen == 0)
        QPixmapCache::setCacheLimit(g_pixmapCacheLimit);
}

}  // namespace

void OpenDialog(QDialog* dialog, std::function<void(int result)> finished)
{
    const bool filePrompt = qobject_cast<QFileDialog*>(dialog) != nullptr;
    if (filePrompt)
        FilePromptOpens();
    // Answered once: a second close of the same dialog is no answer.
    QObject::connect(
        dialog, &QDialog::finished, dialog,
        [dialog, filePrompt, finished = std::move(finished)](int result) {
            if (filePrompt)
                FilePromptCloses();
            // What the answer sets off may open the next dialog; this one
            // goes once it has returned.
            dialog->deleteLater();
            if (finished)
                finished(result);
        },
        Qt::SingleShotConnection);
    dialog->open();
}

bool OpenTraced(QDialog* dialog, const char* title, Trace& trace, const RunState& run,
                std::function<void(DialogOutcome)> answered)
{
    if (run.Ending()) {
        delete dialog;
        return false;
    }
    trace.Dialog(title, DialogResult::Open);
    OpenDialog(dialog, [title, &trace, &run, answered = std::move(answered)](int result) {
        DialogOutcome outcome = DialogOutcome::Ended;
        if (!run.Ending()) {
            const bool accepted = result == QDialog::Accepted;
            trace.Dialog(title, accepted ? DialogResult::Ok : DialogResult::Cancel);
            outcome = accepted ? DialogOutcome::Accepted : DialogOutcome::Rejected;
        }
        if (answered)
            answered(outcome);
    });
    return true;
}

void PrepareFilePrompt(QFileDialog& dialog)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The widgets exist once the dialog is set to draw itself.
    if (auto* box = dialog.findChild<QDialogButtonBox*>()) {
        for (QAbstractButton* b : box->buttons()) {
            const auto role = box->buttonRole(b);
            if (role == QDialogButtonBox::AcceptRole)
                b->setObjectName(QStringLiteral("1"));
            else if (role == QDialogButtonBox::RejectRole)
                b->setObjectName(QStringLiteral("2"));
        }
    }
    FitDateColumn(dialog);
}

void FitDateColumn(QFileDialog& dialog)
{
    // Qt makes room for a date like "10/29/81 02:02PM", but shows the
    // locale's short form, often longer ("17 Dec 2026 23:16:00"), which came
    // out cut in the middle. The prompt grows by what the column gains over
    // Qt's room, so that the names keep theirs (also when Qt's stored state
    // brings back a column widened before).
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree || tree->header()->count() < 4)
        return;
    constexpr int kDateColumn = 3;
    const QFontMetrics fm(tree->font());
    int widest = 0;
    for (int month = 1; month <= 12; ++month) {
        const QDateTime sample(QDate(2000, month, 28), QTime(20, 58, 58));
        widest = std::max(widest, fm.horizontalAdvance(QLocale::system().toString(sample, QLocale::ShortFormat)));
    }
    // The cell's own margins, and a space's width on each side to spare.
    const int margin = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1) +
                       2 * fm.horizontalAdvance(QLatin1Char(' '));
    const int wanted = widest + margin;
    const int qtRoom = QFontMetrics(dialog.font()).horizontalAdvance(QStringLiteral("10/29/81 02:02PM"));
    QHeaderView* header = tree->header();
    if (header->sectionSize(kDateColumn) < wanted)
        header->resizeSection(kDateColumn, wanted);
    if (wanted > qtRoom) {
        const QSize size = dialog.testAttribute(Qt::WA_Resized) ? dialog.size() : dialog.sizeHint();
        dialog.resize(size.width() + wanted - qtRoom, size.height());
    }
}
}  // namespace qm
