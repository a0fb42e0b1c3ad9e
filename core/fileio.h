// Whole-file reading for disc files: one read per file, a reason on failure.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace qm {

// Why a file could not be read, in the categories the player reports.
enum class FileError {
    None,
    NotFound,          // no such file, or a folder on the way is missing
    InvalidPath,       // the name cannot be a path here (too long, bad bytes)
    AccessDenied,      // no permission, or it is a folder
    SharingViolation,  // busy
    TooLarge,          // larger than the caller accepts
    Other,             // any other read failure
};

// Opens a disc file to read, refusing at once anything that is not a
// regular file (a FIFO, a device, a socket, a folder). The caller owns `fd`.
FileError OpenDiscFile(const std::filesystem::path& path, int& fd);

// Reads the whole file into `out`. Files larger than `maxBytes` are refused
// before anything is allocated.
FileError ReadWholeFile(const std::filesystem::path& path, std::string& out,
                        std::size_t maxBytes = std::size_t(64) << 20);

}  // namespace qm
