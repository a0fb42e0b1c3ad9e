// The player's own files of a published site (the page, its style and
// script), built into the program.
#pragma once

#include <span>
#include <string_view>

namespace qm {

struct SiteAsset {
    std::string_view name;   // the file's name in the site's folder
    std::string_view bytes;
};

std::span<const SiteAsset> SiteAssets();

}  // namespace qm
