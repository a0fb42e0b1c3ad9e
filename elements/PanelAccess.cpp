#include "elements/PanelAccess.h"

#include <QPlainTextEdit>

namespace qm {

AccessibleTextPanel::AccessibleTextPanel(QWidget* panel) : QAccessibleWidget(panel, QAccessible::EditableText) {}

void* AccessibleTextPanel::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State AccessibleTextPanel::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.multiLine = true;
    return s;
}

QAccessibleTextInterface* AccessibleTextPanel::Inner() const
{
    return QAccessible::queryAccessibleInterface(Edit())->textInterface();
}

void AccessibleTextPanel::selection(int i, int* start, int* end) const { Inner()->selection(i, start, end); }
int AccessibleTextPanel::selectionCount() const { return Inner()->selectionCount(); }
void AccessibleTextPanel::addSelection(int start, int end) { Inner()->addSelection(start, end); }
void AccessibleTextPanel::removeSelection(int i) { Inner()->removeSelection(i); }
void AccessibleTextPanel::setSelection(int i, int start, int end) { Inner()->setSelection(i, start, end); }
int AccessibleTextPanel::cursorPosition() const { return Inner()->cursorPosition(); }
void AccessibleTextPanel::setCursorPosition(int position) { Inner()->setCursorPosition(position); }
QString AccessibleTextPanel::text(int start, int end) const { return Inner()->text(start, end); }

QString AccessibleTextPanel::textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                                              int* end) const
{
    return Inner()->textBeforeOffset(offset, type, start, end);
}

QString AccessibleTextPanel::textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                                             int* end) const
{
    return Inner()->textAfterOffset(offset, type, start, end);
}

QString AccessibleTextPanel::textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                                          int* end) const
{
    return Inner()->textAtOffset(offset, type, start, end);
}

int AccessibleTextPanel::characterCount() const { return Inner()->characterCount(); }
QRect AccessibleTextPanel::characterRect(int offset) const { return ToPanel(Inner()->characterRect(offset)); }
int AccessibleTextPanel::offsetAtPoint(const QPoint& point) const { return Inner()->offsetAtPoint(ToControl(point)); }
void AccessibleTextPanel::scrollToSubstring(int start, int end) { Inner()->scrollToSubstring(start, end); }

QString AccessibleTextPanel::attributes(int offset, int* start, int* end) const
{
    return Inner()->attributes(offset, start, end);
}

}  // namespace qm
