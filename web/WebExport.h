// A disc published as a static website: every page the player can reach,
// the files they name resolved here once, and a player in JavaScript that
// plays them in a browser.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/check.h"
#include "core/disc.h"

namespace qm {

struct WebExportOptions {
    // Called now and then with the files written so far and those to write.
    std::function<void(std::size_t done, std::size_t total)> progress;
};

struct WebExportResult {
    bool written = false;
    std::string error;          // why nothing (or not everything) could be written
    std::size_t files = 0;      // files written
    std::uint64_t bytes = 0;    // their size
};

// Writes the site into `dir`, which is created or must be empty; nothing is
// written outside it and nothing is overwritten. Needs a QGuiApplication for
// the pictures' encoding (the offscreen platform will do).
WebExportResult WriteWebSite(const CheckResult& result, const Disc& disc, const std::filesystem::path& dir,
                             const WebExportOptions& options = {});

}  // namespace qm
