#include "elements/AVIMovieWnd.h"

#include "media/MoviePlayer.h"
#include "media/VideoSurface.h"

namespace qm {

CAVIMovieWnd::CAVIMovieWnd(const MovieSettings& s, const std::filesystem::path& pageFolder,
                           const ElementContext& context)
    : CMovieWnd(s, pageFolder, context)
{
}

void CAVIMovieWnd::StartPlayer()
{
    if (!m_file) {
        Fail(ProblemReason::Missing, {});  // no player: shows nothing and never ends
        return;
    }
    // The movie at its own size (times the page's scale) in the element's
    // corner; the element's window clips what is larger.
    auto* surface = new VideoSurface(VideoSurface::Fit::OwnSize, m_window, m_context.scale);
    surface->setGeometry(0, 0, m_window->width(), m_window->height());
    surface->show();
    StartMedia(surface, false);
}

void CAVIMovieWnd::OnEndOfMedia()
{
    // Stopped at the end: a looping movie starts again from its beginning,
    // another is over and the next tick runs its end handling.
    if (Movie().loop != 0) {
        m_player->Play();  // from its beginning
        Step(MovieEvent::Restart);
        return;
    }
    Step(MovieEvent::End);
}

bool CAVIMovieWnd::OnTick() { return State() == MovieState::Ended; }

}  // namespace qm
