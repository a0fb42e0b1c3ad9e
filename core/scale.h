// How many screen pixels a page pixel takes: chosen once, before the first
// window, from the screen and the first page's background.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm {

class Disc;

struct ScaleOption {
    enum class Mode {
        Auto,   // the largest whole factor at which the first page still fits
        None,   // 1
        Fit,    // the largest factor, whole or not, keeping the aspect ratio
        Whole,  // `factor`
    };
    Mode mode = Mode::Auto;
    int factor = 1;  // with Whole
};

// "auto", "none", "fit" or a whole factor 1..16; nullopt when it is none of these.
std::optional<ScaleOption> ParseScaleOption(std::string_view text);

struct Size2 {
    int w = 0;
    int h = 0;
};

// The factor for a page of `page` pixels (0 x 0: no background) shown inside
// `edge` pixels on each side, on a screen of `screen` pixels. Never below 1:
// a page larger than the screen scrolls, as it always did.
double ChooseScale(const ScaleOption& option, Size2 screen, Size2 page, int edge);

// True when `factor` draws each page pixel as whole screen pixels.
bool IsWholeFactor(double factor);

// Where page coordinate `page` lies on screen at `factor` screen pixels per
// page pixel, rounded to the nearest pixel: edges are mapped, not sizes, so
// rectangles that meet on the page meet on screen.
int ToScreen(int page, double factor);

// How many whole page pixels `screen` pixels hold at `factor`.
int ToPage(int screen, double factor);

// Width and height of the background the page names, {0, 0} when it names
// none or it cannot be read. Reads only what the page reader reads.
Size2 PageBackgroundSize(const Disc& disc, std::string_view pageName);

// A file name for a snapshot of the page: "disc-page-stamp.png", made of
// letters, digits, '-', '_' and '.' only, so that names from a disc can
// never lead out of the folder it is saved in. `page` may hold folders.
std::string SnapshotFileName(std::string_view disc, std::string_view page, std::string_view stamp);

}  // namespace qm
