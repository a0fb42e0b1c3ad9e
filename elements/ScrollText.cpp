#include "elements/ScrollText.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>

#include "elements/ClassicScrollBar.h"
#include "elements/ScaledPanel.h"

namespace qm {
namespace {

// Arial with an 18-pixel cell, as the panel's font was asked for; the
// metric-compatible Liberation Sans stands in where Arial is absent.
QFont PanelFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Normal);
    font.setStyleStrategy(QFont::NoAntialias);
    int px = 18;
    font.setPixelSize(px);
    while (px > 8 && QFontMetrics(font).height() > 18)
        font.setPixelSize(--px);
    return font;
}

// The panel's control: read-only, wrapped at its width, the scroll bar
// always there, a one-pixel black box round it, the page seen through it.
QPlainTextEdit* NewPanelEdit(const QString& text, QWidget* parent)
{
    auto* edit = new QPlainTextEdit(parent);
    edit->setReadOnly(true);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setFrameStyle(QFrame::Box | QFrame::Plain);
    edit->setLineWidth(1);
    edit->setFont(PanelFont());
    edit->setAttribute(Qt::WA_NoMousePropagation);
    edit->document()->setDocumentMargin(1);
    // See-through: the page shows behind the letters, and stays right while
    // the text scrolls because the viewport paints no background of its own.
    edit->setAutoFillBackground(false);
    edit->viewport()->setAutoFillBackground(false);
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    pal.setColor(QPalette::Text, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::black);
    edit->setPalette(pal);
    UseClassicLook(edit->verticalScrollBar());
    edit->setPlainText(text);
    return edit;
}

// The paragraphs that show from the top, laid out.
void LayOutShownLines(QPlainTextEdit* edit)
{
    QAbstractTextDocumentLayout* layout = edit->document()->documentLayout();
    const int height = edit->viewport()->height();
    qreal y = 0;
    for (QTextBlock b = edit->document()->firstBlock(); b.isValid() && y <= height; b = b.next())
        y += layout->blockBoundingRect(b).height();
}

}  // namespace

QWidget* TextPanelWindows::Take(QWidget* parent)
{
    while (!m_spare.empty()) {
        QPointer<QWidget> w = m_spare.back();
        m_spare.pop_back();
        if (!w)
            continue;  // went with its parent
        if (w->parentWidget() != parent)
            w->setParent(parent);
        return w;
    }
    return nullptr;
}

void TextPanelWindows::Give(QWidget* window)
{
    // As many as a page of panels usually has; more would only hold memory.
    constexpr std::size_t kKeep = 4;
    window->hide();
    if (m_spare.size() < kKeep) {
        m_spare.emplace_back(window);
        return;
    }
    window->setParent(nullptr);
    window->deleteLater();
}

CScrollText::CScrollText(const TextSettings& s, const std::filesystem::path& pageFolder, const ElementContext& context,
                         TextPanelWindows* windows)
    : CPageElement(s, context), m_windows(windows)
{
    // A missing or unreadable file is an empty panel, without a word on
    // screen; the trace says why.
    if (s.path.empty())
        return;
    auto path = context.disc->ResolveMedia(pageFolder, s.path);
    if (!path) {
        ReportProblem(ProblemWhat::Text, s.path, ProblemReason::Missing);
        return;
    }
    std::string bytes;
    if (const FileError e = context.disc->Files().Read(*path, bytes, std::size_t(256) << 20); e != FileError::None) {
        ReportProblem(ProblemWhat::Text, s.path, ProblemReasonOf(e));
        return;
    }
    if (auto nul = bytes.find('\0'); nul != std::string::npos)
        bytes.resize(nul);
    m_text = QString::fromStdString(context.disc->Decoder()(bytes));
}

bool CScrollText::CreateInView(QWidget* parent, unsigned id, QPoint origin)
{
    if (!CPageElement::CreateInView(parent, id, origin))
        return false;
    // The lines that show are laid out now, not by the first paint: the
    // scroll bar learns the text's length before the page is painted, rather
    // than repainting the panel once more right after.
    if (auto* panel = dynamic_cast<ScaledPanel*>(Window()))
        panel->FitControl();
    LayOutShownLines(PanelEdit(Window()));
    return true;
}

CScrollText::~CScrollText()
{
    // Nothing of a panel's events ever replaces its page, so its window is
    // never inside one of them here and can serve a later page.
    if (m_windows && m_window) {
        m_windows->Give(m_window.data());
        m_window = nullptr;
    }
}

QWidget* CScrollText::MakeWindow(QWidget* parent)
{
    if (QWidget* window = m_windows ? m_windows->Take(parent) : nullptr) {
        QPlainTextEdit* edit = PanelEdit(window);
        edit->setPlainText(m_text);
        edit->verticalScrollBar()->setValue(0);
        return window;
    }
    // On a page drawn larger, the control stays at the page's size, inside
    // a view that draws it larger: its lines break as on the page.
    const double scale = m_context.scale;
    QPlainTextEdit* edit = NewPanelEdit(m_text, scale == 1 ? parent : nullptr);
    if (scale != 1)
        return new ScaledPanel(edit, scale, parent);
    return edit;
}

}  // namespace qm

namespace qm {

TextPanelLayout LayOutTextPanel(const QString& text, QSize size)
{
    // In a window of its own, never on screen, shown as a page shows it:
    // the scroll bar's range and page are those of a shown panel.
    QWidget holder;
    holder.setAttribute(Qt::WA_DontShowOnScreen);
    holder.resize(size);
    QPlainTextEdit* edit = NewPanelEdit(text, &holder);
    edit->setGeometry(QRect(QPoint(0, 0), size));
    holder.show();
    QCoreApplication::sendPostedEvents();
    LayOutShownLines(edit);

    TextPanelLayout out;
    QTextDocument* doc = edit->document();
    out.text = doc->toPlainText();
    out.fontPixels = edit->font().pixelSize();
    out.ascent = QFontMetrics(edit->font()).ascent();
    out.frame = edit->frameWidth();
    out.margin = int(doc->documentMargin());
    out.viewport = QRect(edit->viewport()->mapTo(edit, QPoint(0, 0)), edit->viewport()->size());
    QScrollBar* bar = edit->verticalScrollBar();
    out.bar = QRect(bar->mapTo(edit, QPoint(0, 0)), bar->size());
    out.barExtent = bar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
    out.sliderMin = bar->style()->pixelMetric(QStyle::PM_ScrollBarSliderMin, nullptr, bar);
    out.maximum = bar->maximum();
    out.pageStep = bar->pageStep();

    // What rests laid out, then every paragraph laid out for its lines.
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(doc->documentLayout());
    for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next())
        out.paragraphs.push_back({0, b.layout() && b.layout()->lineCount() > 0, {}});
    std::size_t i = 0;
    for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next(), ++i) {
        if (layout)
            layout->ensureBlockLayout(b);
        TextPanelLayout::Paragraph& p = out.paragraphs[i];
        p.height = int(doc->documentLayout()->blockBoundingRect(b).height());
        const QTextLayout* tl = b.layout();
        const QString blockText = b.text();
        for (int n = 0; tl && n < tl->lineCount(); ++n) {
            const QTextLine line = tl->lineAt(n);
            TextPanelLayout::Line l;
            l.y = qRound(line.y());
            l.bottom = int(line.naturalTextRect().bottom());  // as the control takes it
            const int from = line.textStart(), to = from + line.textLength();
            l.end = b.position() + to;
            l.runs.push_back({b.position() + from, qRound(line.cursorToX(from))});
            for (int k = from; k + 1 < to; ++k)
                if (blockText.at(k) == QLatin1Char('\t'))
                    l.runs.push_back({b.position() + k + 1, qRound(line.cursorToX(k + 1))});
            p.lines.push_back(std::move(l));
        }
    }
    return out;
}

}  // namespace qm
