// Folder listings with the entry types the file system already knows, for
// name lookups that must not stat every entry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qm {

enum class EntryType : std::uint8_t { File, Folder, Link, Other };

struct FolderEntry {
    std::string name;
    EntryType type;
};

// When a folder last changed (its modification time in nanoseconds, with
// the inode and device, so a folder replaced by another one differs too);
// nullopt when `dir` is no folder that can be read.
struct FolderStamp {
    std::int64_t mtimeNs = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    bool operator==(const FolderStamp&) const = default;
};
std::optional<FolderStamp> StampFolder(const std::filesystem::path& dir);

// The entries of `dir` but "." and "..", with the stamp taken before
// reading (a change while listing shows as a new stamp next time). Types the
// file system does not give are asked of it per entry, links not followed.
struct FolderListing {
    FolderStamp stamp;
    std::vector<FolderEntry> entries;
};
std::optional<FolderListing> ListFolder(const std::filesystem::path& dir);

}  // namespace qm
