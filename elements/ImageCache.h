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

// A picture of a button: its file as read when the page loads, decoded
// once, when it is first shown (a button's hover and pressed pictures are
// mostly never shown; they wait as their files, a quarter of the size).
class ButtonImage {
public:
    explicit ButtonImage(DibHandle dib) : m_dib(std::move(dib)) {}
    // The picture, decoded now the first time.
    const QImage& Image() const;
    // Decodes it now (before it is shared, on any thread).
    void Decode() const { (void)Image(); }

private:
    mutable DibHandle m_dib;  // until decoded
    mutable DecodedBitmap m_pixels;
    mutable QImage m_image;   // wraps m_pixels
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
    // Parts that read the pictures at `paths` not read yet, each on its own
    // and all at once, and decode those that show at once (`shown`); Get
    // then gives what they found.
    struct Wanted {
        std::filesystem::path path;
        bool shown = false;
    };
    std::vector<std::function<void()>> Prepare(const DiscFiles& files, const std::vector<Wanted>& pictures);
    void Clear();

private:
    struct Entry {
        std::shared_ptr<const ButtonImage> image;
        std::optional<FileProblem> problem;
        bool told = false;  // Get has given it once
    };
    static void Load(const DiscFiles& files, const std::filesystem::path& path, Entry& entry, bool decode);

    std::map<std::string, Entry> m_images;
    std::map<std::pair<std::string, std::string>, std::optional<std::filesystem::path>> m_found;
};

}  // namespace qm
