#include "elements/ImageCache.h"

#include "elements/Pixels.h"

namespace qm {

ImageCache::Result ImageCache::Get(const DiscFiles& files, const std::filesystem::path& path)
{
    auto [it, isNew] = m_images.try_emplace(path.string());
    if (!isNew)
        return {it->second, std::nullopt};  // remembered, picture or none, for this page
    std::vector<std::uint8_t> bytes;
    if (const FileError e = files.Read(path, bytes); e != FileError::None)
        return {nullptr, FileProblem{ProblemReasonOf(e), {}}};
    DibHandle dib = ReadBitmapFile(std::move(bytes));
    if (!dib)
        return {nullptr, FileProblem{ProblemReason::Invalid, "not a bitmap the player can show"}};
    auto img = std::make_shared<ButtonImage>();
    DecodeBitmap(*dib, img->pixels);
    img->image = WrapDecoded(img->pixels);
    it->second = img;
    return {img, std::nullopt};
}

}  // namespace qm
