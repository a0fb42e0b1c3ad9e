// Disc images read in place: an ISO 9660 image (Joliet and Rock Ridge names,
// or plain level-1 names without their ";1" versions) or a CUE sheet's raw
// BIN file, through libcdio's ISO 9660 library. Nothing is mounted or
// extracted: an attached image answers the folder listings and file reads
// for paths below the image file's own path, as if it were a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/posix/fileio.h"
#include "core/posix/folder.h"

namespace qm {

class DiscImage {
public:
    // Opens `file` (.iso, or a .cue naming its BIN); nullptr with a message
    // for people when it cannot be read as a disc.
    static std::shared_ptr<DiscImage> Open(const std::filesystem::path& file, std::string& error);
    ~DiscImage();
    DiscImage(const DiscImage&) = delete;
    DiscImage& operator=(const DiscImage&) = delete;

    struct Entry {
        bool folder = false;
        std::uint32_t lsn = 0;
        std::uint32_t size = 0;
    };
    // `relative`: folders joined by '/', as the names the listings give; "" the top.
    std::optional<FolderListing> List(const std::string& relative) const;
    const Entry* Find(const std::string& relative) const;
    FileError Read(const Entry& entry, char* out) const;

    struct Impl;

private:
    DiscImage() = default;
    std::unique_ptr<Impl> m;
};

// Paths below `file` are answered from `image` by ListFolder, StampFolder,
// ReadWholeFile and OpenDiscFile from now on (for the rest of the process).
void AttachImage(const std::filesystem::path& file, std::shared_ptr<DiscImage> image);

// The attached image `path` lies in and the path relative to it; nullopt
// for a path outside every attached image.
struct ImagePath {
    std::shared_ptr<DiscImage> image;
    std::string relative;
};
std::optional<ImagePath> InAttachedImage(const std::filesystem::path& path);

// The CUE sheet's data file: the first FILE line, relative to the sheet's
// folder. A message when there is none or the track is not raw mode-1 or
// 2048-byte data.
std::optional<std::filesystem::path> CueDataFile(const std::filesystem::path& cue, const std::string& text,
                                                 std::string& error);

}  // namespace qm
