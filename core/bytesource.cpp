#include "core/bytesource.h"

namespace qm {
namespace {

// A descriptor of the file (of a memory copy, for a file of an image).
class FdSource : public ByteSource {
public:
    FdSource(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}
    ~FdSource() override { CloseDiscFile(m_fd); }
    FdSource(const FdSource&) = delete;
    FdSource& operator=(const FdSource&) = delete;

    std::uint64_t Size() const override { return m_size; }
    std::int64_t ReadAt(std::uint64_t offset, void* out, std::size_t n) override
    {
        return ReadDiscFileAt(m_fd, offset, out, n);
    }

private:
    int m_fd;
    std::uint64_t m_size;
};

}  // namespace

std::unique_ptr<ByteSource> OpenDiscSource(const std::filesystem::path& path, FileError& error)
{
    int fd = -1;
    error = OpenDiscFile(path, fd);
    if (error != FileError::None)
        return nullptr;
    const std::optional<std::uint64_t> size = DiscFileSizeOf(fd);
    if (!size) {
        CloseDiscFile(fd);
        error = FileError::Other;
        return nullptr;
    }
    return std::make_unique<FdSource>(fd, *size);
}

}  // namespace qm
