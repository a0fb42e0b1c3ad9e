// A text panel's window at the page's own size, and its text laid out as
// the panel first shows it.
//
// Most panels are only looked at: the page shows, the reader moves on. So a
// panel starts as a window that draws its text itself, laid out once, with
// the same shaping, line breaks and glyphs as the edit control and a scroll
// bar at the same place and size; the control, with its document, its
// selection and its menus, is made the moment the panel is first touched
// (the mouse enters it, a button, the wheel, a screen reader asks) and
// takes over where it lies, showing exactly what was there.
#pragma once

#include <QFont>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include <memory>
#include <vector>

class QPlainTextEdit;
class QScrollBar;

namespace qm {

// The panel's text at rest: the paragraphs the edit control would make of
// it, those that show laid out as the control lays them out, and those at
// the end too, whose lines set the scroll bar's range and page.
class PanelText {
public:
    // `textArea`: the size of the control's text area (its viewport).
    PanelText(QString text, const QFont& font, QSize textArea);
    PanelText(const PanelText&) = delete;
    PanelText& operator=(const PanelText&) = delete;

    const QString& Text() const { return m_text; }
    QSize TextArea() const { return m_area; }
    // The scroll bar scrolled to the top, as the control sets it: lines.
    int ScrollMaximum() const { return m_scrollMaximum; }
    int PageStep() const { return m_pageStep; }
    // Draws the lines that show, the text area's top-left corner at
    // `origin`, as much of them as `exposed` (in the painter's coordinates
    // less `origin`) holds.
    void Draw(QPainter& painter, QPoint origin, const QRect& exposed) const;

    // The control's text options and the panel's font, as the control has
    // them once set up as a panel.
    static QTextOption Options();

private:
    struct Paragraph {
        qsizetype start = 0, length = 0;
        std::unique_ptr<QTextLayout> layout;  // laid out, or none
        qreal height = 0;                    // its bounding height, once laid out
    };
    void LayOut(std::size_t index);

    QString m_text;
    QFont m_font;
    QSize m_area;
    std::vector<Paragraph> m_paragraphs;
    std::size_t m_shown = 0;  // paragraphs laid out from the first, enough to fill the area
    int m_scrollMaximum = 0;
    int m_pageStep = 0;
};

// The font of a panel's text: Arial with an 18-pixel cell (or the nearest
// below that the face has); Liberation Sans where Arial is absent.
const QFont& PanelFont();

// A text panel's window at the page's own size.
class TextPanel : public QFrame {
    Q_OBJECT
public:
    explicit TextPanel(QWidget* parent);
    ~TextPanel() override;

    // Shows `text` (null: none) from its top, as a panel just opened.
    void Show(std::shared_ptr<const PanelText> text);
    const QString& Text() const;
    // The edit control, made now if the panel has none yet.
    QPlainTextEdit* Edit();
    // Whether the control has been made for the text shown.
    bool Awake() const { return m_awake; }
    // The panel's own scroll bar, shown until the control takes over.
    QScrollBar* RestingScrollBar() const { return m_bar; }
    // Where the text is drawn: the control's text area, in the panel.
    QRect TextArea() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PlaceBar();
    // Hands an input event meant for the resting panel or its bar to what
    // lies at the same place in the control. True when it was one.
    bool Forward(QWidget* from, QEvent* event);

    std::shared_ptr<const PanelText> m_text;
    QScrollBar* m_bar;
    QPointer<QPlainTextEdit> m_edit;  // made on first touch, kept for later texts
    bool m_awake = false;
};

// A new edit control set up as a text panel's: read-only, wrapping at the
// panel's width, its border and scroll bar as the classic look drew them,
// see-through, in the panel's font. `parent` may be null.
QPlainTextEdit* MakePanelEdit(QWidget* parent);

// The control's border, and the width of its scroll bar, at the page's size.
int PanelBorder();
int PanelScrollBarWidth();
// The text area of a panel of `size`, as the control has it.
QSize PanelTextArea(QSize size);

// Lays out the control's lines that show, as its first paint would.
void LayOutTop(QPlainTextEdit* edit);

// The edit control of a text panel's window, any kind (made now for a panel
// at rest).
QPlainTextEdit* PanelEdit(QWidget* window);

}  // namespace qm
