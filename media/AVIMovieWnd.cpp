#include "media/AVIMovieWnd.h"

#include <QAudioOutput>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

#include "media/VideoSurface.h"

namespace qm {

namespace {
// Started a moment after the window shows, once the page has been painted.
constexpr int kStartDelayMs = 100;
}  // namespace

CAVIMovieWnd::CAVIMovieWnd(const MovieSettings& s, const std::filesystem::path& pageFolder,
                           const ElementContext& context)
    : CMovieWnd(s, pageFolder, context)
{
}

CAVIMovieWnd::~CAVIMovieWnd()
{
    // The player goes first, so nothing of it reports to a dying element.
    if (m_player) {
        m_player->disconnect();
        m_player->stop();
    }
    m_player.reset();
    m_audio.reset();
}

void CAVIMovieWnd::StartPlayer()
{
    if (!m_file) {
        Fail();  // no player: shows nothing and never ends
        return;
    }
    // The movie at its own size in the element's corner; the element's
    // window clips what is larger, nothing is stretched.
    m_video = new VideoSurface(VideoSurface::Fit::OwnSize, m_window);
    m_video->setGeometry(0, 0, m_window->width(), m_window->height());
    m_video->show();
    m_player = std::make_unique<QMediaPlayer>();
    m_audio = std::make_unique<QAudioOutput>();
    m_player->setAudioOutput(m_audio.get());
    m_player->setVideoSink(m_video->Sink());

    QObject::connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, m_video,
                     [this](QMediaPlayer::MediaStatus status) {
                         switch (status) {
                         case QMediaPlayer::EndOfMedia:
                             OnStopped();
                             break;
                         case QMediaPlayer::InvalidMedia:
                             Fail();
                             break;
                         default:
                             break;
                         }
                     });
    QObject::connect(m_player.get(), &QMediaPlayer::errorOccurred, m_video,
                     [this](QMediaPlayer::Error error, const QString&) {
                         if (error != QMediaPlayer::NoError)
                             Fail();
                     });
    QObject::connect(m_player.get(), &QMediaPlayer::playbackStateChanged, m_video,
                     [this](QMediaPlayer::PlaybackState state) {
                         if (state == QMediaPlayer::PlayingState && m_state != MovieState::Playing &&
                             m_state != MovieState::NoPlayer)
                             SetState(MovieState::Playing, "playing");
                     });
    m_player->setSource(QUrl::fromLocalFile(QString::fromStdString(m_file->string())));
    QTimer::singleShot(kStartDelayMs, m_video, [this] {
        if (m_player && m_state != MovieState::NoPlayer)
            m_player->play();
    });
}

void CAVIMovieWnd::OnStopped()
{
    if (Movie().loop != 0) {
        m_player->setPosition(0);
        m_player->play();  // a play at the end starts it again
        SetState(MovieState::Playing, "restarted");
        return;
    }
    if (!m_bEnded) {
        m_bEnded = true;
        SetState(MovieState::Ended, "ended");
    }
}

void CAVIMovieWnd::Fail()
{
    if (m_state == MovieState::NoPlayer)
        return;
    if (m_player)
        m_player->stop();
    if (m_video)
        m_video->hide();
    SetState(MovieState::NoPlayer, "failed");
}

void CAVIMovieWnd::OnTick()
{
    if (m_bEnded)
        OnMovieEnd();
}

}  // namespace qm
