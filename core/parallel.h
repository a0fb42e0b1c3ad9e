// Work shared out over the machine's cores: a few threads, started on first
// use and kept for the rest of the run, take parts of one job while the
// caller does a part itself.
#pragma once

#include <functional>

namespace qm {

// How many parts a job is worth cutting into here: the threads there are
// for it, plus the caller (1 on a single core).
int ParallelParts();

// Runs part(0) ... part(parts - 1), part 0 on the calling thread and the
// others at the same time on the pool's threads, and returns when all have
// run. The parts must not touch the same memory.
void RunInParallel(int parts, const std::function<void(int)>& part);

}  // namespace qm
