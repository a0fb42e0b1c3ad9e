#pragma once

#include <QObject>

class QStyle;
class QWidget;

namespace qm {

// When the page is drawn k times larger, Qt's scale factor makes every
// window k times larger too. Dialogs, message boxes and menus should keep
// the desktop's own size: this filter gives each window other than the
// page's (dialogs, menus, tool tips) its fonts and style measures divided
// by k, so that on screen they come out as they would unscaled, their text
// still drawn in whole screen pixels.
class DesktopSizedWindows : public QObject {
public:
    explicit DesktopSizedWindows(double factor, QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    double m_factor;
    QStyle* m_style;  // owned by this object
};

}  // namespace qm
