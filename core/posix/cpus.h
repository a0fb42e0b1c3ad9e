// How many processors this process may run on.
#pragma once

namespace qm {

// The processors the process is allowed (its affinity), which may be fewer
// than the machine has; at least 1.
int UsableProcessors();

}  // namespace qm
