#include "elements/HyperBitmapButton.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>

namespace qm {

const QImage* PictureFor(const ButtonPictures& p, bool hovered, bool pressed)
{
    if (hovered && p.down) {
        if (pressed && p.hilite)
            return &p.hilite->Image();
        return &p.down->Image();
    }
    return p.up ? &p.up->Image() : nullptr;
}

namespace {

// Screen readers see a push button that can be pressed; its name is set
// by the element.
class AccessibleButton : public QAccessibleWidget {
public:
    explicit AccessibleButton(ButtonWindow* w) : QAccessibleWidget(w, QAccessible::Button) {}
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            emit static_cast<ButtonWindow*>(widget())->clicked();
    }
};

QAccessibleInterface* AccessibleButtonFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(ButtonWindow::staticMetaObject.className()))
        if (auto* w = qobject_cast<ButtonWindow*>(object))
            return new AccessibleButton(w);
    return nullptr;
}

}  // namespace

ButtonWindow::ButtonWindow(ButtonPictures pictures, QWidget* parent, double scale)
    : QWidget(parent), m_pictures(std::move(pictures)), m_scale(scale)
{
    setMouseTracking(true);
    // Nothing of its own under the picture: with no picture the page shows
    // through and the button is an invisible hot spot.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_NoMousePropagation);
    setCursor(Qt::ArrowCursor);
}

void ButtonWindow::SetHover(bool on)
{
    if (on == m_hover)
        return;
    m_hover = on;
    update();
}

void ButtonWindow::paintEvent(QPaintEvent*)
{
    // Pressed shows only while the mouse is over the button, as a push
    // button's selected state did.
    const bool pressed = m_pressed && rect().contains(m_lastPos);
    if (const QImage* img = PictureFor(m_pictures, m_hover, pressed)) {
        // The top-left part of the picture, the button's size; nearest
        // neighbour, so a larger page keeps the picture's sharp pixels.
        QPainter p(this);
        if (m_scale == 1)
            p.drawImage(QPoint(0, 0), *img, QRect(0, 0, width(), height()));
        else
            p.drawImage(QRectF(rect()), *img, QRectF(0, 0, width() / m_scale, height() / m_scale));
    }
}

void ButtonWindow::mouseMoveEvent(QMouseEvent* e)
{
    m_lastPos = e->position().toPoint();
    if (m_pressed)
        update();
    emit mouseOver();
}

void ButtonWindow::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_lastPos = e->position().toPoint();
    update();
}

void ButtonWindow::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    update();
    if (rect().contains(e->position().toPoint()))
        emit clicked();
}

CHyperBitmapButton::CHyperBitmapButton(const ButtonSettings& s, const std::filesystem::path& pageFolder,
                                       const ElementContext& context, ImageCache& images)
    : CPageElement(s, context)
{
    m_pictures.up = LoadImage(images, pageFolder, s.up, "up");
    m_pictures.down = LoadImage(images, pageFolder, s.down, "down");
    m_pictures.hilite = LoadImage(images, pageFolder, s.hilite, "hilite");
    m_fields = ClickFields{s.target, s.url, s.bookmark, s.run, s.target2};
}

std::shared_ptr<const ButtonImage> CHyperBitmapButton::LoadImage(ImageCache& images,
                                                                 const std::filesystem::path& folder,
                                                                 const std::string& name, std::string_view role)
{
    if (name.empty())
        return nullptr;
    auto path = images.Resolve(*m_context.disc, folder, name);
    if (!path) {
        ReportProblem(ProblemWhat::Button, name, ProblemReason::Missing, {}, role);
        return nullptr;
    }
    ImageCache::Result r = images.Get(m_context.disc->Files(), *path);
    if (r.problem)
        ReportProblem(ProblemWhat::Button, name, r.problem->reason, r.problem->detail, role);
    return r.image;
}

QWidget* CHyperBitmapButton::MakeWindow(QWidget* parent)
{
    static const bool factoryInstalled = (QAccessible::installFactory(AccessibleButtonFactory), true);
    (void)factoryInstalled;
    auto* w = new ButtonWindow(m_pictures, parent, m_context.scale);
    const std::string purpose = ButtonPurpose(std::get<ButtonSettings>(m_settings));
    w->setAccessibleName(QString::fromStdString(m_context.disc ? m_context.disc->Decoder()(purpose) : purpose));
    w->SetHover(m_bHover);
    connect(w, &ButtonWindow::mouseOver, this, [this] { SetHover(true); });
    connect(w, &ButtonWindow::clicked, this, &CHyperBitmapButton::OnClicked);
    return w;
}

void CHyperBitmapButton::SetHover(bool on)
{
    if (on == m_bHover)
        return;
    m_bHover = on;
    if (auto* w = qobject_cast<ButtonWindow*>(m_window.data()))
        w->SetHover(on);
    if (m_context.trace)
        m_context.trace->Hover(m_id, on);
    if (m_context.clearHoverExcept)
        m_context.clearHoverExcept(this);
}

void CHyperBitmapButton::OnClicked()
{
    if (m_context.post)
        m_context.post(Request::Click(m_fields, m_id));
}

}  // namespace qm
