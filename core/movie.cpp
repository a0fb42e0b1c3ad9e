#include "core/movie.h"

#include <algorithm>
#include <climits>

namespace qm {

MovieEndAction DecideMovieEnd(const MovieSettings& m)
{
    MovieEndAction a;
    a.waitAfterMs = m.waitAfter > 0 ? int(std::min<long long>(m.waitAfter * 1000LL, INT_MAX)) : 0;
    if (!m.target.empty()) {
        a.kind = m.target == names::kExit ? MovieEndAction::Kind::Exit : MovieEndAction::Kind::Open;
        a.target = m.target;
    } else {
        a.kind = m.closeAfter != 0 ? MovieEndAction::Kind::Hide : MovieEndAction::Kind::Nothing;
    }
    return a;
}

}  // namespace qm
