// A disc's files: list a folder, ask a file's size, read it whole or at any
// offset, copy a program out to start it. One implementation reads a
// folder of the file system, one a disc image (ISO 9660, BIN/CUE) in
// place; which one is chosen once, when the disc is opened, and handed to
// every reader with the disc.
//
// Paths are full paths as people see them: below the disc folder, or below
// the image file's own path (game.iso/Data/default.qmk). An image's files
// answer for the paths below its own and for nothing else: no file of the
// file system is read in its place. Several discs may be open at once, each
// with its own files.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/bytesource.h"
#include "core/fileerror.h"
#include "core/folderlisting.h"

namespace qm {

// How much of an image is there.
struct ImageHeld {
    std::uint64_t sectors = 0;  // its volume's, as its descriptor gives them
    std::uint64_t held = 0;     // of them, from the first on, in the image file
    // Rounded, but never 100 for an image short of even one sector.
    int Percent() const
    {
        const int p = sectors ? int((held * 200 + sectors) / (sectors * 2)) : 0;
        return held < sectors ? std::min(p, 99) : p;
    }
};

class DiscImage;

class DiscFiles {
public:
    virtual ~DiscFiles() = default;

    // When a folder last changed; nullopt when it is no folder.
    virtual std::optional<FolderStamp> Stamp(const std::filesystem::path& dir) const = 0;
    virtual std::optional<FolderListing> List(const std::filesystem::path& dir) const = 0;
    // The size of a regular file; nullopt when it is missing or none.
    virtual std::optional<std::uint64_t> Size(const std::filesystem::path& file) const = 0;
    // The whole file; files larger than `maxBytes` are refused before
    // anything is allocated.
    virtual FileError Read(const std::filesystem::path& file, std::string& out,
                           std::size_t maxBytes = std::size_t(64) << 20) const = 0;
    virtual FileError Read(const std::filesystem::path& file, std::vector<std::uint8_t>& out,
                           std::size_t maxBytes = std::size_t(64) << 20) const = 0;
    // The file read at any offset.
    virtual std::unique_ptr<ByteSource> Open(const std::filesystem::path& file, FileError& error) const = 0;
    // A descriptor for libraries that read one (an image's file as a memory
    // file of its bytes), blocking and close-on-exec; the caller closes it.
    virtual FileError OpenDescriptor(const std::filesystem::path& file, int& fd) const = 0;

    // A program of the disc as it can be started: the file itself in a
    // folder; for an image, this user's copy of it (and of its folder, up
    // to `folderBytes`) in `cacheDir`, at most `maxBytes` in all.
    struct Startable {
        std::optional<std::filesystem::path> path;
        FileError error = FileError::None;
        std::string detail;         // why it could not be copied, or why its folder was not
        bool folderCopied = false;  // an image's program came with its folder
    };
    virtual Startable ForStarting(const std::filesystem::path& file, const std::filesystem::path& cacheDir,
                                  std::uint64_t maxBytes, std::uint64_t folderBytes) const = 0;

    // Whether the files are an image's (nothing of it is on the file system).
    virtual bool IsImage() const = 0;
    // An image's volume label; empty for a folder or an image without one.
    virtual std::string VolumeId() const = 0;
    // The files on the file system that an image's sheet names as holding
    // its sectors (a BIN beside its CUE sheet); empty otherwise.
    virtual std::vector<std::filesystem::path> DataFiles() const { return {}; }

    // Where the files are those of an image cut short: how much of it is
    // there, and whether a file or folder lies past its end (a file's data,
    // or a folder's names, are not all there).
    virtual std::optional<ImageHeld> CutShort() const { return std::nullopt; }
    virtual bool PastEnd(const std::filesystem::path&) const { return false; }
};

// The file system's files (a disc folder, a mounted disc).
std::shared_ptr<const DiscFiles> FolderFiles();
// The files of `image`, whose own path is `file`.
std::shared_ptr<const DiscFiles> ImageFiles(const std::filesystem::path& file, std::shared_ptr<const DiscImage> image);

// Where this user's copies of programs started from images go (the
// `cacheDir` of ForStarting): $XDG_CACHE_HOME/quillmark/from-images, or
// ~/.cache/quillmark/from-images.
std::filesystem::path ProgramCopyFolder();

}  // namespace qm
