// The folders of an ISO 9660 volume read from its sectors: Rock Ridge names
// and modes where the volume has them, else Joliet's names, else the plain
// names without their ";1" versions. Every length and extent in the records
// is checked against the sector and the image before it is used: a hostile
// image gives a reason, never a read outside what was read.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/posix/folder.h"

namespace qm {

constexpr std::uint32_t kIsoBlock = 2048;

struct IsoEntry {
    bool folder = false;
    std::uint32_t lsn = 0;
    std::uint32_t size = 0;
    bool executable = false;  // Rock Ridge says its owner may run it
    bool pastEnd = false;     // its data lies (partly) past the end of the image
};

struct IsoTree {
    // Paths: names joined by '/', as the listings give them; "" the top.
    std::map<std::string, IsoEntry> entries;
    std::map<std::string, std::vector<FolderEntry>> folders;
    bool rockRidge = false;
    bool joliet = false;
    std::uint64_t volumeBlocks = 0;  // the size the volume descriptor gives
    std::string volumeId;            // the primary volume descriptor's, trailing blanks dropped
};

// Reads one 2048-byte sector; false when it is not in the image or cannot
// be read.
using SectorReader = std::function<bool(std::uint32_t lsn, char* out)>;

// Reads the volume whose image holds `blocks` whole sectors. False with a
// reason for people when it is no ISO 9660 volume (`notIso` set) or its
// folders cannot be read. Files and folders whose data lies past `blocks`
// (a truncated image) are kept, marked pastEnd: such a folder lists the
// names the image holds of it, perhaps none. Only a top folder past the
// end is a reason to fail.
bool ReadIsoTree(const SectorReader& read, std::uint64_t blocks, IsoTree& out, std::string& error,
                 bool* notIso = nullptr);

}  // namespace qm
