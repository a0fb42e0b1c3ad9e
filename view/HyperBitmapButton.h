// A page's hot spot: a button showing its Up, Down or Hilite picture, or
// nothing at all so the page shows through, and acting on a click.
#pragma once

#include <QImage>
#include <QWidget>

#include <memory>

#include "page/PageElement.h"

namespace qm {

// A picture of the button, decoded once when the page loads.
struct ButtonImage {
    DecodedBitmap pixels;
    QImage image;  // wraps pixels
    bool Present() const { return !image.isNull(); }
};

class CHyperBitmapButton : public CPageElement {
public:
    CHyperBitmapButton(const ButtonSettings& settings, const std::filesystem::path& pageFolder,
                       const ElementContext& context);

    // Sets the hover state; a change repaints and clears every other button.
    void SetHover(bool on);
    bool Hover() const { return m_bHover; }

    // The picture for a state, by the drawing table; null for none.
    const QImage* ImageFor(bool hovered, bool pressed) const;

    // Runs the click: the dispatcher gets a copy of the fields, after this
    // button's own event handling is over.
    void OnClicked();

protected:
    QWidget* MakeWindow(QWidget* parent) override;

private:
    std::shared_ptr<const ButtonImage> m_hUp, m_hDown, m_hHilite;  // null: no picture
    ClickFields m_fields;
    bool m_bHover = false;
    ElementContext m_context;
    // Lets a deferred click keep a new target only while the button lives.
    std::shared_ptr<CHyperBitmapButton*> m_alive;
};

}  // namespace qm
