#include "media/MovieWnd.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimerEvent>

namespace qm {

MovieWindow::MovieWindow(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_NoMousePropagation);
    setMouseTracking(true);
}

void MovieWindow::StartTicking()
{
    if (m_timer == 0)
        m_timer = startTimer(1000);
}

void MovieWindow::StopTicking()
{
    if (m_timer != 0)
        killTimer(m_timer);
    m_timer = 0;
}

void MovieWindow::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer)
        return QWidget::timerEvent(event);
    if (onTick)
        onTick();
}

CMovieWnd::CMovieWnd(const MovieSettings& s, const std::filesystem::path& pageFolder, const ElementContext& context)
    : CPageElement(s), m_context(context)
{
    if (!s.path.empty())
        m_file = context.disc->ResolveMedia(pageFolder, s.path);
}

CMovieWnd::~CMovieWnd()
{
    m_shared->alive = false;
    if (auto* w = static_cast<MovieWindow*>(m_window.data())) {
        w->onTick = nullptr;
        w->StopTicking();
    }
}

QWidget* CMovieWnd::MakeWindow(QWidget* parent) { return new MovieWindow(parent); }

bool CMovieWnd::CreateInView(QWidget* parent, unsigned id, QPoint origin)
{
    if (!CPageElement::CreateInView(parent, id, origin))
        return false;
    const MovieSettings& m = Movie();
    if (m.waitBefore > 0) {
        SetState(MovieState::Waiting, nullptr);
        // A plain wait of the one thread, as the page's own timing expects:
        // nothing else of the page happens meanwhile.
        QThread::msleep(static_cast<unsigned long>(std::min<long long>(m.waitBefore * 1000LL, 24LL * 3600 * 1000)));
    }
    if (m.loop == 0) {
        auto* w = static_cast<MovieWindow*>(m_window.data());
        w->onTick = [this] { OnTick(); };
        w->StartTicking();
    }
    StartPlayer();
    return true;
}

void CMovieWnd::SetState(MovieState state, const char* traceName)
{
    m_state = state;
    if (traceName && m_context.trace)
        m_context.trace->Event("movie", [&](JsonWriter& j) { j.Key("id").Int(m_id).Key("state").String(traceName); });
}

void CMovieWnd::PostMovieEndOnce()
{
    if (m_shared->postedEnd)
        return;
    m_shared->postedEnd = true;
    std::weak_ptr<Shared> shared = m_shared;
    QMetaObject::invokeMethod(
        qApp,
        [this, shared] {
            if (auto s = shared.lock(); s && s->alive)
                OnMovieEnd();
        },
        Qt::QueuedConnection);
}

void CMovieWnd::OnMovieEnd()
{
    // Held on the stack: it outlives the element if the page changes.
    std::shared_ptr<Shared> shared = m_shared;
    if (shared->inEnd)
        return;  // a tick inside a message box or page opening of an earlier run
    shared->inEnd = true;
    const MovieEndAction action = DecideMovieEnd(Movie());
    if (action.waitAfterMs > 0)
        QThread::msleep(static_cast<unsigned long>(action.waitAfterMs));
    switch (action.kind) {
    case MovieEndAction::Kind::Exit: {
        auto exitProgram = m_context.exitProgram;
        if (exitProgram)
            exitProgram("exit");
        break;
    }
    case MovieEndAction::Kind::Open: {
        auto openPage = m_context.openPage;
        if (openPage)
            openPage(action.target);  // may delete this element
        break;
    }
    case MovieEndAction::Kind::Hide:
        if (m_window && m_window->isVisible()) {
            m_window->hide();
            SetState(m_state, "hidden");
        }
        break;
    case MovieEndAction::Kind::Nothing:
        break;
    }
    shared->inEnd = false;
}

}  // namespace qm
