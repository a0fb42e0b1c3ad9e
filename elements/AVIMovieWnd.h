// A page's AVI movie: played at its own size in the element's corner,
// clipped by the element, without controls or error boxes.
#pragma once

#include "elements/MovieWnd.h"

namespace qm {

class CAVIMovieWnd : public CMovieWnd {
public:
    CAVIMovieWnd(const MovieSettings& settings, const std::filesystem::path& pageFolder,
                 const ElementContext& context);

    const char* KindName() const override { return "avi"; }

protected:
    void StartPlayer() override;
    bool OnTick() override;
    void OnEndOfMedia() override;
};

}  // namespace qm
