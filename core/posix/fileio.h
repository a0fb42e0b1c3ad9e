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
    Other,             // any other read failure
};

// "missing" for NotFound, "unreadable" for every other failure (and "" for
// None): the words a trace gives as the reason of a problem.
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

// A whole file read in bands at the same time, on threads of their own:
// copying a large picture out of the system's cache is most of reading it.
// Start opens the file and sizes `out` (an image's file, or a small one, is
// read whole there and then); each band may then be read on any thread;
// Finish closes the file, keeps what was read, and says how it went, as
// ReadWholeFile would have.
class BandedRead {
public:
    BandedRead() = default;
    BandedRead(const BandedRead&) = delete;
    BandedRead& operator=(const BandedRead&) = delete;
    ~BandedRead();

    void Start(const std::filesystem::path& path, std::vector<std::uint8_t>& out, int bands,
               std::size_t maxBytes = std::size_t(64) << 20);
    // The bands left to read, 0 ... Bands() - 1.
    int Bands() const { return m_pending; }
    void ReadBand(int band);
    FileError Finish();

private:
    std::size_t BandStart(int band) const;

    std::vector<std::uint8_t>* m_out = nullptr;
    int m_fd = -1;
    FileError m_error = FileError::None;
    std::vector<std::int64_t> m_got;  // bytes each band read; -1: failed
    std::vector<int> m_errno;         // why, for a band that failed
    int m_pending = 0;
};

}  // namespace qm
