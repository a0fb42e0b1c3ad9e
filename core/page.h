// The page file model: what a page and its elements say, read with the
// defaults and list rules of the format.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/disc.h"
#include "core/fileerror.h"
#include "core/profile.h"

namespace qm {

// Special names and list keys; compared exactly and case-sensitively.
namespace names {
inline constexpr std::string_view kExit = "Exit";
inline constexpr std::string_view kGotoInternet = "GotoInternet";
inline constexpr std::string_view kGoBack = "GoBack";
inline constexpr std::string_view kGotoSetup = "GotoSetup";
inline constexpr std::string_view kDefaultBrowser = "(Default Browser)";
inline constexpr std::string_view kDefaultPage = "default.qmk";
inline constexpr std::string_view kCommandMap = "commands.ini";
inline constexpr std::string_view kGeneral = "General";
inline constexpr std::string_view kNoMoreButtons = "NoMoreButtons";
inline constexpr std::string_view kNoMoreTexts = "NoMoreTexts";
inline constexpr std::string_view kNoMoreMovies = "NoMoreMovies";
}  // namespace names

// The section General.
struct GeneralSettings {
    std::string wave;        // Wave; empty: silence
    int loop = 1;            // Loop; 0 plays once
    std::string background;  // Background bitmap file
    int autoClose = 0;       // AutoClose seconds; 0 or less: never
};

struct ButtonSettings {
    std::string section;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::string up, down, hilite;  // image files
    std::string target;            // after the command map
    std::string run;
    std::string target2;  // never mapped
    std::string url;
    int bookmark = -1;
};

struct TextSettings {
    std::string section;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::string path;
};

struct MovieSettings {
    std::string section;
    bool isAvi = false;  // from the movie's own section only
    int x = 0, y = 0, cx = 0, cy = 0;
    std::string path;
    int loop = 0;
    int waitBefore = 0;
    int waitAfter = 0;
    int closeAfter = 0;
    std::string target;  // after the command map
};

using ElementSettings = std::variant<ButtonSettings, TextSettings, MovieSettings>;

// Bookmarks keyed by their number taken as an unsigned 16-bit value, as the
// platform's word-keyed map stored them (number 65537 finds bookmark 1).
class Bookmarks {
public:
    void Set(int number, int position) { m_map[static_cast<std::uint16_t>(number)] = position; }
    // The position, or -1 when the page has no such bookmark.
    int Lookup(int number) const;
    const std::map<std::uint16_t, int>& All() const { return m_map; }
    bool Empty() const { return m_map.empty(); }
    void Clear() { m_map.clear(); }

private:
    std::map<std::uint16_t, int> m_map;
};

struct PageModel {
    GeneralSettings general;
    std::vector<ElementSettings> elements;  // buttons, then texts, then movies
    Bookmarks bookmarks;
};

// commands.ini of the data folder, read afresh; empty when missing or
// unreadable (`error`, when given, says which).
ProfileFile ReadCommandMap(const Disc& disc, FileError* error = nullptr);

// The target after the command map: a non-empty target that names a section
// of commands.ini with a non-empty key "target" becomes that value, once.
std::string MapTarget(const ProfileFile& commands, std::string target);

// What a button does, in a few words for screen readers: the page it opens
// (without ".qmk"), "Back", "Exit", its web address, "Choose a browser", or
// its section's name when nothing better is known. In the disc's code page.
std::string ButtonPurpose(const ButtonSettings& button);

ButtonSettings ReadButton(const ProfileFile& page, const ProfileFile& commands, std::string section);
TextSettings ReadText(const ProfileFile& page, std::string section);
MovieSettings ReadMovie(const ProfileFile& page, const ProfileFile& commands, std::string section);

// Reads the whole page in the loader's order.
PageModel ReadPage(const ProfileFile& page, const ProfileFile& commands);

}  // namespace qm
