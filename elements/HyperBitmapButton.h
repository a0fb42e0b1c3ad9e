// A page's hot spot: a button showing its Up, Down or Hilite picture, or
// nothing at all so the page shows through, and acting on a click.
#pragma once

#include <QImage>
#include <QWidget>

#include <map>
#include <memory>

#include "elements/ImageCache.h"
#include "elements/PageElement.h"

namespace qm {

// The three pictures; null where the button has none.
struct ButtonPictures {
    std::shared_ptr<const ButtonImage> up, down, hilite;
};

// The picture for a state, by the drawing table; null for none.
const QImage* PictureFor(const ButtonPictures& pictures, bool hovered, bool pressed);

// The button's window: draws by the table, tracks the mouse, and reports
// the mouse coming over it and the click, holding nothing of the button.
// At a scale each picture pixel is a block of view pixels.
class ButtonWindow : public QWidget {
    Q_OBJECT
public:
    ButtonWindow(ButtonPictures pictures, QWidget* parent, double scale = 1);
    void SetHover(bool on);

signals:
    void mouseOver();
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    ButtonPictures m_pictures;
    double m_scale;
    bool m_hover = false;
    bool m_pressed = false;
    QPoint m_lastPos;
};

class CHyperBitmapButton : public CPageElement {
public:
    CHyperBitmapButton(const ButtonSettings& settings, const std::filesystem::path& pageFolder,
                       const ElementContext& context, ImageCache& images);

    const char* KindName() const override { return "button"; }
    bool IsButton() const override { return true; }
    // Sets the hover state; a change repaints and clears every other button.
    void SetHover(bool on) override;
    bool Hover() const { return m_bHover; }

    const QImage* ImageFor(bool hovered, bool pressed) const { return PictureFor(m_pictures, hovered, pressed); }

    // Posts the click to the page session with a copy of the fields; it is
    // applied after this button's own event handling is over.
    void OnClicked();
    // Later clicks act on this target (target2, after "GotoInternet").
    void KeepTarget(const std::string& target) { m_fields.target = target; }

protected:
    QWidget* MakeWindow(QWidget* parent) override;

private:
    // `role`: which of the button's pictures it is (up, down, hilite).
    std::shared_ptr<const ButtonImage> LoadImage(ImageCache& images, const std::filesystem::path& folder,
                                                 const std::string& name, std::string_view role);

    ButtonPictures m_pictures;
    ClickFields m_fields;
    bool m_bHover = false;
};

}  // namespace qm
