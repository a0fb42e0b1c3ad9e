#include "core/discfiles.h"

#include "core/posix/fileio.h"
#include "core/posix/folder.h"
#include "core/posix/image.h"

namespace qm {

namespace fs = std::filesystem;

namespace {

// A file of the file system read at any offset through its descriptor.
class FdSource final : public ByteSource {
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

class Folders final : public DiscFiles {
public:
    std::optional<FolderStamp> Stamp(const fs::path& dir) const override { return StampFolder(dir); }
    std::optional<FolderListing> List(const fs::path& dir) const override { return ListFolder(dir); }
    std::optional<std::uint64_t> Size(const fs::path& file) const override { return DiscFileSize(file); }
    FileError Read(const fs::path& file, std::string& out, std::size_t maxBytes) const override
    {
        return ReadWholeFile(file, out, maxBytes);
    }
    FileError Read(const fs::path& file, std::vector<std::uint8_t>& out, std::size_t maxBytes) const override
    {
        return ReadWholeFile(file, out, maxBytes);
    }
    std::unique_ptr<ByteSource> Open(const fs::path& file, FileError& error) const override
    {
        int fd = -1;
        error = OpenDiscFile(file, fd);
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
    FileError OpenDescriptor(const fs::path& file, int& fd) const override { return OpenDiscFile(file, fd); }
    Startable ForStarting(const fs::path& file, const fs::path&, std::uint64_t, std::uint64_t) const override
    {
        return Startable{file, FileError::None, {}, true};
    }
    bool IsImage() const override { return false; }
    std::string VolumeId() const override { return {}; }
};

// A file of an image read at any offset straight from the image.
class ImageSource final : public ByteSource {
public:
    ImageSource(std::shared_ptr<const DiscImage> image, const DiscImage::Entry& entry)
        : m_image(std::move(image)), m_entry(entry)
    {
    }
    std::uint64_t Size() const override { return m_entry.size; }
    std::int64_t ReadAt(std::uint64_t offset, void* out, std::size_t n) override
    {
        return m_image->ReadAt(m_entry, offset, static_cast<char*>(out), n);
    }

private:
    std::shared_ptr<const DiscImage> m_image;
    DiscImage::Entry m_entry;
};

class Image final : public DiscFiles {
public:
    Image(const fs::path& file, std::shared_ptr<const DiscImage> image)
        : m_file(file.lexically_normal()), m_image(std::move(image))
    {
    }

    std::optional<FolderStamp> Stamp(const fs::path& dir) const override
    {
        const DiscImage::Entry* e = Find(dir);
        return e && e->folder ? std::optional<FolderStamp>(FolderStamp{1, 0, 0}) : std::nullopt;  // never changes
    }
    std::optional<FolderListing> List(const fs::path& dir) const override
    {
        const std::optional<std::string> rel = Relative(dir);
        return rel ? m_image->List(*rel) : std::nullopt;
    }
    std::optional<std::uint64_t> Size(const fs::path& file) const override
    {
        // A file past the end of an image cut short is there, and has its size; it cannot be read.
        const DiscImage::Entry* e = Find(file);
        return e && !e->folder ? std::optional<std::uint64_t>(e->size) : std::nullopt;
    }
    FileError Read(const fs::path& file, std::string& out, std::size_t maxBytes) const override
    {
        return ReadInto(file, out, maxBytes);
    }
    FileError Read(const fs::path& file, std::vector<std::uint8_t>& out, std::size_t maxBytes) const override
    {
        return ReadInto(file, out, maxBytes);
    }
    std::unique_ptr<ByteSource> Open(const fs::path& file, FileError& error) const override
    {
        const DiscImage::Entry* e = File(file, error);
        if (!e)
            return nullptr;
        return std::make_unique<ImageSource>(m_image, *e);
    }
    FileError OpenDescriptor(const fs::path& file, int& fd) const override
    {
        fd = -1;
        std::string bytes;
        if (const FileError e = ReadInto(file, bytes, std::size_t(1) << 31); e != FileError::None)
            return e;
        return MemoryFile(bytes, fd);
    }
    Startable ForStarting(const fs::path& file, const fs::path& cacheDir, std::uint64_t maxBytes,
                          std::uint64_t folderBytes) const override
    {
        const std::optional<std::string> rel = Relative(file);
        const CopiedFile copied = rel ? CopyFromImage(*m_image, m_file, *rel, cacheDir, maxBytes, folderBytes)
                                      : CopiedFile{std::nullopt, FileError::NotFound, {}, false};
        return Startable{copied.path, copied.error, copied.detail, copied.folderCopied};
    }
    bool IsImage() const override { return true; }
    std::string VolumeId() const override { return m_image->VolumeId(); }
    std::vector<fs::path> DataFiles() const override { return m_image->DataFiles(); }
    std::optional<ImageHeld> CutShort() const override
    {
        if (!m_image->Truncated())
            return std::nullopt;
        return ImageHeld{m_image->VolumeSectors(), m_image->SectorsHeld()};
    }
    bool PastEnd(const fs::path& path) const override
    {
        const DiscImage::Entry* e = Find(path);
        return e && e->pastEnd;
    }

private:
    // The path below the image's own, names joined by '/'; nullopt for a
    // path outside it or one that steps through "." or "..".
    std::optional<std::string> Relative(const fs::path& path) const
    {
        const fs::path p = path.lexically_normal();
        auto part = p.begin();
        for (auto f = m_file.begin(); f != m_file.end(); ++f, ++part)
            if (part == p.end() || *part != *f)
                return std::nullopt;
        std::string rel;
        for (; part != p.end(); ++part) {
            const std::string c = part->string();
            if (c.empty())
                continue;  // a trailing separator
            if (c == "." || c == "..")
                return std::nullopt;  // no such name in an image
            rel += (rel.empty() ? "" : "/") + c;
        }
        return rel;
    }
    const DiscImage::Entry* Find(const fs::path& path) const
    {
        const std::optional<std::string> rel = Relative(path);
        return rel ? m_image->Find(*rel) : nullptr;
    }
    // A file of the image, or why there is none.
    const DiscImage::Entry* File(const fs::path& path, FileError& error) const
    {
        const DiscImage::Entry* entry = Find(path);
        error = !entry           ? FileError::NotFound
                : entry->folder  ? FileError::AccessDenied
                : entry->pastEnd ? FileError::Truncated
                                 : FileError::None;
        return error == FileError::None ? entry : nullptr;
    }
    template <class Buffer>
    FileError ReadInto(const fs::path& file, Buffer& out, std::size_t maxBytes) const
    {
        FileError error;
        const DiscImage::Entry* entry = File(file, error);
        if (entry && entry->size > maxBytes)
            error = FileError::TooLarge;
        if (error == FileError::None) {
            out.resize(entry->size);
            error = m_image->Read(*entry, reinterpret_cast<char*>(out.data()));
        }
        if (error != FileError::None)
            out.clear();
        return error;
    }

    fs::path m_file;
    std::shared_ptr<const DiscImage> m_image;
};

}  // namespace

std::shared_ptr<const DiscFiles> FolderFiles()
{
    static const auto files = std::make_shared<const Folders>();
    return files;
}

std::shared_ptr<const DiscFiles> ImageFiles(const fs::path& file, std::shared_ptr<const DiscImage> image)
{
    return std::make_shared<const Image>(file, std::move(image));
}

fs::path ProgramCopyFolder() { return ImageCacheFolder(); }

}  // namespace qm
