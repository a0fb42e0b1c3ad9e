// A static HTML catalogue of a disc: a summary, the problems the check
// found, a card with a picture of every page, one section per page, and a
// map of the pages and their links.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/check.h"
#include "core/disc.h"

namespace qm {

// Writes DIR/index.html and the pictures beside it (DIR/pages, DIR/thumbs).
// Needs a QApplication (any platform; offscreen will do). False, with the
// reason, when DIR cannot be written.
// Each page the catalogue shows links to its place in a site published of
// the same disc (--export-web) in a folder beside DIR, when there is one.
bool WriteReport(const CheckResult& result, const Disc& disc, const std::filesystem::path& dir, std::string& error);

// What a catalogue and a published site know a disc by: a digest of its
// title, first page and the published pages' names and files.
std::string DiscIdentity(const CheckResult& result, const Disc& disc);

// Whether a page is in a published site: those that can be reached and read.
inline bool Published(const CheckedPage& page) { return page.reachable && page.readable; }

// The part of an address that stands for `text` in a path or a fragment:
// all but letters, digits and -_.!~*'() percent-encoded, as a browser's
// encodeURIComponent does.
std::string AddressComponent(std::string_view text);

}  // namespace qm
