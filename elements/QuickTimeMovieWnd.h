// A page's QuickTime movie: scaled to fit the element, over a slim movie
// controller (play/pause and a position bar); looping by the player.
// Without a QuickTime player here, the disc's installer is started and the
// program quits.
#pragma once

#include "elements/MovieWnd.h"

namespace qm {

class CQuickTimeMovieWnd : public CMovieWnd {
public:
    CQuickTimeMovieWnd(const MovieSettings& settings, const std::filesystem::path& pageFolder,
                       const ElementContext& context);

    const char* KindName() const override { return "quicktime"; }

    static constexpr int kControllerHeight = 16;

protected:
    void StartPlayer() override;
    bool OnTick() override;
    void OnFailed() override;
};

}  // namespace qm
