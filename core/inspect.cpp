#include "core/inspect.h"

#include <algorithm>
#include <map>
#include <optional>

#include "core/dib.h"
#include "core/json.h"
#include "core/page.h"
#include "core/profile.h"

namespace qm {

std::string OpenFailureMessage(FileError error, const std::filesystem::path& path)
{
    const std::string p = path.string();
    switch (error) {
    case FileError::NotFound: return p + " was not found.";
    case FileError::InvalidPath: return p + " contains an invalid path.";
    case FileError::AccessDenied:
    case FileError::NotRegularFile: return "Access to " + p + " was denied.";
    case FileError::SharingViolation: return "A sharing violation occurred while accessing " + p + ".";
    case FileError::TooLarge: return p + " is too large to be a page.";
    case FileError::None:
    case FileError::Truncated:
    case FileError::Other: break;
    }
    return "An unknown error occurred while accessing " + p + ".";
}

namespace {

void WriteElement(JsonWriter& j, const TextDecoder& dec, const ElementSettings& element)
{
    auto str = [&](std::string_view key, const std::string& value) { j.Key(key).String(dec(value)); };
    auto num = [&](std::string_view key, int value) { j.Key(key).Int(value); };
    j.BeginObject();
    if (const auto* b = std::get_if<ButtonSettings>(&element)) {
        str("kind", "button");
        str("section", b->section);
        num("X", b->x), num("Y", b->y), num("CX", b->cx), num("CY", b->cy);
        str("Up", b->up), str("Down", b->down), str("Hilite", b->hilite);
        str("target", b->target), str("run", b->run), str("target2", b->target2), str("URL", b->url);
        num("bookmark", b->bookmark);
    } else if (const auto* t = std::get_if<TextSettings>(&element)) {
        str("kind", "text");
        str("section", t->section);
        num("X", t->x), num("Y", t->y), num("CX", t->cx), num("CY", t->cy);
        str("Path", t->path);
    } else if (const auto* m = std::get_if<MovieSettings>(&element)) {
        str("kind", m->isAvi ? "avi" : "quicktime");
        str("section", m->section);
        num("X", m->x), num("Y", m->y), num("CX", m->cx), num("CY", m->cy);
        str("Path", m->path);
        num("Loop", m->loop), num("WaitBefore", m->waitBefore), num("WaitAfter", m->waitAfter);
        num("CloseAfter", m->closeAfter);
        str("target", m->target);
    }
    j.EndObject();
}

}  // namespace

InspectResult InspectPage(const Disc& disc, std::string_view pageName)
{
    InspectResult result;
    const TextDecoder& dec = disc.Decoder();
    const std::filesystem::path path = disc.PagePath(pageName);
    std::string bytes;
    if (FileError err = disc.ReadFile(path, bytes); err != FileError::None) {
        result.error = OpenFailureMessage(err, path);
        return result;
    }
    const ProfileFile page = ProfileFile::Parse(bytes);
    const PageModel model = ReadPage(page, ReadCommandMap(disc));
    const std::filesystem::path folder = path.parent_path();

    // Every media file the page names, once, in the order named.
    std::vector<std::string> mediaNames;
    auto addMedia = [&](const std::string& name) {
        if (!name.empty() && std::find(mediaNames.begin(), mediaNames.end(), name) == mediaNames.end())
            mediaNames.push_back(name);
    };
    addMedia(model.general.wave);
    addMedia(model.general.background);
    for (const ElementSettings& e : model.elements) {
        if (const auto* b = std::get_if<ButtonSettings>(&e)) {
            addMedia(b->up), addMedia(b->down), addMedia(b->hilite);
        } else if (const auto* t = std::get_if<TextSettings>(&e)) {
            addMedia(t->path);
        } else if (const auto* m = std::get_if<MovieSettings>(&e)) {
            addMedia(m->path);
        }
    }

    JsonWriter j;
    j.BeginObject();
    j.Key("page").String(dec(pageName));
    j.Key("path").String(path.string());
    j.Key("general").BeginObject();
    j.Key("Wave").String(dec(model.general.wave));
    j.Key("Loop").Int(model.general.loop);
    j.Key("Background").String(dec(model.general.background));
    j.Key("AutoClose").Int(model.general.autoClose);
    j.EndObject();
    j.Key("bookmarks").BeginObject();
    for (const auto& [number, position] : model.bookmarks.All())
        j.Key(std::to_string(number)).Int(position);
    j.EndObject();
    j.Key("elements").BeginArray();
    for (const ElementSettings& e : model.elements)
        WriteElement(j, dec, e);
    j.EndArray();
    j.Key("files").BeginObject();
    for (const std::string& name : mediaNames) {
        j.Key(dec(name));
        if (auto resolved = disc.ResolveMedia(folder, name))
            j.String(resolved->string());
        else
            j.Null();
    }
    j.EndObject();
    j.Key("background");
    DibHandle dib;
    if (auto bg = disc.ResolveMedia(folder, model.general.background)) {
        std::string bmp;
        if (disc.Files().Read(*bg, bmp) == FileError::None)
            dib = ReadBitmapFile(bmp);
    }
    if (dib) {
        j.BeginObject();
        j.Key("width").Int(GetBitmapWidth(*dib));
        j.Key("height").Int(GetBitmapHeight(*dib));
        j.Key("bits").Int(dib->BitCount());
        j.Key("colors").Int(GetColorCount(*dib));
        j.EndObject();
    } else {
        j.Null();
    }
    j.EndObject();
    result.ok = true;
    result.json = j.Take();
    return result;
}

}  // namespace qm
