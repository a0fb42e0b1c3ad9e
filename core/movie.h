// A movie element's life: one state machine, and what its end leads to.
#pragma once

#include <string>

#include "core/page.h"

namespace qm {

enum class MovieState {
    Constructed,  // settings held, no window
    Waiting,      // the WaitBefore wait
    Starting,     // the window shows; the player is being set up
    Playing,      // the player runs
    Ended,        // at every tick of a movie that does not loop: the end handling
    Failed,       // the file could not be played: shows nothing from now on (a QuickTime
                  // movie's end handling runs once, and may hide its window)
};

enum class MovieEvent {
    Wait,     // the WaitBefore wait begins
    Start,    // the player is set up
    Playing,  // the player reports that it plays
    Restart,  // a looping AVI reached its end and starts again
    End,      // the end of a movie that does not loop
    Fail,     // the player cannot play the file
    Hide,     // the end handling hid the window
};

struct MovieStep {
    MovieState next;
    const char* trace;  // the trace's name of the change; null when nothing to report
};

// The one transition function. Events that do not apply to a state leave it
// as it is and report nothing.
MovieStep StepMovie(MovieState now, MovieEvent event);

struct MovieEndAction {
    enum class Kind {
        Exit,     // end the program
        Open,     // hand the target to the page-opening operation
        Hide,     // no target, CloseAfter: hide the window
        Nothing,  // no target, no CloseAfter: the last picture stays
    };
    Kind kind = Kind::Nothing;
    std::string target;
    int waitAfterMs = 0;  // waited before acting; 0 for none
};

// "Exit" is compared exactly; every other target, "GotoInternet" and
// "GotoSetup" included, is a page name for a movie.
MovieEndAction DecideMovieEnd(const MovieSettings& movie);

// The one rule for both waits: whole seconds, nothing for zero or less, at
// most what a timer can hold (about 24.8 days).
int MovieWaitMs(int seconds);

}  // namespace qm
