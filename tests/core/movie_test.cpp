#include "core/movie.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using K = MovieEndAction::Kind;

TEST(MovieEnd, Actions)
{
    struct Case {
        const char* target;
        int closeAfter, waitAfter;
        K kind;
        int waitMs;
    } cases[] = {
        {"Exit", 1, 2, K::Exit, 2000},
        {"exit", 0, 0, K::Open, 0},          // other case: a page name
        {"GoBack", 0, -3, K::Open, 0},        // negative: no wait
        {"GotoInternet", 0, 0, K::Open, 0},  // no meaning for movies
        {"", 1, 0, K::Hide, 0},
        {"", 0, 1, K::Nothing, 1000},
        {"", 0, 2147483, K::Nothing, 2147483000},
        {"", 0, 2147484, K::Nothing, 2147483647},
    };
    for (const Case& c : cases) {
        MovieSettings m;
        m.target = c.target;
        m.closeAfter = c.closeAfter;
        m.waitAfter = c.waitAfter;
        MovieEndAction a = DecideMovieEnd(m);
        EXPECT_EQ(a.kind, c.kind) << c.target;
        EXPECT_EQ(a.waitAfterMs, c.waitMs) << c.waitAfter;
        if (c.kind == K::Open || c.kind == K::Exit) {
            EXPECT_EQ(a.target, c.target);
        }
    }
}

TEST(MovieState, OneTransitionFunction)
{
    using S = MovieState;
    using E = MovieEvent;
    struct Case {
        S from;
        E event;
        S to;
        const char* trace;
    } cases[] = {
        {S::Constructed, E::Wait, S::Waiting, nullptr},
        {S::Waiting, E::Start, S::Starting, nullptr},
        {S::Constructed, E::Start, S::Starting, nullptr},
        {S::Starting, E::Playing, S::Playing, "playing"},
        {S::Playing, E::Playing, S::Playing, nullptr},  // a resumed player is not news
        {S::Playing, E::Restart, S::Playing, "restarted"},
        {S::Playing, E::End, S::Ended, "ended"},
        {S::Ended, E::End, S::Ended, nullptr},          // the end is reported once
        {S::Ended, E::Playing, S::Ended, nullptr},      // a seek after the end does not undo it
        {S::Ended, E::Hide, S::Ended, "hidden"},
        {S::Playing, E::Hide, S::Playing, nullptr},
        {S::Starting, E::Fail, S::Failed, "failed"},
        {S::Ended, E::Fail, S::Failed, "failed"},
        {S::Failed, E::Fail, S::Failed, nullptr},       // failed once
        {S::Failed, E::Playing, S::Failed, nullptr},    // and never comes back
        {S::Failed, E::End, S::Failed, nullptr},
        {S::Failed, E::Hide, S::Failed, "hidden"},      // the end handling of a movie that could not start
    };
    for (const Case& c : cases) {
        const MovieStep step = StepMovie(c.from, c.event);
        SCOPED_TRACE(int(c.from) * 10 + int(c.event));
        EXPECT_EQ(step.next, c.to);
        EXPECT_STREQ(step.trace ? step.trace : "", c.trace ? c.trace : "");
    }
}

TEST(MovieWait, OneRuleForBothWaits)
{
    for (auto [seconds, ms] : {std::pair{0, 0}, {-5, 0}, {1, 1000}, {2147483, 2147483000}, {2147484, 2147483647},
                               {2147483647, 2147483647}})
        EXPECT_EQ(MovieWaitMs(seconds), ms) << seconds;
}

}  // namespace
}  // namespace qm
