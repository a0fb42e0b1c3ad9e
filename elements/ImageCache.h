// Pictures decoded once for the page being loaded: the buttons' and the
// catalogue's.
#pragma once

#include <QImage>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/dib.h"
#include "core/discfiles.h"
#include "core/problem.h"

namespace qm {

// A picture of the button, decoded once when the page loads.
struct ButtonImage {
    DecodedBitmap pixels;
    QImage image;  // wraps pixels
};

// Pictures decoded for the page being loaded, by full path, so a picture
// several buttons share is read and decoded once.
class ImageCache {
public:
    struct Result {
        std::shared_ptr<const ButtonImage> image;  // null: no picture
        std::optional<FileProblem> problem;        // why not, the first time only
    };
    // The picture at a path of the disc whose files are `files`.
    Result Get(const DiscFiles& files, const std::filesystem::path& path);
    void Clear() { m_images.clear(); }

private:
    std::map<std::string, std::shared_ptr<const ButtonImage>> m_images;
};

}  // namespace qm
