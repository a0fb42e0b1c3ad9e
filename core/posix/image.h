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
        bool executable = false;  // Rock Ridge says its owner may run it
    };
    // `relative`: folders joined by '/', as the names the listings give; "" the top.
    std::optional<FolderListing> List(const std::string& relative) const;
    const Entry* Find(const std::string& relative) const;
    FileError Read(const Entry& entry, char* out) const;
    // The volume identifier of its primary volume descriptor, trailing
    // blanks dropped; empty when it has none.
    const std::string& VolumeId() const;

    struct Impl;

private:
    DiscImage() = default;
    static std::shared_ptr<DiscImage> OpenWith(const std::filesystem::path& file, const std::filesystem::path& data,
                                               bool cue, unsigned char mask, std::uint64_t blocks,
                                               std::string& error);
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

// A file of an attached image copied out so that it can be started: into
// `cacheDir/<key>/<name>`, the key made of the image's path and the file's
// name in it, for this user alone (folders 0700, the copies 0600, or 0700
// when the image's Rock Ridge mode lets its owner run them).
// With `folderBytes`, the rest of the file's folder on the image (its
// sub-folders too) is copied beside it, so that a program finds the files
// it reads from its own folder; a folder holding more than `folderBytes`
// leaves the file copied alone, with `folderCopied` false and `detail`
// saying why. Names are the image's own, none leading out of the copy.
// The cache folder must be this user's own real folder, not a link and
// writable by no one else. A copy already there with the same files is
// reused; older copies are removed while the cache would exceed
// `maxBytes`. nullopt with the reason (NotFound when the image has no such
// file) otherwise.
struct CopiedFile {
    std::optional<std::filesystem::path> path;
    FileError error = FileError::None;
    std::string detail;
    bool folderCopied = false;
};
CopiedFile CopyFromImage(const std::filesystem::path& path, const std::filesystem::path& cacheDir,
                         std::uint64_t maxBytes, std::uint64_t folderBytes = 0);

// Where this user's copies go: $XDG_CACHE_HOME/quillmark/from-images, or
// ~/.cache/quillmark/from-images.
std::filesystem::path ImageCacheFolder();

// The CUE sheet's data file: the first FILE line, relative to the sheet's
// folder. A message when there is none or the track is not raw mode-1 or
// 2048-byte data.
std::optional<std::filesystem::path> CueDataFile(const std::filesystem::path& cue, const std::string& text,
                                                 std::string& error);

}  // namespace qm
