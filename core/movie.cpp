#include "core/movie.h"

#include <algorithm>
#include <climits>

namespace qm {

MovieStep StepMovie(MovieState now, MovieEvent event)
{
    using S = MovieState;
    using E = MovieEvent;
    if (now == S::Failed)  // shows nothing from now on; its end handling may still hide its window
        return {now, event == E::Hide ? "hidden" : nullptr};
    switch (event) {
    case E::Wait:
        return now == S::Constructed ? MovieStep{S::Waiting, nullptr} : MovieStep{now, nullptr};
    case E::Start:
        return now == S::Constructed || now == S::Waiting ? MovieStep{S::Starting, nullptr} : MovieStep{now, nullptr};
    case E::Playing:
        return now == S::Starting ? MovieStep{S::Playing, "playing"} : MovieStep{now, nullptr};
    case E::Restart:
        return now == S::Playing || now == S::Starting ? MovieStep{S::Playing, "restarted"} : MovieStep{now, nullptr};
    case E::End:
        return now == S::Playing || now == S::Starting ? MovieStep{S::Ended, "ended"} : MovieStep{now, nullptr};
    case E::Fail:
        return {S::Failed, "failed"};
    case E::Hide:
        return now == S::Ended ? MovieStep{S::Ended, "hidden"} : MovieStep{now, nullptr};
    }
    return {now, nullptr};
}

int MovieWaitMs(int seconds)
{
    if (seconds <= 0)
        return 0;
    return int(std::min<long long>(seconds * 1000LL, INT_MAX));
}

MovieEndAction DecideMovieEnd(const MovieSettings& m)
{
    MovieEndAction a;
    a.waitAfterMs = MovieWaitMs(m.waitAfter);
    if (!m.target.empty()) {
        a.kind = m.target == names::kExit ? MovieEndAction::Kind::Exit : MovieEndAction::Kind::Open;
        a.target = m.target;
    } else {
        a.kind = m.closeAfter != 0 ? MovieEndAction::Kind::Hide : MovieEndAction::Kind::Nothing;
    }
    return a;
}

}  // namespace qm
