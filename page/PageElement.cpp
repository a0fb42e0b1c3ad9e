#include "page/PageElement.h"

namespace qm {

CPageElement::~CPageElement()
{
    // The window goes before the object.
    delete m_window.data();
}

bool CPageElement::CreateInView(QWidget* parent, unsigned id, QPoint origin)
{
    std::visit(
        [&](const auto& s) {
            m_ptPos = QPoint(s.x, s.y) + origin;
            m_size = QSize(std::max(0, s.cx), std::max(0, s.cy));  // a negative size makes no window area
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
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    w->setAttribute(Qt::WA_NoSystemBackground);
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

std::unique_ptr<PageElement> CElementFactory::Make(const ElementSettings& settings, const std::filesystem::path&)
{
    // The kinds arrive one by one; until then an element holds its place.
    (void)m_disc;
    return std::make_unique<CPageElement>(settings);
}

}  // namespace qm
