#include "elements/TextPanel.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

#include "elements/ClassicScrollBar.h"
#include "elements/PanelAccess.h"
#include "elements/ScaledPanel.h"

namespace qm {
namespace {

// The control's document margin, all round its text.
constexpr int kMargin = 1;

// Where the edit control's document ends a paragraph: CR LF as one, and
// each of LF, CR, the paragraph separator and the two frame marks alone.
bool EndsParagraph(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) ||
           c == QChar(0xFDD1);
}

// Screen readers read the panel as the control it becomes.
class AccessibleRestingPanel : public AccessibleTextPanel {
public:
    explicit AccessibleRestingPanel(TextPanel* panel) : AccessibleTextPanel(panel) {}

protected:
    QPlainTextEdit* Edit() const override { return static_cast<TextPanel*>(widget())->Edit(); }
};

// The edit control's plain box and black text, see-through: the page
// shows behind the letters. The panel at rest and the control look alike.
void LookLikePanel(QFrame* frame)
{
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setLineWidth(PanelBorder());
    frame->setAttribute(Qt::WA_NoMousePropagation);
    frame->setAutoFillBackground(false);
    QPalette pal = frame->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    pal.setColor(QPalette::Text, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::black);
    frame->setPalette(pal);
}

QAccessibleInterface* AccessibleRestingPanelFactory(const QString&, QObject* object)
{
    if (auto* panel = qobject_cast<TextPanel*>(object))
        return new AccessibleRestingPanel(panel);
    return nullptr;
}

}  // namespace

const QFont& PanelFont()
{
    static const QFont font = [] {
        // Arial with an 18-pixel cell, as the panel's font was asked for;
        // the metric-compatible Liberation Sans stands in where Arial is
        // absent.
        QFont f(QStringLiteral("Arial"));
        f.setStyleHint(QFont::SansSerif);
        f.setWeight(QFont::Normal);
        f.setStyleStrategy(QFont::NoAntialias);
        int px = 18;
        f.setPixelSize(px);
        while (px > 8 && QFontMetrics(f).height() > 18)
            f.setPixelSize(--px);
        return f;
    }();
    return font;
}

QTextOption PanelText::Options()
{
    // A document's own (tabs every 80 pixels), wrapping at words, or
    // anywhere in a word too long for a line.
    QTextOption o;
    o.setTabStopDistance(80);
    o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return o;
}

PanelText::PanelText(QString text, const QFont& font, QSize textArea)
    : m_text(std::move(text)),
      m_font(font.resolve(QApplication::font("QPlainTextEdit"))),
      m_area(textArea)
{
    // Paragraphs as the control's document cuts them.
    qsizetype start = 0;
    for (qsizetype i = 0; i < m_text.size(); ++i) {
        const QChar c = m_text.at(i);
        if (!EndsParagraph(c))
            continue;
        Paragraph p;
        p.start = start;
        p.length = i - start;
        m_paragraphs.push_back(std::move(p));
        if (c == u'\r' && i + 1 < m_text.size() && m_text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    Paragraph last;
    last.start = start;
    last.length = m_text.size() - start;
    m_paragraphs.push_back(std::move(last));

    // Those that show, from the top.
    qreal y = 0;
    for (; m_shown < m_paragraphs.size() && y <= m_area.height(); ++m_shown) {
        LayOut(m_shown);
        y += m_paragraphs[m_shown].height;
    }

    // The scroll bar: the lines that fill the area from the end are its
    // page; every paragraph not laid out counts as one line, as the
    // control counts it until it lays it out.
    const qreal visible = m_area.height() - kMargin - 1;
    qreal fromEnd = 0;
    int page = 0;
    for (std::size_t i = m_paragraphs.size(); i-- > 0;) {
        LayOut(i);
        const Paragraph& p = m_paragraphs[i];
        fromEnd += p.height;
        const int lines = p.layout->lineCount();
        if (fromEnd > visible) {
            int line = 0;
            while (line < lines && p.layout->lineAt(line).naturalTextRect().top() < fromEnd - visible)
                ++line;
            page += lines - line;
            break;
        }
        page += lines;
    }
    int lineCount = 0;
    for (const Paragraph& p : m_paragraphs)
        lineCount += p.layout ? p.layout->lineCount() : 1;
    m_scrollMaximum = std::max(0, lineCount - page);
    m_pageStep = page;
}

void PanelText::LayOut(std::size_t index)
{
    Paragraph& p = m_paragraphs[index];
    if (p.layout)
        return;
    // As the control's plain-text layout does a paragraph: lines as wide as
    // the area less its margins (the area's width unlimited when it has
    // none), their leading included, one under the other.
    p.layout = std::make_unique<QTextLayout>(m_text.mid(p.start, p.length), m_font);
    p.layout->setTextOption(Options());
    p.layout->setCacheEnabled(true);
    const qreal width = (m_area.width() > 0 ? qreal(m_area.width()) : qreal(INT_MAX)) - 2 * kMargin;
    qreal height = 0;
    p.layout->beginLayout();
    for (;;) {
        QTextLine line = p.layout->createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(kMargin, height));
        height += line.height();
        if (line.leading() < 0)
            height += std::ceil(line.leading());
    }
    p.layout->endLayout();
    p.height = p.layout->boundingRect().bottom();
    if (index + 1 == m_paragraphs.size())
        p.height += kMargin;  // the document's bottom margin
}

void PanelText::Draw(QPainter& painter, QPoint origin, const QRect& exposed) const
{
    // As the control paints its text area scrolled to the top: its top
    // margin above the first line, each paragraph under the last, until
    // the area is full.
    const QRect clip = exposed.translated(-origin).intersected(QRect(QPoint(0, 0), m_area));
    if (clip.isEmpty())
        return;
    painter.save();
    painter.translate(origin);
    painter.setClipRect(clip);
    QPointF offset(0, kMargin);
    for (std::size_t i = 0; i < m_shown; ++i) {
        const Paragraph& p = m_paragraphs[i];
        const QRectF r = QRectF(0, 0, m_area.width(), p.height).translated(offset);
        if (r.bottom() >= clip.top() && r.top() <= clip.bottom())
            p.layout->draw(&painter, offset, {}, clip);
        offset.ry() += p.height;
        if (offset.y() > m_area.height())
            break;
    }
    painter.restore();
}

int PanelBorder() { return 1; }

int PanelScrollBarWidth()
{
    static const int width = [] {
        QScrollBar bar(Qt::Vertical);
        UseClassicLook(&bar);
        return bar.sizeHint().width();
    }();
    return width;
}

QSize PanelTextArea(QSize size)
{
    const int b = PanelBorder();
    return QSize(std::max(0, size.width() - 2 * b - PanelScrollBarWidth()), std::max(0, size.height() - 2 * b));
}

QPlainTextEdit* MakePanelEdit(QWidget* parent)
{
    auto* edit = new QPlainTextEdit(parent);
    edit->setReadOnly(true);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    LookLikePanel(edit);
    edit->setFont(PanelFont());
    edit->document()->setDocumentMargin(kMargin);
    // The page stays right behind the letters while the text scrolls
    // because the viewport paints no background of its own.
    edit->viewport()->setAutoFillBackground(false);
    UseClassicLook(edit->verticalScrollBar());
    return edit;
}

TextPanel::TextPanel(QWidget* parent) : QFrame(parent), m_bar(new QScrollBar(Qt::Vertical, this))
{
    static const bool factoryInstalled = (QAccessible::installFactory(AccessibleRestingPanelFactory), true);
    (void)factoryInstalled;
    // The control's border and colours, see-through as it is.
    LookLikePanel(this);
    // A click's focus, passed on to the control once there is one.
    setFocusPolicy(Qt::ClickFocus);
    UseClassicLook(m_bar);
    m_bar->setFocusPolicy(Qt::NoFocus);
    m_bar->installEventFilter(this);
}

TextPanel::~TextPanel() = default;

void TextPanel::Show(std::shared_ptr<const PanelText> text)
{
    m_text = std::move(text);
    if (m_awake) {
        // Back to rest: the control waits, empty, for the next touch.
        m_awake = false;
        m_edit->hide();
        m_edit->clear();
        m_bar->show();
    }
    m_bar->setRange(0, m_text ? m_text->ScrollMaximum() : 0);
    m_bar->setPageStep(m_text ? m_text->PageStep() : 0);
    m_bar->setValue(0);
    update();
}

const QString& TextPanel::Text() const
{
    static const QString none;
    return m_text ? m_text->Text() : none;
}

QPlainTextEdit* TextPanel::Edit()
{
    if (m_awake)
        return m_edit;
    if (!m_edit) {
        m_edit = MakePanelEdit(this);
        setFocusProxy(m_edit);
    }
    m_awake = true;
    m_edit->setGeometry(rect());
    m_edit->setPlainText(Text());
    m_edit->verticalScrollBar()->setValue(0);
    m_edit->show();
    m_bar->hide();
    LayOutTop(m_edit);
    update();
    return m_edit;
}

QRect TextPanel::TextArea() const { return QRect(contentsRect().topLeft(), PanelTextArea(size())); }

void TextPanel::PlaceBar()
{
    const QRect inside = contentsRect();
    const int w = PanelScrollBarWidth();
    m_bar->setGeometry(inside.right() + 1 - w, inside.top(), w, inside.height());
}

void TextPanel::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    PlaceBar();
    if (m_awake)
        m_edit->setGeometry(rect());
}

void TextPanel::paintEvent(QPaintEvent* event)
{
    if (m_awake)
        return;  // the control draws it all
    QPainter painter(this);
    // The control's plain box, as four bands filled: its style draws it as
    // an outline, at many times the cost.
    const QRect r = rect();
    const int b = std::min({lineWidth(), r.width(), r.height()});
    const QColor edge = palette().color(QPalette::WindowText);
    painter.fillRect(QRect(r.x(), r.y(), r.width(), b), edge);
    painter.fillRect(QRect(r.x(), r.bottom() - b + 1, r.width(), b), edge);
    painter.fillRect(QRect(r.x(), r.y() + b, b, r.height() - 2 * b), edge);
    painter.fillRect(QRect(r.right() - b + 1, r.y() + b, b, r.height() - 2 * b), edge);
    if (!m_text)
        return;
    painter.setPen(palette().color(QPalette::Text));
    m_text->Draw(painter, TextArea().topLeft(), event->rect());
}

bool TextPanel::event(QEvent* e)
{
    if (e->type() == QEvent::Enter && !m_awake && m_text) {
        // The mouse is over it: the control now, so that what it does next
        // reaches the control as it comes.
        Edit();
        return QFrame::event(e);
    }
    if (Forward(this, e))
        return true;
    return QFrame::event(e);
}

bool TextPanel::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_bar && Forward(m_bar, e))
        return true;
    return QFrame::eventFilter(watched, e);
}

bool TextPanel::Forward(QWidget* from, QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        break;
    default:
        return false;
    }
    if (!m_text)
        return false;
    const bool spontaneous = e->spontaneous();
    QPlainTextEdit* edit = Edit();
    // What lies at the same place in the control (which covers the panel),
    // and the point in its own pixels.
    auto target = [&](QPointF local, QPointF& there) {
        const QPointF inPanel = QPointF(from->mapTo(this, QPoint(0, 0))) + local;
        QWidget* w = edit->childAt(inPanel.toPoint());
        if (!w)
            w = edit;
        there = inPanel - QPointF(w->mapTo(this, QPoint(0, 0)));
        return w;
    };
    QPointF there;
    bool accepted = false;
    if (e->type() == QEvent::Wheel) {
        auto* w = static_cast<QWheelEvent*>(e);
        QWidget* to = target(w->position(), there);
        QWheelEvent copy(there, w->globalPosition(), w->pixelDelta(), w->angleDelta(), w->buttons(), w->modifiers(),
                         w->phase(), w->inverted(), w->source());
        QCoreApplication::sendEvent(to, &copy);
        accepted = copy.isAccepted();
    } else if (e->type() == QEvent::ContextMenu) {
        auto* c = static_cast<QContextMenuEvent*>(e);
        QWidget* to = target(c->pos(), there);
        QContextMenuEvent copy(c->reason(), there.toPoint(), c->globalPos(), c->modifiers());
        QCoreApplication::sendEvent(to, &copy);
        accepted = copy.isAccepted();
    } else {
        auto* m = static_cast<QMouseEvent*>(e);
        QWidget* to = target(m->position(), there);
        // A press of the person's own gives the focus as a press on the
        // control gives it: to the first under it that takes a click's.
        if (spontaneous && e->type() == QEvent::MouseButtonPress)
            for (QWidget* w = to; w && w != this; w = w->parentWidget())
                if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) {
                    w->setFocus(Qt::MouseFocusReason);
                    break;
                }
        QMouseEvent copy(m->type(), there, m->scenePosition(), m->globalPosition(), m->button(), m->buttons(),
                         m->modifiers(), m->source(), m->pointingDevice());
        QCoreApplication::sendEvent(to, &copy);
        accepted = copy.isAccepted();
    }
    e->setAccepted(accepted);
    return true;
}

void LayOutTop(QPlainTextEdit* edit)
{
    QAbstractTextDocumentLayout* layout = edit->document()->documentLayout();
    const int height = edit->viewport()->height();
    qreal y = 0;
    for (QTextBlock b = edit->document()->firstBlock(); b.isValid() && y <= height; b = b.next())
        y += layout->blockBoundingRect(b).height();
}

QPlainTextEdit* PanelEdit(QWidget* window)
{
    if (auto* panel = qobject_cast<TextPanel*>(window))
        return panel->Edit();
    if (auto* panel = dynamic_cast<ScaledPanel*>(window))
        return panel->Edit();
    return qobject_cast<QPlainTextEdit*>(window);
}

}  // namespace qm
