// What screen readers read of a text panel whose window is not the edit
// control itself (a panel at rest, a panel drawn larger): the text of the
// control, where it shows on screen, as if the window were the control.
#pragma once

#include <QAccessibleWidget>

class QPlainTextEdit;

namespace qm {

class AccessibleTextPanel : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit AccessibleTextPanel(QWidget* panel);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    void selection(int i, int* start, int* end) const override;
    int selectionCount() const override;
    void addSelection(int start, int end) override;
    void removeSelection(int i) override;
    void setSelection(int i, int start, int end) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int start, int end) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int start, int end) override;
    QString attributes(int offset, int* start, int* end) const override;

protected:
    // The control whose text this is (made now, if need be).
    virtual QPlainTextEdit* Edit() const = 0;
    // A rectangle on screen where the control draws it, to where the panel
    // shows it; and a point of the panel on screen, to the control's.
    virtual QRect ToPanel(const QRect& onScreen) const { return onScreen; }
    virtual QPoint ToControl(const QPoint& onScreen) const { return onScreen; }

private:
    QAccessibleTextInterface* Inner() const;
};

}  // namespace qm
