#include "elements/ScaledPanel.h"

#include <QAccessible>
#include <QGraphicsProxyWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "core/scale.h"
#include "elements/PanelAccess.h"

namespace qm {
namespace {

// Screen readers read the control inside: the panel is its text, where it
// shows on screen, the view's scale applied.
class AccessiblePanel : public AccessibleTextPanel {
public:
    explicit AccessiblePanel(ScaledPanel* panel) : AccessibleTextPanel(panel) {}

protected:
    QPlainTextEdit* Edit() const override { return Panel()->Edit(); }
    QRect ToPanel(const QRect& r) const override
    {
        // From the control's own pixels to the panel's on screen.
        const QPoint at = r.topLeft() - Edit()->mapToGlobal(QPoint(0, 0));
        const double k = Scale();
        return QRect(Panel()->mapToGlobal(QPoint(ToScreen(at.x(), k), ToScreen(at.y(), k))),
                     QSize(ToScreen(r.width(), k), ToScreen(r.height(), k)));
    }
    QPoint ToControl(const QPoint& point) const override
    {
        const QPoint local = Panel()->mapFromGlobal(point);
        const double k = Scale();
        return Edit()->mapToGlobal(QPoint(ToPage(local.x(), k), ToPage(local.y(), k)));
    }

private:
    ScaledPanel* Panel() const { return static_cast<ScaledPanel*>(widget()); }
    double Scale() const { return Panel()->transform().m11(); }
};

QAccessibleInterface* AccessiblePanelFactory(const QString&, QObject* object)
{
    if (auto* panel = dynamic_cast<ScaledPanel*>(object))
        return new AccessiblePanel(panel);
    return nullptr;
}

}  // namespace

ScaledPanel::ScaledPanel(QPlainTextEdit* edit, double scale, QWidget* parent)
    : QGraphicsView(parent), m_edit(edit), m_scale(scale)
{
    static const bool factoryInstalled = (QAccessible::installFactory(AccessiblePanelFactory), true);
    (void)factoryInstalled;
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTransform(QTransform::fromScale(scale, scale));
    setAttribute(Qt::WA_NoMousePropagation);
    // See-through, as the control is: the page shows behind the letters.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    setPalette(pal);
    // The scene would tell the view of the control's changes only once the
    // event loop came round, after the page had been painted, and so paint
    // the page under the panel a second time: the view is told at once
    // instead, by the control itself.
    setViewportUpdateMode(QGraphicsView::NoViewportUpdate);
    // The control's border is drawn here, in bands a page pixel wide: its
    // own lines would be drawn one screen pixel wide at scaled places.
    m_border = edit->frameWidth();
    QPalette editPalette = edit->palette();
    m_borderColour = editPalette.color(QPalette::WindowText);
    editPalette.setColor(QPalette::WindowText, Qt::transparent);
    edit->setPalette(editPalette);
    // Its menus (the text's, the scroll bar's) are the desktop's, not taken
    // into the view to be drawn there, scaled and cut off at its edges.
    edit->setWindowFlag(Qt::BypassGraphicsProxyWidget);
    setScene(new QGraphicsScene(this));
    scene()->addWidget(edit);
    auto repaint = [this] { viewport()->update(); };
    connect(edit, &QPlainTextEdit::updateRequest, this, repaint);
    connect(edit, &QPlainTextEdit::selectionChanged, this, repaint);
    QScrollBar* bar = edit->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, repaint);
    connect(bar, &QScrollBar::rangeChanged, this, repaint);
    connect(bar, &QScrollBar::sliderPressed, this, repaint);
    connect(bar, &QScrollBar::sliderReleased, this, repaint);
    connect(bar, &QScrollBar::actionTriggered, this, repaint);
    edit->installEventFilter(this);
}

void ScaledPanel::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    FitControl();
}

void ScaledPanel::FitControl()
{
    const QSize page(ToPage(width(), m_scale), ToPage(height(), m_scale));
    if (m_edit->size() != page)
        m_edit->resize(page);
    scene()->setSceneRect(QRectF(QPointF(0, 0), QSizeF(page)));
}

bool ScaledPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_edit)
        return QGraphicsView::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        viewport()->update();  // the selection's colours follow the focus
    return QGraphicsView::eventFilter(watched, event);
}

void ScaledPanel::drawForeground(QPainter* painter, const QRectF&)
{
    const QRect r(QPoint(0, 0), m_edit->size());
    const int b = m_border;
    painter->fillRect(QRect(r.x(), r.y(), r.width(), b), m_borderColour);
    painter->fillRect(QRect(r.x(), r.bottom() - b + 1, r.width(), b), m_borderColour);
    painter->fillRect(QRect(r.x(), r.y() + b, b, r.height() - 2 * b), m_borderColour);
    painter->fillRect(QRect(r.right() - b + 1, r.y() + b, b, r.height() - 2 * b), m_borderColour);
}

bool ScaledPanel::viewportEvent(QEvent* event)
{
    const bool handled = QGraphicsView::viewportEvent(event);
    // A button pressed or let go changes the look of what it is on (a
    // scroll bar's arrow) without changing what the control shows.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        viewport()->update();
        break;
    default:
        break;
    }
    return handled;
}

}  // namespace qm
