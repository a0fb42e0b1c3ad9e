// A whole disc file read in bands at the same time, on threads of their
// own: copying a large picture out of the system's cache is most of
// reading it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/discfiles.h"

namespace qm {

// Start opens the file and sizes `out` (a small file is read there and
// then); each band left may then be read on any thread; Finish keeps what
// was read and says how it went, as reading the file whole would have.
class BandedRead {
public:
    void Start(const DiscFiles& files, const std::filesystem::path& file, std::vector<std::uint8_t>& out, int bands,
               std::size_t maxBytes = std::size_t(64) << 20);
    // The bands left to read, 0 ... Bands() - 1.
    int Bands() const { return m_pending; }
    void ReadBand(int band);
    FileError Finish();

private:
    std::size_t BandStart(int band) const;

    std::vector<std::uint8_t>* m_out = nullptr;
    std::unique_ptr<ByteSource> m_source;
    FileError m_error = FileError::None;
    std::vector<std::int64_t> m_got;  // bytes each band read; -1: failed
    int m_pending = 0;
};

}  // namespace qm
