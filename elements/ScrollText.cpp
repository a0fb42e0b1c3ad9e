#include "elements/ScrollText.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>

#include "elements/ScaledPanel.h"
#include "elements/TextPanel.h"

namespace qm {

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
    if (auto* panel = qobject_cast<TextPanel*>(window))
        panel->Show(nullptr);  // holds no page's text while it waits
    if (m_spare.size() < kKeep) {
        m_spare.emplace_back(window);
        return;
    }
    window->setParent(nullptr);
    window->deleteLater();
}

PanelFile ReadPanelFile(const TextSettings& s, const std::filesystem::path& pageFolder, const ElementContext& context)
{
    PanelFile out;
    // A missing or unreadable file is an empty panel, without a word on
    // screen; the trace says why.
    if (!s.path.empty()) {
        std::string bytes;
        if (const auto path = context.disc->ResolveMedia(pageFolder, s.path); !path)
            out.problem = FileProblem{ProblemReason::Missing, {}};
        else if (const FileError e = context.disc->Files().Read(*path, bytes, std::size_t(256) << 20);
                 e != FileError::None)
            out.problem = FileProblem{ProblemReasonOf(e), {}};
        if (auto nul = bytes.find('\0'); nul != std::string::npos)
            bytes.resize(nul);
        out.text = QString::fromStdString(context.disc->Decoder()(bytes));
    }
    // Laid out now, as the page's files are read: the panel at rest draws
    // it as it is, and the page's paint does no text layout of its own.
    if (context.scale == 1)
        out.layout = std::make_shared<const PanelText>(out.text, PanelFont(),
                                                       PanelTextArea(QSize(std::max(0, s.cx), std::max(0, s.cy))));
    return out;
}

CScrollText::CScrollText(const TextSettings& s, const std::filesystem::path& pageFolder, const ElementContext& context,
                         TextPanelWindows* windows, PanelFile* prepared)
    : CPageElement(s, context), m_windows(windows)
{
    PanelFile file = prepared ? std::move(*prepared) : ReadPanelFile(s, pageFolder, context);
    if (file.problem)
        ReportProblem(ProblemWhat::Text, s.path, file.problem->reason, file.problem->detail);
    m_text = std::move(file.text);
    m_prepared = std::move(file.layout);
}

bool CScrollText::CreateInView(QWidget* parent, unsigned id, QPoint origin)
{
    if (!CPageElement::CreateInView(parent, id, origin))
        return false;
    // Drawn larger, the control shows through a view: the lines that show
    // are laid out now, not by the first paint, so that the scroll bar
    // learns the text's length before the page is painted.
    if (auto* panel = dynamic_cast<ScaledPanel*>(Window())) {
        panel->FitControl();
        LayOutTop(panel->Edit());
    }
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
    QWidget* window = m_windows ? m_windows->Take(parent) : nullptr;
    if (m_prepared) {
        auto* panel = qobject_cast<TextPanel*>(window);
        if (!panel) {
            delete window;
            panel = new TextPanel(parent);
        }
        panel->Show(m_prepared);
        return panel;
    }
    if (window) {
        QPlainTextEdit* edit = PanelEdit(window);
        edit->setPlainText(m_text);
        edit->verticalScrollBar()->setValue(0);
        return window;
    }
    // On a page drawn larger, the control stays at the page's size, inside
    // a view that draws it larger: its lines break as on the page.
    QPlainTextEdit* edit = MakePanelEdit(nullptr);
    edit->setPlainText(m_text);
    return new ScaledPanel(edit, m_context.scale, parent);
}

TextPanelLayout LayOutTextPanel(const QString& text, QSize size)
{
    // In a window of its own, never on screen, shown as a page shows it:
    // the scroll bar's range and page are those of a shown panel.
    QWidget holder;
    holder.setAttribute(Qt::WA_DontShowOnScreen);
    holder.resize(size);
    QPlainTextEdit* edit = MakePanelEdit(&holder);
    edit->setPlainText(text);
    edit->setGeometry(QRect(QPoint(0, 0), size));
    holder.show();
    QCoreApplication::sendPostedEvents();
    LayOutTop(edit);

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
