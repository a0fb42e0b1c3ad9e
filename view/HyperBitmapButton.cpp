#include "view/HyperBitmapButton.h"

#include <QMouseEvent>
#include <QPainter>

#include "core/fileio.h"

namespace qm {
namespace {

std::shared_ptr<const ButtonImage> LoadImage(const ElementContext& ctx, const std::filesystem::path& folder,
                                             const std::string& name)
{
    auto path = ctx.disc->ResolveMedia(folder, name);
    if (!path)
        return nullptr;
    return ctx.images->Get(*path);
}

// The button's window: draws by the table, tracks the mouse, reports clicks.
class ButtonWindow : public QWidget {
public:
    ButtonWindow(CHyperBitmapButton& button, QWidget* parent) : QWidget(parent), m_button(button)
    {
        setMouseTracking(true);
        // Nothing of its own under the picture: with no picture the page
        // shows through and the button is an invisible hot spot.
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_NoMousePropagation);
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Pressed shows only while the mouse is over the button, as a push
        // button's selected state did.
        const bool pressed = m_pressed && rect().contains(m_lastPos);
        if (const QImage* img = m_button.ImageFor(m_button.Hover(), pressed)) {
            QPainter p(this);
            p.drawImage(QPoint(0, 0), *img, QRect(0, 0, width(), height()));
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        m_lastPos = e->position().toPoint();
        if (m_pressed)
            update();
        m_button.SetHover(true);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        m_pressed = true;
        m_lastPos = e->position().toPoint();
        update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton || !m_pressed)
            return;
        m_pressed = false;
        update();
        if (rect().contains(e->position().toPoint()))
            m_button.OnClicked();
    }

private:
    CHyperBitmapButton& m_button;
    bool m_pressed = false;
    QPoint m_lastPos;
};

}  // namespace

std::shared_ptr<const ButtonImage> ImageCache::Get(const std::filesystem::path& path)
{
    auto [it, isNew] = m_images.try_emplace(path.string());
    if (!isNew)
        return it->second;
    std::string bytes;
    if (ReadWholeFile(path, bytes) != FileError::None)
        return nullptr;
    DibHandle dib = ReadBitmapFile(bytes);
    if (!dib)
        return nullptr;  // remembered as no picture for this page
    auto img = std::make_shared<ButtonImage>();
    DecodeBitmap(*dib, img->pixels);
    img->image = WrapDecoded(img->pixels);
    it->second = img;
    return img;
}

CHyperBitmapButton::CHyperBitmapButton(const ButtonSettings& s, const std::filesystem::path& pageFolder,
                                       const ElementContext& context)
    : CPageElement(s), m_context(context), m_alive(std::make_shared<CHyperBitmapButton*>(this))
{
    m_hUp = LoadImage(context, pageFolder, s.up);
    m_hDown = LoadImage(context, pageFolder, s.down);
    m_hHilite = LoadImage(context, pageFolder, s.hilite);
    m_fields = ClickFields{s.target, s.url, s.bookmark, s.run, s.target2};
}

QWidget* CHyperBitmapButton::MakeWindow(QWidget* parent) { return new ButtonWindow(*this, parent); }

const QImage* CHyperBitmapButton::ImageFor(bool hovered, bool pressed) const
{
    if (hovered && m_hDown) {
        if (pressed && m_hHilite)
            return &m_hHilite->image;
        return &m_hDown->image;
    }
    return m_hUp ? &m_hUp->image : nullptr;
}

void CHyperBitmapButton::SetHover(bool on)
{
    if (on == m_bHover)
        return;
    m_bHover = on;
    if (m_window)
        m_window->update();
    if (m_context.trace)
        m_context.trace->Event("hover", [&](JsonWriter& j) { j.Key("id").Int(m_id).Key("on").Bool(on); });
    if (m_context.clearHoverExcept)
        m_context.clearHoverExcept(this);
}

void CHyperBitmapButton::OnClicked()
{
    if (!m_context.onClick)
        return;
    std::weak_ptr<CHyperBitmapButton*> alive = m_alive;
    m_context.onClick(m_fields, [alive](const std::string& target) {
        if (auto self = alive.lock())
            (*self)->m_fields.target = target;
    });
}

}  // namespace qm
