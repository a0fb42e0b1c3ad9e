// Folder listings with the entry types the file system already knows, for
// name lookups that must not stat every entry.
#pragma once

#include <filesystem>
#include <optional>

#include "core/folderlisting.h"

namespace qm {

// When `dir` last changed; nullopt when it is no folder that can be read.
std::optional<FolderStamp> StampFolder(const std::filesystem::path& dir);

// The entries of `dir`. Types the file system does not give are asked of it
// per entry, links not followed.
std::optional<FolderListing> ListFolder(const std::filesystem::path& dir);

}  // namespace qm
