// A page's QuickTime movie: scaled to fit the element, over a slim movie
// controller (play/pause and a position bar); looping by the player.
// Without a QuickTime player here, the disc's installer is started and the
// program quits.
#pragma once

#include <memory>

#include "media/MovieWnd.h"

class QAudioOutput;
class QMediaPlayer;

namespace qm {

class CQuickTimeMovieWnd : public CMovieWnd {
public:
    CQuickTimeMovieWnd(const MovieSettings& settings, const std::filesystem::path& pageFolder,
                       const ElementContext& context);

    static constexpr int kControllerHeight = 16;

protected:
    void StartPlayer() override;
    void OnTick() override;

    void Fail() override;

private:
    bool m_bReady = false;
    bool m_ended = false;
};

}  // namespace qm
