// Pictures decoded once for the page being loaded: the buttons' and the
// catalogue's.
#pragma once

#include <QImage>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/dib.h"
#include "core/disc.h"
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
    // Where the page's picture `name` is (none: missing), found once a page.
    std::optional<std::filesystem::path> Resolve(const Disc& disc, const std::filesystem::path& folder,
                                                 const std::string& name);
    // Parts that read and decode the pictures at `paths` not read yet, each
    // on its own and all at once; Get then gives what they found.
    std::vector<std::function<void()>> Prepare(const DiscFiles& files, const std::vector<std::filesystem::path>& paths);
    void Clear();

private:
    struct Entry {
        std::shared_ptr<const ButtonImage> image;
        std::optional<FileProblem> problem;
        bool told = false;  // Get has given it once
    };
    static void Load(const DiscFiles& files, const std::filesystem::path& path, Entry& entry);

    std::map<std::string, Entry> m_images;
    std::map<std::pair<std::string, std::string>, std::optional<std::filesystem::path>> m_found;
};

}  // namespace qm
