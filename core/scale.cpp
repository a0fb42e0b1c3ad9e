#include "core/scale.h"

#include <algorithm>
#include <cmath>

#include "core/dib.h"
#include "core/disc.h"
#include "core/page.h"
#include "core/profile.h"

namespace qm {

std::optional<ScaleOption> ParseScaleOption(std::string_view text)
{
    ScaleOption o;
    if (text == "auto") {
        o.mode = ScaleOption::Mode::Auto;
    } else if (text == "none") {
        o.mode = ScaleOption::Mode::None;
    } else if (text == "fit") {
        o.mode = ScaleOption::Mode::Fit;
    } else {
        if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        const int n = std::stoi(std::string(text));
        if (n < 1 || n > 16)
            return std::nullopt;
        o.mode = ScaleOption::Mode::Whole;
        o.factor = n;
    }
    return o;
}

double ChooseScale(const ScaleOption& option, Size2 screen, Size2 page, int edge)
{
    // The frame's edge is drawn in page pixels too: it grows with the page.
    const int frameW = page.w + 2 * edge, frameH = page.h + 2 * edge;
    switch (option.mode) {
    case ScaleOption::Mode::None:
        return 1;
    case ScaleOption::Mode::Whole:
        return std::max(1, option.factor);
    case ScaleOption::Mode::Auto:
        if (page.w <= 0 || page.h <= 0 || screen.w <= 0 || screen.h <= 0)
            return 1;
        return std::max(1, std::min(screen.w / frameW, screen.h / frameH));
    case ScaleOption::Mode::Fit:
        if (page.w <= 0 || page.h <= 0 || screen.w <= 0 || screen.h <= 0)
            return 1;
        return std::max(1.0, std::min(double(screen.w) / frameW, double(screen.h) / frameH));
    }
    return 1;
}

bool IsWholeFactor(double factor) { return factor >= 1 && std::floor(factor) == factor; }

int ToScreen(int page, double factor)
{
    if (factor == 1)
        return page;
    return int(std::lround(double(page) * factor));
}

int ToPage(int screen, double factor)
{
    if (factor == 1 || factor <= 0)
        return screen;
    // The small margin keeps 2.5 x 256 = 640 from coming back as 255.99...
    return int(std::floor(double(screen) / factor + 1e-9));
}

Size2 PageBackgroundSize(const Disc& disc, std::string_view pageName)
{
    const std::filesystem::path path = disc.PagePath(pageName);
    std::string bytes;
    if (disc.ReadFile(path, bytes) != FileError::None)
        return {};
    const PageModel model = ReadPage(ProfileFile::Parse(bytes), ReadCommandMap(disc));
    const auto bg = disc.ResolveMedia(path.parent_path(), model.general.background);
    if (!bg)
        return {};
    std::string bmp;
    if (disc.Files().Read(*bg, bmp) != FileError::None)
        return {};
    const DibHandle dib = ReadBitmapFile(bmp);
    if (!dib)
        return {};
    return {GetBitmapWidth(*dib), GetBitmapHeight(*dib)};
}

namespace {

// Keeps what is safe in a file name anywhere; everything else, folder
// separators and dots among them, becomes '_'.
std::string SafePart(std::string_view text)
{
    std::string out;
    for (char c : text) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_';
        out += safe ? c : '_';
    }
    return out.substr(0, 64);
}

}  // namespace

std::string SnapshotFileName(std::string_view disc, std::string_view page, std::string_view stamp)
{
    // The page without its extension, its folders kept as part of the name.
    std::string_view name = page;
    if (name.size() > 4) {
        std::string ext(name.substr(name.size() - 4));
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (ext == ".qmk")
            name.remove_suffix(4);
    }
    std::string d = SafePart(disc), p = SafePart(name);
    if (d.empty())
        d = "disc";
    if (p.empty())
        p = "page";
    return d + "-" + p + "-" + SafePart(stamp) + ".png";
}

}  // namespace qm
