// Opening and whole-file reading for disc files: never blocks, a reason on
// failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qm {

// Why a file could not be read, in the categories the player reports.
enum class FileError {
    None,
    NotFound,          // no such file, or a folder on the way is missing
    InvalidPath,       // the name cannot be a path here (too long, bad bytes)
    AccessDenied,      // no permission, or it is a folder
    SharingViolation,  // busy
    TooLarge,          // larger than the caller accepts
    NotRegularFile,    // a FIFO, device or socket: never read from a disc
    Truncated,         // its data lies past the end of a disc image cut short
    Other,             // any other read failure
};

// "missing" for NotFound, "truncated" for Truncated, "unreadable" for every
// other failure (and "" for None): the words a trace gives as the reason of
// a problem.
const char* FileErrorReason(FileError error);

// Opens a disc file for reading. Nothing but a regular file is accepted,
// and the open itself never waits (a FIFO planted on a disc would otherwise
// hang the player until someone writes to it): a folder gives AccessDenied,
// a FIFO, device or socket NotRegularFile. On success `fd` is a blocking,
// close-on-exec descriptor the caller closes; on failure it is -1.
FileError OpenDiscFile(const std::filesystem::path& path, int& fd);

// Reads up to `n` bytes at `offset` of a descriptor OpenDiscFile gave: the
// count read (short only at the end of the file), or -1 when the read failed.
std::int64_t ReadDiscFileAt(int fd, std::uint64_t offset, void* out, std::size_t n);
// The size of an open disc file; nullopt when it cannot be asked.
std::optional<std::uint64_t> DiscFileSizeOf(int fd);
// Closes a descriptor OpenDiscFile gave.
void CloseDiscFile(int fd);

// A descriptor of an anonymous memory file holding `bytes`, at its start:
// a file of an image handed to libraries that read descriptors.
FileError MemoryFile(const std::string& bytes, int& fd);

// The size of a regular disc file (inside an attached image too); nullopt
// when it is missing or no regular file.
std::optional<std::uint64_t> DiscFileSize(const std::filesystem::path& path);

// Reads the whole file into `out`. Files larger than `maxBytes` are refused
// before anything is allocated.
FileError ReadWholeFile(const std::filesystem::path& path, std::string& out,
                        std::size_t maxBytes = std::size_t(64) << 20);
// The same into bytes; the buffer's memory is reused when it is large enough.
FileError ReadWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out,
                        std::size_t maxBytes = std::size_t(64) << 20);

}  // namespace qm
