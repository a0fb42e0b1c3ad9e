// A page's text panel: a whole text file, read-only, in Arial, over the
// page, with a vertical scroll bar.
#pragma once

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "elements/PageElement.h"

#include <QRect>

class QPlainTextEdit;

namespace qm {

class PanelText;

// A text panel as the player lays it out, for a page drawn elsewhere (a
// published site): its font, its parts, each paragraph's lines and the
// state of its scroll bar at rest. The control lays a paragraph out only
// once it is shown (and those at the end, which set the scroll bar's
// page); until then it counts as one line. Lengths in page pixels;
// positions in the text as UTF-16 offsets.
struct TextPanelLayout {
    QString text;          // as the panel holds it: one \n between paragraphs
    int fontPixels = 0;    // the font's size
    int ascent = 0;        // from a line's top to its baseline
    int frame = 0;         // the border's width
    int margin = 0;        // round the text, inside the viewport
    QRect viewport;        // where the lines show, in the panel
    QRect bar;             // the scroll bar, in the panel
    int barExtent = 0, sliderMin = 0;  // the scroll bar's style's measures
    struct Run {
        int start = 0;     // of the text
        int x = 0;         // in the paragraph
    };
    struct Line {
        int y = 0;         // in the paragraph
        int bottom = 0;    // of its text, in the paragraph: where the next line on top starts
        int end = 0;       // of the text
        std::vector<Run> runs;  // one, and one after each tab
    };
    struct Paragraph {
        int height = 0;    // as the control measures it
        bool laidOut = false;  // at rest
        std::vector<Line> lines;
    };
    std::vector<Paragraph> paragraphs;
    int maximum = 0, pageStep = 0;  // the scroll bar's, at rest
};

// Lays `text` (as a panel gets it from its file) out in a panel of `size`,
// in the panel's own control, made for the purpose and let go.
TextPanelLayout LayOutTextPanel(const QString& text, QSize size);

// Text panels' windows kept from page to page: making a new edit control
// for every page costs more than reading and decoding the page's files.
// A released panel's window waits here, hidden, for a later page.
class TextPanelWindows {
public:
    // A spare window, moved under `parent`; nullptr when there is none.
    QWidget* Take(QWidget* parent);
    // Keeps `window` for later, or deletes it when enough are kept.
    void Give(QWidget* window);

private:
    std::vector<QPointer<QWidget>> m_spare;
};

// A text panel's file, read and laid out before its element is made.
struct PanelFile {
    QString text;  // the file read whole, up to its first zero byte
    std::optional<FileProblem> problem;     // why there is none
    std::shared_ptr<const PanelText> layout;  // at the page's own size: the panel at rest
};
// Reads the panel's file, and lays it out at the page's own size.
PanelFile ReadPanelFile(const TextSettings& settings, const std::filesystem::path& pageFolder,
                        const ElementContext& context);

class CScrollText : public CPageElement {
public:
    // With `prepared`, what ReadPanelFile gave for it (taken).
    CScrollText(const TextSettings& settings, const std::filesystem::path& pageFolder, const ElementContext& context,
                TextPanelWindows* windows = nullptr, PanelFile* prepared = nullptr);
    ~CScrollText() override;

    const char* KindName() const override { return "text"; }
    const QString& Text() const { return m_text; }
    bool CreateInView(QWidget* parent, unsigned id, QPoint origin) override;

protected:
    QWidget* MakeWindow(QWidget* parent) override;

private:
    QString m_text;  // the file read whole, up to its first zero byte
    std::shared_ptr<const PanelText> m_prepared;  // at the page's size: laid out for the panel at rest
    TextPanelWindows* m_windows;
};

}  // namespace qm
