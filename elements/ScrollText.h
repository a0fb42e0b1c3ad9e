// A page's text panel: a whole text file, read-only, in Arial, over the
// page, with a vertical scroll bar.
#pragma once

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "elements/PageElement.h"

class QPlainTextEdit;

namespace qm {

class PanelText;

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
