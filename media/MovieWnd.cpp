#include "media/MovieWnd.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QUrl>

#include "media/VideoSurface.h"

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

namespace {
// Started a moment after the window shows, once the page has been painted.
constexpr int kStartDelayMs = 100;
}  // namespace

CMovieWnd::~CMovieWnd()
{
    // The player goes first, so nothing of it reports to a dying element.
    if (m_player) {
        m_player->disconnect();
        m_player->stop();
    }
    m_player.reset();
    m_audio.reset();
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

void CMovieWnd::StartMedia(VideoSurface* surface, int loops)
{
    m_video = surface;
    m_player = std::make_unique<QMediaPlayer>();
    m_audio = std::make_unique<QAudioOutput>();
    m_player->setAudioOutput(m_audio.get());
    m_player->setVideoSink(surface->Sink());
    m_player->setLoops(loops);
    QObject::connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, surface,
                     [this](QMediaPlayer::MediaStatus status) {
                         if (status == QMediaPlayer::InvalidMedia)
                             Fail();
                         else
                             OnMediaStatus(status);
                     });
    QObject::connect(m_player.get(), &QMediaPlayer::errorOccurred, surface,
                     [this](QMediaPlayer::Error error, const QString&) {
                         if (error != QMediaPlayer::NoError)
                             Fail();
                     });
    QObject::connect(m_player.get(), &QMediaPlayer::playbackStateChanged, surface,
                     [this](QMediaPlayer::PlaybackState state) {
                         if (state == QMediaPlayer::PlayingState && m_state != MovieState::Playing &&
                             m_state != MovieState::Ended && m_state != MovieState::NoPlayer)
                             SetState(MovieState::Playing, "playing");
                     });
    m_player->setSource(QUrl::fromLocalFile(QString::fromStdString(m_file->string())));
    QTimer::singleShot(kStartDelayMs, surface, [this] {
        if (m_player && m_state != MovieState::NoPlayer)
            m_player->play();
    });
}

void CMovieWnd::Fail()
{
    if (m_state == MovieState::NoPlayer)
        return;
    if (m_player)
        m_player->stop();
    if (m_video)
        m_video->hide();
    SetState(MovieState::NoPlayer, "failed");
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
