// What the player makes of a page, as one JSON object: for disc authors
// checking their pages, and for tests and tools.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/disc.h"
#include "core/fileerror.h"

namespace qm {

// The user-facing text for a page that could not be opened.
std::string OpenFailureMessage(FileError error, const std::filesystem::path& path);

struct InspectResult {
    bool ok = false;
    std::string json;   // when ok
    std::string error;  // when not
};

InspectResult InspectPage(const Disc& disc, std::string_view pageName);

}  // namespace qm
