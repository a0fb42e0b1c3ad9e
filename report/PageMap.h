// The map of a disc's pages: Graphviz's drawing of pages and links.
#pragma once

#include <string>

#include "core/check.h"

namespace qm {

// The DOT text of the map: one node per page, a link to `anchor(i)` on
// each, one edge per distinct link.
std::string PageMapDot(const CheckResult& result);

// The map drawn as an SVG element (no XML prologue), ready to go inside an
// HTML page; empty with `error` set when Graphviz cannot draw it.
std::string PageMapSvg(const CheckResult& result, std::string& error);

// The HTML anchor of the page at `index` of the result's pages.
std::string PageAnchor(std::size_t index);

}  // namespace qm
