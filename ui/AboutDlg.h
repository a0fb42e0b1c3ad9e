// The About box. Nothing in the running player opens it: the frame has no
// menu and no key for it.
#pragma once

#include <QDialog>

namespace qm {

class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

// Opens the About box modal to `parent`'s window, and returns at once.
void OnAppAbout(QWidget* parent);

}  // namespace qm
