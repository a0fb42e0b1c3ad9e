// Disc images read in place: an ISO 9660 image (Joliet and Rock Ridge names,
// or plain level-1 names without their ";1" versions), a raw dump of its
// sectors, a Nero image (nrg.h), or a CUE sheet or cdrdao table of contents
// with its data file (sheets.h), read by our own reader of the volume's
// records (core/posix/iso9660). Nothing is mounted or
// extracted: the image answers listings and reads of its own names, and the
// disc's files (core/discfiles) put it where the image file's path stands.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/posix/fileio.h"
#include "core/posix/folder.h"
#include "core/posix/iso9660.h"
#include "core/posix/track.h"

namespace qm {

class DiscImage {
public:
    // Opens `file`: a .cue or .toc sheet with the data file it names, or
    // an image known by its content (a Nero footer, or a volume descriptor
    // in 2048-byte sectors or in raw ones) whatever its name; nullptr with a
    // message for people when it cannot be read as a disc.
    static std::shared_ptr<DiscImage> Open(const std::filesystem::path& file, std::string& error);
    // An image held in memory, its sectors framed as `framing` says (an ISO
    // image's are kCookedFraming); `name` is the image's name in messages.
    static std::shared_ptr<DiscImage> FromMemory(std::string bytes, SectorFraming framing, const std::string& name,
                                                 std::string& error);
    // A Nero image held in memory, its footer and all.
    static std::shared_ptr<DiscImage> NeroFromMemory(std::string bytes, const std::string& name, std::string& error);
    ~DiscImage();
    DiscImage(const DiscImage&) = delete;
    DiscImage& operator=(const DiscImage&) = delete;

    using Entry = IsoEntry;
    // `relative`: folders joined by '/', as the names the listings give; "" the top.
    std::optional<FolderListing> List(const std::string& relative) const;
    const Entry* Find(const std::string& relative) const;
    // The whole file into `out` (entry.size bytes); Truncated for a file
    // whose data lies past the end of an image cut short.
    FileError Read(const Entry& entry, char* out) const;
    // Up to `n` bytes at `offset`: the count (short only at the file's end), -1 when the read failed.
    std::int64_t ReadAt(const Entry& entry, std::uint64_t offset, char* out, std::size_t n) const;
    // The volume identifier of its primary volume descriptor, trailing
    // blanks dropped; empty when it has none.
    const std::string& VolumeId() const;
    // The files a CUE sheet or table of contents names, whose sectors the
    // image reads; empty for an image that is one file.
    const std::vector<std::filesystem::path>& DataFiles() const;
    // How much of the volume the image holds: the sectors its volume
    // descriptor gives, and how many of them from the first on the image
    // file really holds. An image cut short (a download or copy that
    // stopped) holds fewer, and its files and folders past the end are
    // marked pastEnd; what lies before the end reads as ever.
    std::uint64_t VolumeSectors() const;
    std::uint64_t SectorsHeld() const;
    bool Truncated() const;

    struct Impl;

private:
    DiscImage() = default;
    static std::shared_ptr<DiscImage> FromTrack(std::unique_ptr<Impl> impl, const DataTrack& track,
                                                const std::string& name, std::string& error);
    std::unique_ptr<Impl> m;
};

// A file of an image copied out so that it can be started: into
// `cacheDir/<key>/<name>`, the key made of the image's path and the file's
// name in it, for this user alone (folders 0700, the copies 0600, or 0700
// when the image's Rock Ridge mode lets its owner run them).
// With `folderBytes`, the rest of the file's folder on the image (its
// sub-folders too) is copied beside it, so that a program finds the files
// it reads from its own folder; a folder holding more than `folderBytes`
// leaves the file copied alone, with `folderCopied` false and `detail`
// saying why. Names are the image's own, none leading out of the copy.
// The cache folder must be this user's own real folder, not a link and
// writable by no one else. A copy already there with the same files, byte
// for byte, is reused; older copies are removed while the cache would exceed
// `maxBytes`. nullopt with the reason (NotFound when the image has no such
// file) otherwise. `relative`: the file's names in the image joined by '/';
// `imageFile`: the image's own path.
struct CopiedFile {
    std::optional<std::filesystem::path> path;
    FileError error = FileError::None;
    std::string detail;
    bool folderCopied = false;
};
CopiedFile CopyFromImage(const DiscImage& image, const std::filesystem::path& imageFile, const std::string& relative,
                         const std::filesystem::path& cacheDir, std::uint64_t maxBytes, std::uint64_t folderBytes = 0);

// Where this user's copies go: $XDG_CACHE_HOME/quillmark/from-images, or
// ~/.cache/quillmark/from-images.
std::filesystem::path ImageCacheFolder();

// Whether the file's bytes are a disc image's, whatever the file is called:
// a Nero footer at its end, or a volume descriptor at sector 16 in
// 2048-byte sectors or in raw ones (a BIN dump, mode 1 or mode 2).
bool LooksLikeDiscImage(const std::filesystem::path& file);

}  // namespace qm
