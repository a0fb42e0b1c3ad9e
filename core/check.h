// The disc check: every page read as the player reads it, every target
// followed from the first page, and every file a page names looked up and
// read the way playing would, so that a problem found here is one a viewer
// would meet.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/disc.h"
#include "core/movieinfo.h"
#include "core/page.h"
#include "core/discfiles.h"
#include "core/trace.h"

namespace qm {

enum class CheckKind {
    MissingFile,        // a file no name matching finds
    NearMiss,           // not found, but a copy left it under a mangled name
    BrokenTarget,       // a page target that leads to no readable page
    UndefinedBookmark,  // a bookmark the page it scrolls does not define
    BadBitmap,          // a bitmap the player refuses
    BadSound,           // a wave the player cannot decode
    UnplayableMovie,    // a movie the media backend cannot play here
    UnreachablePage,    // a page no target leads to from the first page
    IgnoredLine,        // a line the page reader skips
    NotText,            // a page file holding NULs or control characters: no text file
    Truncated,          // a file past the end of an image cut short, or in a folder that is
};

enum class Severity { Error, Warning };

// The names the text and JSON outputs use ("missing-file", ...).
const char* CheckKindName(CheckKind kind);
Severity SeverityOf(CheckKind kind);
inline constexpr CheckKind kAllCheckKinds[] = {
    CheckKind::MissingFile, CheckKind::NearMiss,        CheckKind::BrokenTarget,
    CheckKind::UndefinedBookmark, CheckKind::BadBitmap, CheckKind::BadSound,
    CheckKind::UnplayableMovie, CheckKind::UnreachablePage, CheckKind::IgnoredLine, CheckKind::NotText,
    CheckKind::Truncated,
};

// All text is UTF-8 (decoded from the disc's code page).
struct CheckProblem {
    std::string page;        // the page's name in Data, or commands.ini
    std::string section;     // element section, General, or empty
    CheckKind kind = CheckKind::MissingFile;
    std::string file;        // the name as written, where one is concerned
    std::string detail;
    std::string suggestion;  // the name that would work, where one is known
    bool target = false;     // a page target that leads to no readable page (`file` names it)
};

// What only the media layer can tell: whether a wave decodes, whether a
// movie plays. Implemented above the core; a check without one skips both.
class MediaProbe {
public:
    virtual ~MediaProbe() = default;
    // nullopt when the player can decode the disc's wave; else why not.
    virtual std::optional<std::string> CheckSound(const DiscFiles& disc, const std::filesystem::path& file) = 0;
    // Every movie at once, so the answers can be sought in parallel; one
    // answer per file, in order.
    virtual std::vector<MovieInfo> ProbeMovies(const DiscFiles& disc, const std::vector<std::filesystem::path>& files) = 0;
};

// A file a page names, as found.
struct CheckedFile {
    std::string role;  // background, sound, up, down, hilite, text, movie, program
    std::string name;  // as written (UTF-8)
    std::optional<std::filesystem::path> path;  // none: not found
    bool ok = false;   // found and usable
};

// One element of a page, with what playing makes of it.
struct CheckedElement {
    ElementSettings settings;
    std::vector<std::string> actions;  // what a click or the movie's end does, in words
    std::string targetPage;            // the page it leads to (a page name of CheckResult::pages), or empty
    std::vector<CheckedFile> files;
};

struct CheckedPage {
    std::string name;  // the page's name in Data as the disc spells it, '\' between folders
    std::filesystem::path path;
    bool readable = false;
    bool reachable = false;
    std::string wave, background;                 // as written (UTF-8)
    std::vector<CheckedFile> files;               // of the section General
    std::vector<CheckedElement> elements;         // buttons, texts, movies
    std::map<std::uint16_t, int> bookmarks;
    int width = 0, height = 0;                    // of the background; 0 without one
    int autoClose = 0;                            // AutoClose seconds; 0 or less: never
    bool soundLoops = false;                      // its wave plays again and again
    std::vector<std::string> links;               // pages its buttons and movies lead to
};

// A media file of the disc, once however many pages name it.
struct MediaFile {
    std::string kind;  // bitmap, sound, text, movie, program
    std::uint64_t bytes = 0;
    std::optional<MovieInfo> movie;  // for movies that were probed
};

struct CheckResult {
    bool readable = false;  // false: the disc cannot be read at all (see error)
    std::optional<ImageHeld> image;  // only for an image cut short
    std::string error;
    std::string title;      // the disc folder's name
    std::string firstPage;
    std::vector<CheckedPage> pages;  // the first page, the others in the order reached, then unreachable ones by name
    std::vector<CheckProblem> problems;  // grouped by page in the order of `pages`
    std::map<std::filesystem::path, MediaFile> media;
    std::uint64_t pageBytes = 0;

    std::size_t Count(CheckKind kind) const;
    std::size_t Errors() const;
    std::size_t Warnings() const;
    const CheckedPage* FindPage(std::string_view name) const;
};

struct CheckOptions {
    std::string firstPage = std::string(names::kDefaultPage);
    MediaProbe* probe = nullptr;  // null: waves and movies are only looked up
    // Whether QuickTime movies can be played here; when not, playing one
    // starts the installer instead, so each is a problem.
    bool quickTimeAvailable = true;
    // Called now and then with the pages read so far and those known.
    std::function<void(std::size_t done, std::size_t known)> progress;
};

CheckResult CheckDisc(const Disc& disc, const CheckOptions& options = {});

// Exit status of a check: 0 no errors (warnings allowed), 4 errors, 1 the
// disc cannot be read.
int CheckExitStatus(const CheckResult& result);

// One JSON document: pages, problems, summary.
std::string CheckJson(const CheckResult& result);
// The document for a disc that cannot be used at all (no such path, not a
// disc, an image that cannot be opened): {"readable":false,"error":...}.
std::string CheckJsonUnusable(const std::string& error);

// For people: grouped by page, one line a problem, a summary; `colour`
// adds terminal colours.
std::string CheckText(const CheckResult& result, bool colour);

// A problem met while playing, in the words the check gives the same
// problem ("sound\hum.wav: sound not found; the disc has SOUND\HUM~1.WAV
// (use SOUND\HUM~1.WAV)", "art\torn.bmp: up: truncated ..."), for -v.
// `folder`: the folder of the page that names the file; `role`: the part it
// plays where there are several (a button's up, down or hilite picture).
std::string PlayProblemText(const Disc& disc, const std::filesystem::path& folder, ProblemWhat what,
                            std::string_view file, ProblemReason reason, std::string_view detail,
                            std::string_view role = {});

// Why a file that is there cannot be read, in the check's words ("access
// denied (or a folder)").
const char* FileErrorWords(FileError error);
// Why the bitmap reader refuses a file's bytes, in the check's words
// ("truncated: ..."); its verdict is taken as given.
std::string WhyBitmapRefused(std::string_view file);

// Where `disc` is an image cut short: the folder's name when the name
// `raw` (relative to `base`, a page's folder; from the top of the disc
// with `fromTop`) was not found because a folder on its way lies past the
// image's end, so that its names are lost.
std::optional<std::string> FolderPastEnd(const Disc& disc, const std::filesystem::path& base, std::string_view raw,
                                         bool fromTop = false);
// The same words for it everywhere: "its folder tour lies past the end of the image, which is cut short".
std::string FolderPastEndWords(const std::string& folder);
// How much of the disc's image is there, where it is an image cut short.
std::optional<ImageHeld> ImageCutShort(const Disc& disc);

// "the image holds 90 % of its 812 sectors: it is cut short"
std::string ImageHeldWords(const ImageHeld& image);

// A size for people: "12 bytes", "3.4 KB", "1.2 MB".
std::string FormatSize(std::uint64_t bytes);

// A file in the disc's `folder` that a copy might have made of `wanted` (a
// single name): a ";1" version suffix, an 8.3 alias such as LONGFI~1.BMP,
// or the same name with another extension. Its name, or nullopt.
std::optional<std::string> FindNearMiss(const DiscFiles& disc, const std::filesystem::path& folder,
                                        std::string_view wanted);

}  // namespace qm
