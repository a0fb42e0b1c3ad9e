#include "core/page.h"

#include <cctype>
#include <string>

namespace qm {
namespace {

// Reads "<prefix>1", "<prefix>2", ... until the value equals the sentinel
// (an absent key gives the sentinel too); numbers after a gap are never read.
template <typename Fn>
void ReadList(const ProfileFile& page, std::string_view prefix, std::string_view sentinel, Fn&& each)
{
    for (int n = 1;; ++n) {
        std::string key = std::string(prefix) + std::to_string(n);
        std::string value = page.GetString(names::kGeneral, key, sentinel);
        if (value == sentinel)
            return;
        each(std::move(value));
    }
}

// X, Y, CX and CY: where every kind of element stands, and its size.
template <typename Settings>
void ReadPlacement(const ProfileFile& page, const std::string& section, Settings& s)
{
    s.x = page.GetInt(section, "X", 0);
    s.y = page.GetInt(section, "Y", 0);
    s.cx = page.GetInt(section, "CX", 0);
    s.cy = page.GetInt(section, "CY", 0);
}

}  // namespace

int Bookmarks::Lookup(int number) const
{
    auto it = m_map.find(static_cast<std::uint16_t>(number));
    return it == m_map.end() ? -1 : it->second;
}

ProfileFile ReadCommandMap(const Disc& disc, FileError* error)
{
    auto path = disc.ResolvePage(names::kCommandMap);
    std::string text;
    const FileError e = path ? disc.Files().Read(*path, text) : FileError::NotFound;
    if (error)
        *error = e;
    if (e != FileError::None)
        return {};
    return ProfileFile::Parse(text);
}

std::string MapTarget(const ProfileFile& commands, std::string target)
{
    if (target.empty())
        return target;
    std::string mapped = commands.GetString(target, "target", "");
    return mapped.empty() ? target : mapped;
}

ButtonSettings ReadButton(const ProfileFile& page, const ProfileFile& commands, std::string section)
{
    ButtonSettings b;
    ReadPlacement(page, section, b);
    b.up = page.GetString(section, "Up");
    b.down = page.GetString(section, "Down");
    b.hilite = page.GetString(section, "Hilite");
    b.target = MapTarget(commands, page.GetString(section, "target"));
    b.run = page.GetString(section, "run");
    b.target2 = page.GetString(section, "target2");
    b.url = page.GetString(section, "URL");
    b.bookmark = page.GetInt(section, "bookmark", -1);
    b.section = std::move(section);
    return b;
}

TextSettings ReadText(const ProfileFile& page, std::string section)
{
    TextSettings t;
    ReadPlacement(page, section, t);
    t.path = page.GetString(section, "Path");
    t.section = std::move(section);
    return t;
}

MovieSettings ReadMovie(const ProfileFile& page, const ProfileFile& commands, std::string section)
{
    MovieSettings m;
    m.isAvi = page.GetInt(section, "IsAVI", 0) != 0;
    ReadPlacement(page, section, m);
    m.path = page.GetString(section, "Path");
    m.loop = page.GetInt(section, "Loop", 0);
    m.waitBefore = page.GetInt(section, "WaitBefore", 0);
    m.waitAfter = page.GetInt(section, "WaitAfter", 0);
    m.closeAfter = page.GetInt(section, "CloseAfter", 0);
    m.target = MapTarget(commands, page.GetString(section, "target"));
    m.section = std::move(section);
    return m;
}

PageModel ReadPage(const ProfileFile& page, const ProfileFile& commands)
{
    PageModel model;
    GeneralSettings& g = model.general;
    g.wave = page.GetString(names::kGeneral, "Wave");
    g.loop = page.GetInt(names::kGeneral, "Loop", 1);
    g.background = page.GetString(names::kGeneral, "Background");
    g.autoClose = page.GetInt(names::kGeneral, "AutoClose", 0);

    ReadList(page, "Button", names::kNoMoreButtons,
             [&](std::string s) { model.elements.emplace_back(ReadButton(page, commands, std::move(s))); });
    for (int n = 1;; ++n) {
        int pos = page.GetInt(names::kGeneral, "BookMark" + std::to_string(n), -1);
        if (pos < 0)
            break;
        model.bookmarks.Set(n, pos);
    }
    ReadList(page, "Text", names::kNoMoreTexts,
             [&](std::string s) { model.elements.emplace_back(ReadText(page, std::move(s))); });
    ReadList(page, "Movie", names::kNoMoreMovies,
             [&](std::string s) { model.elements.emplace_back(ReadMovie(page, commands, std::move(s))); });
    return model;
}

std::string ButtonPurpose(const ButtonSettings& b)
{
    const std::string& t = b.target;
    if (t == names::kExit)
        return "Exit";
    if (t == names::kGoBack)
        return "Back";
    if (t == names::kGotoSetup)
        return "Choose a browser";
    if (t == names::kGotoInternet)
        return b.url.empty() ? b.section : b.url;
    if (t.empty())
        return b.section;
    std::string page = t;
    if (page.size() > 4) {
        std::string ext = page.substr(page.size() - 4);
        for (char& c : ext)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".qmk")
            page.resize(page.size() - 4);
    }
    return page;
}

}  // namespace qm
