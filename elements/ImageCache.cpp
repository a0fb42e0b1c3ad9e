#include "elements/ImageCache.h"

#include "elements/Pixels.h"

namespace qm {

const QImage& ButtonImage::Image() const
{
    if (m_dib) {
        DecodeBitmap(*m_dib, m_pixels);
        m_image = WrapDecoded(m_pixels);
        m_dib.reset();
    }
    return m_image;
}

void ImageCache::Load(const DiscFiles& files, const std::filesystem::path& path, Entry& entry, bool decode)
{
    std::vector<std::uint8_t> bytes;
    if (const FileError e = files.Read(path, bytes); e != FileError::None) {
        entry.problem = FileProblem{ProblemReasonOf(e), {}};
        return;
    }
    DibHandle dib = ReadBitmapFile(std::move(bytes));
    if (!dib) {
        entry.problem = FileProblem{ProblemReason::Invalid, "not a bitmap the player can show"};
        return;
    }
    auto img = std::make_shared<ButtonImage>(std::move(dib));
    if (decode)
        img->Decode();
    entry.image = std::move(img);
}

ImageCache::Result ImageCache::Get(const DiscFiles& files, const std::filesystem::path& path)
{
    auto [it, isNew] = m_images.try_emplace(path.string());
    Entry& e = it->second;
    if (isNew)
        Load(files, path, e, false);
    if (e.told)
        return {e.image, std::nullopt};  // remembered, picture or none, for this page
    e.told = true;
    return {e.image, e.problem};
}

std::optional<std::filesystem::path> ImageCache::Resolve(const Disc& disc, const std::filesystem::path& folder,
                                                         const std::string& name)
{
    auto [it, isNew] = m_found.try_emplace({folder.string(), name});
    if (isNew)
        it->second = disc.ResolveMedia(folder, name);
    return it->second;
}

std::vector<std::function<void()>> ImageCache::Prepare(const DiscFiles& files, const std::vector<Wanted>& pictures)
{
    // Each picture once, decoded if any button shows it at once.
    std::map<std::string, Wanted> wanted;
    for (const Wanted& w : pictures) {
        auto [it, isNew] = wanted.try_emplace(w.path.string(), w);
        it->second.shown = it->second.shown || w.shown;
    }
    std::vector<std::function<void()>> parts;
    for (const auto& [key, w] : wanted) {
        auto [it, isNew] = m_images.try_emplace(key);
        if (!isNew)
            continue;
        // Each part fills its own entry; the map is not touched meanwhile.
        Entry* entry = &it->second;
        parts.emplace_back([&files, w, entry] { Load(files, w.path, *entry, w.shown); });
    }
    return parts;
}

void ImageCache::Clear()
{
    m_images.clear();
    m_found.clear();
}

}  // namespace qm
