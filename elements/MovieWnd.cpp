#include "elements/MovieWnd.h"

#include <QTimer>
#include <QTimerEvent>

#include "media/MoviePlayer.h"
#include "media/VideoSurface.h"

namespace qm {

namespace {
// Started a moment after the window shows, once the page has been painted.
constexpr int kStartDelayMs = 100;
}  // namespace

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

void MovieWindow::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer)
        return QWidget::timerEvent(event);
    emit tick();
}

CMovieWnd::CMovieWnd(const MovieSettings& s, const std::filesystem::path& pageFolder, const ElementContext& context)
    : CPageElement(s, context)
{
    if (!s.path.empty())
        m_file = context.disc->ResolveMedia(pageFolder, s.path);
}

CMovieWnd::~CMovieWnd()
{
    // The player goes before the window. Stopping it can report (an error
    // from a pipeline torn down mid-stream) before this object's own
    // connections end: cut them first, so a leaving page reports nothing.
    if (m_player) {
        m_player->disconnect(this);
        m_player->Stop();
    }
}

QWidget* CMovieWnd::MakeWindow(QWidget* parent) { return new MovieWindow(parent); }

int CMovieWnd::WaitBeforeMs()
{
    const int ms = MovieWaitMs(Movie().waitBefore);
    if (ms > 0)
        Step(MovieEvent::Wait);
    return ms;
}

void CMovieWnd::Start()
{
    if (Movie().loop == 0) {
        auto* w = static_cast<MovieWindow*>(m_window.data());
        // Taken in its turn: a tick that comes while a wait holds the page
        // comes after it, once, as the platform merged the ticks of a busy
        // thread.
        connect(w, &MovieWindow::tick, this, [this] {
            if (m_context.post)
                m_context.post(Request::MovieTick(m_id));
        });
        w->StartTicking();
    }
    Step(MovieEvent::Start);
    StartPlayer();
}

void CMovieWnd::StartMedia(VideoSurface* surface, bool loop)
{
    m_video = surface;
    m_player = MakeMoviePlayer(surface);
    m_player->SetLoop(loop);
    connect(m_player.get(), &MoviePlayer::ended, this, [this] { OnEndOfMedia(); });
    connect(m_player.get(), &MoviePlayer::failed, this,
            [this](ProblemReason reason, const QString& text) { Fail(reason, text.toStdString()); });
    connect(m_player.get(), &MoviePlayer::stateChanged, this, [this](MoviePlayer::State state) {
        if (state == MoviePlayer::State::Playing)
            Step(MovieEvent::Playing);
    });
    // The file and its decoders now: a movie nothing here can play fails at
    // once, with the decoder's words, and never shows an empty frame.
    if (const std::optional<FileProblem> problem = m_player->Open(m_context.disc->Files(), *m_file)) {
        Fail(problem->reason, problem->detail);
        return;
    }
    QTimer::singleShot(kStartDelayMs, m_player.get(), [this] {
        if (m_state != MovieState::Failed)
            m_player->Play();
    });
}

void CMovieWnd::Step(MovieEvent event, std::string_view detail)
{
    const MovieStep step = StepMovie(m_state, event);
    const bool failing = step.next == MovieState::Failed && m_state != MovieState::Failed;
    m_state = step.next;
    if (step.trace && m_context.trace)
        m_context.trace->Movie(m_id, step.trace, failing ? detail : std::string_view{});
    if (failing) {
        if (m_player)
            m_player->Stop();
        if (m_video)
            m_video->hide();
        OnFailed();
    }
}

void CMovieWnd::Fail(ProblemReason reason, std::string_view detail)
{
    if (m_state == MovieState::Failed)
        return;
    ReportProblem(ProblemWhat::Movie, Movie().path, reason, detail);
    Step(MovieEvent::Fail, detail);
}

void CMovieWnd::PostMovieEnd()
{
    if (m_context.post)
        m_context.post(Request::MovieEnd(m_id));
}

void CMovieWnd::Hide()
{
    if (m_window && m_window->isVisible()) {
        m_window->hide();
        Step(MovieEvent::Hide);
    }
}

}  // namespace qm
