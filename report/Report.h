// A static HTML catalogue of a disc: a summary, the problems the check
// found, a card with a picture of every page, one section per page, and a
// map of the pages and their links.
#pragma once

#include <filesystem>
#include <string>

#include "core/check.h"
#include "core/disc.h"

namespace qm {

// Writes DIR/index.html and the pictures beside it (DIR/pages, DIR/thumbs).
// Needs a QApplication (any platform; offscreen will do). False, with the
// reason, when DIR cannot be written.
bool WriteReport(const CheckResult& result, const Disc& disc, const std::filesystem::path& dir, std::string& error);

}  // namespace qm
