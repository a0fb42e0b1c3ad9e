#include "elements/QuickTimeMovieWnd.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "media/MoviePlayer.h"
#include "elements/PageScale.h"
#include "media/VideoSurface.h"

namespace qm {

namespace {

// The movie controller under the picture: a play/pause button and a bar
// that shows and sets the position. It is drawn at the page's own size and
// painted `scale` times larger, the mouse's points divided back.
class MovieController : public QWidget {
public:
    // The player belongs to the element; the controller only watches it,
    // and does nothing once it is gone.
    MovieController(MoviePlayer* player, double scale, QWidget* parent)
        : QWidget(parent), m_player(player), m_scale(scale)
    {
        setObjectName(QStringLiteral("controller"));
        setAttribute(Qt::WA_OpaquePaintEvent);
        connect(player, &MoviePlayer::positionChanged, this, [this] { update(); });
        connect(player, &MoviePlayer::stateChanged, this, [this] { update(); });
    }

protected:
    // Its size and rectangles in page pixels.
    QRect PageRect() const { return QRect(0, 0, ToPage(width(), m_scale), ToPage(height(), m_scale)); }
    QRect ButtonRect() const { return QRect(0, 0, PageRect().height(), PageRect().height()); }
    QRect TrackRect() const
    {
        const int h = PageRect().height();
        return PageRect().adjusted(h + 4, h / 2 - 2, -6, -(h / 2 - 2));
    }
    QPointF PagePoint(const QMouseEvent* e) const { return e->position() / m_scale; }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (m_scale != 1) {
            p.fillRect(rect(), QColor(170, 170, 170));  // what a rounded page size leaves
            p.scale(m_scale, m_scale);
        }
        const QRect all = PageRect();
        const int h = all.height();
        QLinearGradient bg(0, 0, 0, h);
        bg.setColorAt(0, QColor(230, 230, 230));
        bg.setColorAt(1, QColor(170, 170, 170));
        p.fillRect(all, bg);
        p.setPen(QColor(110, 110, 110));
        p.drawLine(h, 0, h, h);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 40, 40));
        const QRectF b = QRectF(ButtonRect()).adjusted(4, 4, -4, -4);
        if (m_player && m_player->PlaybackState() == MoviePlayer::State::Playing) {
            p.drawRect(QRectF(b.left(), b.top(), b.width() / 3, b.height()));
            p.drawRect(QRectF(b.right() - b.width() / 3, b.top(), b.width() / 3, b.height()));
        } else {
            QPainterPath tri;
            tri.moveTo(b.topLeft());
            tri.lineTo(b.right(), b.center().y());
            tri.lineTo(b.bottomLeft());
            tri.closeSubpath();
            p.drawPath(tri);
        }
        const QRect track = TrackRect();
        p.setBrush(QColor(255, 255, 255));
        p.setPen(QColor(110, 110, 110));
        p.drawRoundedRect(track, 2, 2);
        const qint64 dur = m_player ? m_player->Duration() : 0;
        if (dur > 0) {
            const int x = track.left() + int(double(track.width()) * double(m_player->Position()) / double(dur));
            p.setBrush(QColor(60, 90, 160));
            p.drawEllipse(QPointF(std::clamp(x, track.left(), track.right()), track.center().y() + 0.5), h / 3.0,
                          h / 3.0);
        }
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton || !m_player)
            return;
        if (ButtonRect().contains(PagePoint(e).toPoint())) {
            if (m_player->PlaybackState() == MoviePlayer::State::Playing)
                m_player->Pause();
            else
                m_player->Play();
            return;
        }
        m_seeking = true;
        Seek(PagePoint(e).x());
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (m_seeking)
            Seek(PagePoint(e).x());
    }
    void mouseReleaseEvent(QMouseEvent*) override { m_seeking = false; }

private:
    void Seek(double x)
    {
        const QRect track = TrackRect();
        if (!m_player || m_player->Duration() <= 0 || track.width() <= 0)
            return;
        const double f = std::clamp((x - track.left()) / track.width(), 0.0, 1.0);
        m_player->SetPosition(qint64(f * double(m_player->Duration())));
    }

    QPointer<MoviePlayer> m_player;
    double m_scale;
    bool m_seeking = false;
};

}  // namespace

CQuickTimeMovieWnd::CQuickTimeMovieWnd(const MovieSettings& s, const std::filesystem::path& pageFolder,
                                       const ElementContext& context)
    : CMovieWnd(s, pageFolder, context)
{
}

void CQuickTimeMovieWnd::StartPlayer()
{
    if (m_context.isQuickTimeAvailable && !m_context.isQuickTimeAvailable()) {
        // The element's end handling runs once, before the quit comes round.
        Fail(ProblemReason::Unsupported, "no QuickTime player here");
        if (m_context.startInstaller)
            m_context.startInstaller();
        return;
    }
    if (!m_file) {
        Fail(ProblemReason::Missing, {});
        return;
    }
    const int w = m_window->width(), h = m_window->height();
    const int bar = std::min(ToScreen(kControllerHeight, m_context.scale), h);
    auto* surface = new VideoSurface(VideoSurface::Fit::Scale, m_window);
    surface->setGeometry(0, 0, w, h - bar);
    surface->show();
    // The player loops by itself when asked to.
    StartMedia(surface, Movie().loop != 0);
    auto* controller = new MovieController(m_player.get(), m_context.scale, m_window);
    controller->setGeometry(0, h - bar, w, bar);
    controller->show();
}

void CQuickTimeMovieWnd::OnFailed()
{
    // A movie that cannot be started counts as ended, once, after the
    // placement pass.
    PostMovieEnd();
}

bool CQuickTimeMovieWnd::OnTick()
{
    // Only a movie that has started can reach its end.
    const MovieState state = State();
    if ((state != MovieState::Playing && state != MovieState::Ended) || Movie().loop != 0 || !m_player)
        return false;
    if (!m_player->AtEnd())
        return false;
    Step(MovieEvent::End);
    return true;
}

}  // namespace qm
