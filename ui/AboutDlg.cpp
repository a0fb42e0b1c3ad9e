#include "ui/AboutDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Dialogs.h"

namespace qm {

namespace {

// The program's icon: a quill over a page.
QPixmap ProgramIcon()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(240, 236, 220));
    p.setPen(QColor(60, 60, 60));
    p.drawRect(6, 4, 20, 26);
    p.setPen(QPen(QColor(27, 42, 73), 2));
    p.drawLine(9, 26, 27, 6);
    return pm;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Quillmark"));
    setObjectName(QStringLiteral("100"));
    auto* icon = new QLabel(this);
    icon->setPixmap(ProgramIcon());
    auto* name = new QLabel(QStringLiteral("Quillmark Version 1.0"), this);
    auto* line = new QLabel(QStringLiteral("Plays discs of linked multimedia pages."), this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* texts = new QVBoxLayout;
    texts->addWidget(name);
    texts->addWidget(line);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addLayout(texts, 1);
    layout->addWidget(ok, 0, Qt::AlignTop);
}

void OnAppAbout(QWidget* parent)
{
    OpenDialog(new CAboutDlg(parent));  // nothing is done with its answer
}

}  // namespace qm
