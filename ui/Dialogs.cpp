#include "ui/Dialogs.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPixmapCache>
#include <QPushButton>

namespace qm {

namespace {

// What a file prompt draws (its icons, new ones each time it opens, so
// never drawn again) goes to Qt's process-wide pixmap cache unless it is
// shut while the prompt shows: over thousands of openings the player grew
// by megabytes.
class PixmapCacheShut {
public:
    explicit PixmapCacheShut(bool shut) : m_limit(shut ? QPixmapCache::cacheLimit() : -1)
    {
        if (m_limit >= 0)
            QPixmapCache::setCacheLimit(0);
    }
    ~PixmapCacheShut()
    {
        if (m_limit >= 0)
            QPixmapCache::setCacheLimit(m_limit);
    }
    PixmapCacheShut(const PixmapCacheShut&) = delete;
    PixmapCacheShut& operator=(const PixmapCacheShut&) = delete;

private:
    int m_limit;
};

}  // namespace

DialogOutcome ExecTraced(QDialog& dialog, const char* title, Trace& trace, const RunState& run)
{
    if (run.Ending())
        return DialogOutcome::Ended;
    trace.Dialog(title, DialogResult::Open);
    const PixmapCacheShut shut(qobject_cast<QFileDialog*>(&dialog) != nullptr);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (run.Ending())
        return DialogOutcome::Ended;
    trace.Dialog(title, accepted ? DialogResult::Ok : DialogResult::Cancel);
    return accepted ? DialogOutcome::Accepted : DialogOutcome::Rejected;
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
}

}  // namespace qm
