#include "elements/PageElement.h"

#include "elements/PageScale.h"

namespace qm {

CPageElement::CPageElement(ElementSettings settings, const ElementContext& context)
    : m_settings(std::move(settings)), m_context(context)
{
}

CPageElement::~CPageElement()
{
    // The window goes with the object. A page is released only by a step
    // of the page session, never from inside an event of its windows (they
    // post requests), so the window goes at once.
    if (QWidget* w = m_window.data()) {
        w->hide();
        // Off the page before it goes: a child's destruction repaints its
        // place on the parent, which, coming after the next page has been
        // painted, would paint it a second time.
        w->setParent(nullptr);
        delete w;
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
    m_window->setGeometry(ViewRect(QRect(m_ptPos, m_size), m_context.scale));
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

const std::string& CPageElement::Section() const
{
    return std::visit([](const auto& s) -> const std::string& { return s.section; }, m_settings);
}

QRect CPageElement::Rect() const { return QRect(m_ptPos, m_size); }

void CPageElement::ReportProblem(ProblemWhat what, std::string_view name, ProblemReason reason,
                                 std::string_view detail, std::string_view role)
{
    if (m_context.trace)
        m_context.trace->Problem(what, m_context.disc ? m_context.disc->Decoder()(name) : std::string(name), reason,
                                 detail, role);
}

}  // namespace qm
