// What the end of a movie leads to.
#pragma once

#include <string>

#include "core/page.h"

namespace qm {

// The states a movie element goes through; the trace names the changes.
enum class MovieState {
    Constructed,  // settings held, no window
    Waiting,      // the WaitBefore wait
    Playing,      // the player runs
    Ended,        // at every tick: the end handling
    NoPlayer,     // the file could not be played: shows nothing, never ends
};

struct MovieEndAction {
    enum class Kind {
        Exit,     // end the program
        Open,     // hand the target to the page-opening operation
        Hide,     // no target, CloseAfter: hide the window
        Nothing,  // no target, no CloseAfter: the last picture stays
    };
    Kind kind = Kind::Nothing;
    std::string target;
    int waitAfterMs = 0;  // slept before acting; 0 for none
};

// "Exit" is compared exactly; every other target, "GotoInternet" and
// "GotoSetup" included, is a page name for a movie.
MovieEndAction DecideMovieEnd(const MovieSettings& movie);

}  // namespace qm
