// A page's AVI movie: played at its own size in the element's corner,
// clipped by the element, without controls or error boxes.
#pragma once

#include <memory>

#include "media/MovieWnd.h"

class QAudioOutput;
class QMediaPlayer;

namespace qm {

class CAVIMovieWnd : public CMovieWnd {
public:
    CAVIMovieWnd(const MovieSettings& settings, const std::filesystem::path& pageFolder,
                 const ElementContext& context);
    ~CAVIMovieWnd() override;

protected:
    void StartPlayer() override;
    void OnTick() override;

private:
    void OnStopped();
    void Fail();

    std::unique_ptr<QMediaPlayer> m_player;
    std::unique_ptr<QAudioOutput> m_audio;
    class VideoSurface* m_video = nullptr;  // child of the element's window
    bool m_bEnded = false;
};

}  // namespace qm
