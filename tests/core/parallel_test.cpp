#include "core/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace qm {
namespace {

// Every part runs once, the first on the caller's thread, and the call
// returns only when all have run; a job started inside a part runs there.
TEST(RunInParallel, EachPartOnceTheFirstHere)
{
    for (int parts : {0, 1, 2, 3, 7, 64}) {
        SCOPED_TRACE(parts);
        std::vector<std::atomic<int>> runs(std::size_t(std::max(parts, 1)));
        std::mutex m;
        std::set<std::thread::id> threads;
        std::thread::id first;
        RunInParallel(parts, [&](int i) {
            ++runs[std::size_t(i)];
            const std::lock_guard lock(m);
            threads.insert(std::this_thread::get_id());
            if (i == 0)
                first = std::this_thread::get_id();
            // A job of its own inside a part: done on the spot.
            int inner = 0;
            RunInParallel(3, [&](int) { ++inner; });
            EXPECT_EQ(inner, 3);
        });
        for (int i = 0; i < parts; ++i)
            EXPECT_EQ(runs[std::size_t(i)], 1) << i;
        if (parts > 0)
            EXPECT_EQ(first, std::this_thread::get_id());
        EXPECT_LE(int(threads.size()), std::max(1, std::min(parts, ParallelParts())));
    }
    EXPECT_GE(ParallelParts(), 1);
}

// Jobs from several threads at once are done one after the other.
TEST(RunInParallel, JobsFromSeveralThreads)
{
    std::atomic<int> total = 0;
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            for (int j = 0; j < 50; ++j)
                RunInParallel(5, [&](int) { ++total; });
        });
    for (std::thread& c : callers)
        c.join();
    EXPECT_EQ(total, 4 * 50 * 5);
}

}  // namespace
}  // namespace qm
