#include "page/PageElement.h"

#include "media/AVIMovieWnd.h"
#include "media/QuickTimeMovieWnd.h"
#include "media/ScrollText.h"
#include "view/HyperBitmapButton.h"

namespace qm {

CPageElement::~CPageElement()
{
    // The window goes before the object. It may be in the middle of handling
    // an event of its own (a click that opened the next page), so it is
    // hidden now and deleted once the event loop gets back to it.
    if (QWidget* w = m_window.data()) {
        w->hide();
        w->deleteLater();
    }
}

bool CPageElement::CreateInView(QWidget* parent, unsigned id, QPoint origin)
{
    std::visit(
        [&](const auto& s) {
            m_ptPos = QPoint(s.x, s.y) + origin;
            m_size = QSize(std::max(0, s.cx), std::max(0, s.cy));  // a negative size has no area
        },
        m_settings);
    m_id = id;
    m_window = MakeWindow(parent);
    if (!m_window)
        return false;
    m_window->setObjectName(QString::number(id));
    m_window->setGeometry(QRect(m_ptPos, m_size));
    m_window->show();
    return true;
}

QWidget* CPageElement::MakeWindow(QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setAttribute(Qt::WA_NoSystemBackground);
    w->setAttribute(Qt::WA_NoMousePropagation);
    w->setMouseTracking(true);
    return w;
}

const char* CPageElement::KindName() const
{
    if (std::holds_alternative<ButtonSettings>(m_settings))
        return "button";
    if (std::holds_alternative<TextSettings>(m_settings))
        return "text";
    return std::get<MovieSettings>(m_settings).isAvi ? "avi" : "quicktime";
}

const std::string& CPageElement::Section() const
{
    return std::visit([](const auto& s) -> const std::string& { return s.section; }, m_settings);
}

QRect CPageElement::Rect() const { return QRect(m_ptPos, m_size); }

std::unique_ptr<PageElement> CElementFactory::Make(const ElementSettings& settings,
                                                   const std::filesystem::path& pageFolder)
{
    if (const auto* b = std::get_if<ButtonSettings>(&settings))
        return std::make_unique<CHyperBitmapButton>(*b, pageFolder, m_context);
    if (const auto* t = std::get_if<TextSettings>(&settings))
        return std::make_unique<CScrollText>(*t, pageFolder, m_context);
    const auto& m = std::get<MovieSettings>(settings);
    if (m.isAvi)
        return std::make_unique<CAVIMovieWnd>(m, pageFolder, m_context);
    return std::make_unique<CQuickTimeMovieWnd>(m, pageFolder, m_context);
}

}  // namespace qm
