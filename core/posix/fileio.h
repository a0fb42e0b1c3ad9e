// Opening and whole-file reading of the file system's files (a disc
// folder's, or the user's own): never blocks, a reason on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/fileerror.h"

namespace qm {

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

// The size of a regular file; nullopt when it is missing or no regular file.
std::optional<std::uint64_t> DiscFileSize(const std::filesystem::path& path);

// Reads the whole file into `out`. Files larger than `maxBytes` are refused
// before anything is allocated.
FileError ReadWholeFile(const std::filesystem::path& path, std::string& out,
                        std::size_t maxBytes = std::size_t(64) << 20);
// The same into bytes; the buffer's memory is reused when it is large enough.
FileError ReadWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out,
                        std::size_t maxBytes = std::size_t(64) << 20);

}  // namespace qm
