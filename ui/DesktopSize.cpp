#include "ui/DesktopSize.h"

#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QProxyStyle>
#include <QStyleOption>
#include <QWidget>

#include <cmath>

namespace qm {

namespace {

const char* const kAdjusted = "qm_desktopSized";
const char* const kShown = "qm_desktopSizedShown";

// The application's style with every measure divided by the factor.
class DividedStyle : public QProxyStyle {
public:
    explicit DividedStyle(double factor) : m_factor(factor) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        return Divide(QProxyStyle::pixelMetric(metric, option, widget));
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override
    {
        QSize inner = contents;
        // A line edit asks for at least 14 pixels of text height, which
        // would be twice the text's at factor 2.
        if (type == CT_LineEdit && widget && widget->fontMetrics().height() < 14)
            inner.setHeight(contents.height() - 14 + widget->fontMetrics().height());
        QSize size = QProxyStyle::sizeFromContents(type, option, inner, widget);
        // The styles give a button with text a least width of their own,
        // in fixed pixels: divide that too.
        if (type == CT_PushButton) {
            const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            int natural = inner.width() + 2 * pixelMetric(PM_ButtonMargin, option, widget);
            if (button && (button->features & QStyleOptionButton::AutoDefaultButton))
                natural += 2 * pixelMetric(PM_ButtonDefaultIndicator, option, widget);
            if (size.width() > natural)
                size.setWidth(std::max(natural, Divide(size.width())));
        }
        return size;
    }

private:
    int Divide(int value) const
    {
        // Flags and one-pixel lines stay as they are.
        if (value <= 1)
            return value;
        return std::max(1, static_cast<int>(std::lround(value / m_factor)));
    }

    double m_factor;
};

// Everything but the page's frame and what lies in it.
bool OfTheDesktop(const QWidget* window)
{
    const Qt::WindowType type = window->windowType();
    return qobject_cast<const QDialog*>(window) || type == Qt::Popup || type == Qt::ToolTip;
}

}  // namespace

DesktopSizedWindows::DesktopSizedWindows(double factor, QObject* parent)
    : QObject(parent), m_factor(factor), m_style(new DividedStyle(factor))
{
    m_style->setParent(this);
}

bool DesktopSizedWindows::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && qobject_cast<QFileDialog*>(watched) &&
        !watched->property(kShown).isValid()) {
        // The file prompt's lists ask for a height in pixels of their own,
        // where their width follows the columns' text: take the factor off
        // the height too.
        auto* prompt = static_cast<QFileDialog*>(watched);
        prompt->setProperty(kShown, true);
        const int height = static_cast<int>(std::lround(prompt->height() / m_factor));
        prompt->resize(prompt->width(), std::max(height, prompt->minimumSizeHint().height()));
        return false;
    }
    if (event->type() != QEvent::Polish || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!OfTheDesktop(widget->window()) || widget->property(kAdjusted).isValid())
        return false;
    widget->setProperty(kAdjusted, true);
    widget->setStyle(m_style);
    if (widget->isWindow()) {
        QFont font = widget->font();
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() / m_factor);
        else if (font.pixelSize() > 0)
            font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() / m_factor))));
        widget->setFont(font);
        // A size its code gave in pixels is meant in the desktop's.
        if (widget->testAttribute(Qt::WA_Resized))
            widget->resize((QSizeF(widget->size()) / m_factor).toSize());
    }
    return false;
}

}  // namespace qm
