// What a disc's folder holds, with the entry types the listing already
// knows, for name lookups that must not ask about every entry; and when the
// folder last changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm {

enum class EntryType : std::uint8_t { File, Folder, Link, Other };

struct FolderEntry {
    std::string name;
    EntryType type;
};

// When a folder last changed (its modification time in nanoseconds, with
// the inode and device, so a folder replaced by another one differs too).
struct FolderStamp {
    std::int64_t mtimeNs = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    bool operator==(const FolderStamp&) const = default;
};

// The entries of a folder but "." and "..", with the stamp taken before
// reading (a change while listing shows as a new stamp next time).
struct FolderListing {
    FolderStamp stamp;
    std::vector<FolderEntry> entries;
};

}  // namespace qm
