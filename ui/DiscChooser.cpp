#include "ui/DiscChooser.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace qm {

std::optional<std::filesystem::path> ChooseDisc(const std::vector<std::filesystem::path>& discs, Trace& trace)
{
    const QString title = QStringLiteral("Choose a Disc");
    QDialog dialog;
    dialog.setWindowTitle(title);
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("1000"));
    for (const auto& d : discs)
        list->addItem(QString::fromStdString(d.string()));
    list->setCurrentRow(0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemActivated, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Several discs are mounted. Play:"), &dialog));
    layout->addWidget(list);
    layout->addWidget(buttons);
    trace.Dialog(title.toStdString(), DialogResult::Open);
    const bool ok = dialog.exec() == QDialog::Accepted && list->currentRow() >= 0;
    trace.Dialog(title.toStdString(), ok ? DialogResult::Ok : DialogResult::Cancel);
    if (!ok)
        return std::nullopt;
    return discs[std::size_t(list->currentRow())];
}

}  // namespace qm
