// The small chooser shown when several mounted discs could be played.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "core/trace.h"

namespace qm {

// The list (control 1000) with the first disc picked, OK (1) and Cancel (2),
// so that a script answers it as it answers the player's dialogs. nullopt
// when the person cancels.
std::optional<std::filesystem::path> ChooseDisc(const std::vector<std::filesystem::path>& discs, Trace& trace);

}  // namespace qm
