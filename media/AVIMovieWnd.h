// A page's AVI movie: played at its own size in the element's corner,
// clipped by the element, without controls or error boxes.
#pragma once

#include "media/MovieWnd.h"

namespace qm {

class CAVIMovieWnd : public CMovieWnd {
public:
    CAVIMovieWnd(const MovieSettings& settings, const std::filesystem::path& pageFolder,
                 const ElementContext& context);

protected:
    void StartPlayer() override;
    void OnTick() override;
    void OnMediaStatus(QMediaPlayer::MediaStatus status) override;

private:
    bool m_bEnded = false;
};

}  // namespace qm
