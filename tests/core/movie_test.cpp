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

}  // namespace
}  // namespace qm
