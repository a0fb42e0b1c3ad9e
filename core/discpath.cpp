#include "core/discpath.h"

#include "core/discfiles.h"
#include "core/posix/image.h"
#include "core/text.h"

#include <algorithm>
#include <system_error>

namespace qm {

namespace fs = std::filesystem;

namespace {

bool IsFolder(const fs::path& p)
{
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool NamedData(const fs::path& folder)
{
    return AsciiLower(folder.filename().string()) == "data";
}

// The path made absolute and free of "." and "..", without following links:
// the folder above a Data folder is the one the person sees.
fs::path Absolute(const fs::path& p)
{
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    if (ec)
        a = p;
    a = a.lexically_normal();
    if (a.has_filename() == false && a.has_parent_path() && a != a.root_path())
        a = a.parent_path();  // "disc/" -> "disc"
    return a;
}

// The nearest folder above `p` that holds Data, for "did you mean".
std::optional<fs::path> DiscAbove(const fs::path& p)
{
    for (fs::path up = p.parent_path(); !up.empty(); up = up.parent_path()) {
        if (DataFolderOf(up))
            return up;
        if (up == up.root_path())
            break;
    }
    return std::nullopt;
}

LocateResult Fail(std::string error)
{
    return LocateResult{std::nullopt, std::move(error)};
}

}  // namespace

std::optional<fs::path> DataFolderOf(const fs::path& folder)
{
    std::error_code ec;
    if (IsFolder(folder / "Data"))
        return folder / "Data";
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (NamedData(it->path()) && IsFolder(it->path()))
            return it->path();
    return std::nullopt;
}

bool IsDiscImageName(const fs::path& name)
{
    const std::string ext = AsciiLower(name.extension().string());
    return ext == ".iso" || ext == ".cue" || ext == ".nrg" || ext == ".toc";
}

bool IsDiscImage(const fs::path& path)
{
    std::error_code ec;
    return !fs::is_directory(path, ec) && (IsDiscImageName(path) || LooksLikeDiscImage(path));
}

LocateResult LocateDiscPath(const fs::path& given)
{
    const fs::path path = Absolute(given);
    const std::string shown = given.string();
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st)) {
        const std::error_code why = ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory);
        std::string message = "cannot open the disc " + shown + ": " + why.message();
        if (auto disc = DiscAbove(path))
            message += " (did you mean " + disc->string() + "?)";
        return Fail(message);
    }
    if (fs::is_directory(st)) {
        if (DataFolderOf(path))
            return LocateResult{DiscLocation{path, std::nullopt, FolderFiles()}, {}};
        if (NamedData(path) && path.has_parent_path())
            return LocateResult{DiscLocation{path.parent_path(), std::nullopt, FolderFiles()}, {}};
        if (auto disc = DiscAbove(path))
            return Fail(shown + " holds no Data folder: it is inside the disc " + disc->string() + " (did you mean " +
                        disc->string() + "?)");
        return Fail(shown + " is not a disc: a disc folder holds the Data folder with the pages");
    }
    if (IsDiscImage(path)) {
        std::string error;
        std::shared_ptr<DiscImage> image = DiscImage::Open(path, error);
        if (!image)
            return Fail(EscapeControls(error));  // it may name what the image's records hold
        const std::optional<FolderListing> top = image->List("");
        const bool hasData = top && std::any_of(top->entries.begin(), top->entries.end(), [](const FolderEntry& e) {
                                 return e.type == EntryType::Folder && AsciiLower(e.name) == "data";
                             });
        if (!hasData)
            return Fail("the disc image " + shown + " holds no Data folder, so it is no disc this player plays");
        // Cut short before its Data folder: nothing of the disc is there to play.
        for (const FolderEntry& e : top->entries)
            if (const DiscImage::Entry* data = AsciiLower(e.name) == "data" ? image->Find(e.name) : nullptr;
                data && data->folder && data->pastEnd && image->List(e.name)->entries.empty()) {
                const ImageHeld held{image->VolumeSectors(), image->SectorsHeld()};
                return Fail("the disc image " + shown + " cannot be read: it is cut short, and its " + e.name +
                            " folder lies past its end (it holds " + std::to_string(held.Percent()) + " % of its " +
                            std::to_string(held.sectors) + " sectors)");
            }
        return LocateResult{DiscLocation{path, std::nullopt, ImageFiles(path, std::move(image))}, {}};
    }
    if (AsciiLower(path.extension().string()) == ".qmk") {
        // The page's disc is the folder holding the nearest Data above it.
        std::string page = path.filename().string();
        for (fs::path up = path.parent_path(); !up.empty() && up != up.root_path(); up = up.parent_path()) {
            if (NamedData(up))
                return LocateResult{DiscLocation{up.parent_path(), page, FolderFiles()}, {}};
            page = up.filename().string() + "\\" + page;
        }
        return Fail("the page " + shown + " is not in a disc's Data folder, so it has no disc to play from");
    }
    std::string message = shown +
                          " is a file, not a disc folder (a disc folder holds the Data folder with the pages), nor a"
                          " disc image the player reads (an ISO 9660 image or a Nero image, whatever its name, a CUE"
                          " sheet with its BIN dump, or a cdrdao table of contents with its data file)";
    if (DataFolderOf(path.parent_path()))
        message += "; did you mean " + path.parent_path().string() + "?";
    else if (auto disc = DiscAbove(path))
        message += "; did you mean " + disc->string() + "?";
    return Fail(message);
}

ArgumentReading ReadArgument(const std::string& arg, bool hasDefaultDisc, bool pageOnDefaultDisc)
{
    std::error_code ec;
    const bool exists = fs::exists(arg, ec);
    const bool plainlyPath = !arg.empty() && (arg[0] == '/' || arg.rfind("./", 0) == 0 || arg.rfind("../", 0) == 0 ||
                                              IsFolder(arg));
    if (pageOnDefaultDisc)
        return exists && plainlyPath ? ArgumentReading::Disc : ArgumentReading::Page;
    if (exists || !hasDefaultDisc)
        return ArgumentReading::Disc;
    return ArgumentReading::Page;
}

namespace {

// A disc found without being named must look like one: its Data folder
// holds pages. A build or program folder with some other "data" is none.
bool HoldsPages(const fs::path& folder)
{
    const auto data = DataFolderOf(folder);
    if (!data)
        return false;
    std::error_code ec;
    fs::directory_iterator it(*data, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (AsciiLower(it->path().extension().string()) == ".qmk")
            return true;
    return false;
}

}  // namespace

std::vector<fs::path> MountedDiscs(const std::vector<fs::path>& roots)
{
    std::vector<fs::path> discs;
    for (const fs::path& root : roots) {
        std::error_code ec;
        fs::directory_iterator it(root, ec), end;
        for (; !ec && it != end; it.increment(ec))
            if (IsFolder(it->path()) && HoldsPages(it->path()))
                discs.push_back(it->path());
    }
    std::sort(discs.begin(), discs.end());
    return discs;
}

std::vector<fs::path> MountRoots(const std::string& user, const char* override)
{
    std::vector<fs::path> roots;
    if (override) {
        std::string list = override;
        std::size_t start = 0;
        while (start <= list.size()) {
            const std::size_t colon = std::min(list.find(':', start), list.size());
            if (colon > start)
                roots.emplace_back(list.substr(start, colon - start));
            start = colon + 1;
        }
        return roots;
    }
    if (user.empty() || user.find('/') != std::string::npos || user == "." || user == "..")
        return roots;
    roots.push_back(fs::path("/media") / user);
    roots.push_back(fs::path("/run/media") / user);
    return roots;
}

std::vector<fs::path> DefaultDiscs(const fs::path& programFolder, const fs::path& currentFolder,
                                   const std::vector<fs::path>& mountRoots)
{
    if (HoldsPages(programFolder))
        return {programFolder};
    if (!currentFolder.empty() && HoldsPages(currentFolder))
        return {currentFolder};
    return MountedDiscs(mountRoots);
}

std::string NoDiscMessage(const std::vector<fs::path>& mountRoots)
{
    std::string where;
    for (const fs::path& root : mountRoots)
        where += (where.empty() ? "" : ", ") + root.string();
    return "no disc found: neither the program's folder nor the current folder holds a Data folder" +
           (where.empty() ? std::string() : ", and no disc mounted under " + where + " does") +
           ". Name the disc: quillmark DISC (the folder holding Data), quillmark DISC/Data, or quillmark "
           "DISC/Data/PAGE.qmk";
}

std::vector<std::string> PagesInData(const DiscFiles& files, const fs::path& discRoot)
{
    std::vector<std::string> pages;
    // The Data folder as the disc spells it (an image's level-1 names are DATA).
    const std::optional<FolderListing> top = files.List(discRoot);
    if (!top)
        return pages;
    std::optional<FolderListing> data;
    fs::path folder;
    for (const FolderEntry& e : top->entries)
        if (AsciiLower(e.name) == "data" && (data = files.List(folder = discRoot / e.name)))
            break;
    if (!data)
        return pages;
    for (const FolderEntry& e : data->entries)
        if (AsciiLower(fs::path(e.name).extension().string()) == ".qmk" && e.type != EntryType::Folder &&
            files.Size(folder / e.name))  // a regular file, a link followed to one
            pages.push_back(e.name);
    std::sort(pages.begin(), pages.end());
    return pages;
}

}  // namespace qm
