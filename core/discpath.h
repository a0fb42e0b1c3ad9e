// Which disc to play, from what a person hands the player: a disc folder,
// its Data folder, a page file, or nothing at all (then the disc is looked
// for where people keep one). Messages carry a hint where a near miss is
// plain to see.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm {

class DiscFiles;

struct DiscLocation {
    std::filesystem::path root;       // the folder holding Data (or the image file standing for it)
    std::optional<std::string> page;  // a page in Data to open first, '\' between folders
    std::shared_ptr<const DiscFiles> files;  // the folder's or the image's files
};

struct LocateResult {
    std::optional<DiscLocation> disc;
    std::string error;  // when there is no disc: why, with a hint where there is one
};

// The Data folder of `folder`, matched without regard to case; nullopt when
// it holds none.
std::optional<std::filesystem::path> DataFolderOf(const std::filesystem::path& folder);

// A path given as the disc: a disc folder, a Data folder (its disc is the
// folder above), a .qmk page in Data or below (its disc is the folder
// holding that Data folder, and the page opens first), or a disc image
// (.iso, .nrg, or a .cue or .toc with its data file), which is opened: the
// image file's path then stands for the disc folder, and the location's
// files are the image's. The disc is read through those files alone.
LocateResult LocateDiscPath(const std::filesystem::path& given);

// Whether `name` is a disc image's name (.iso, .nrg, .cue or .toc, any case).
bool IsDiscImageName(const std::filesystem::path& name);
// Whether `path` is a disc image: by its name, or by its content (an ISO
// 9660 image, a raw dump of one or a Nero image called .img, .bin or
// anything else).
bool IsDiscImage(const std::filesystem::path& path);

// How a lone command-line argument is read when no --disc is given: a page
// of the default disc (as it always was), or the disc itself.
enum class ArgumentReading { Page, Disc };

// `pageOnDefaultDisc`: the default disc exists and `arg` names one of its
// pages. The argument is the disc when it names something that exists and
// no page does; when both exist, the page wins unless the argument is
// plainly a path (absolute, "./" or "../", or a folder). When neither
// exists, a default disc keeps the page reading (its opening then says what
// is missing); without one the argument must be the disc.
ArgumentReading ReadArgument(const std::string& arg, bool hasDefaultDisc, bool pageOnDefaultDisc);

// Discs found without being named must hold pages in their Data folder:
// a folder with some other "data" in it is not taken for a disc.

// The discs mounted under `roots` (each root's sub-folders holding Data),
// sorted by path. Roots that do not exist are skipped.
std::vector<std::filesystem::path> MountedDiscs(const std::vector<std::filesystem::path>& roots);

// Where removable media are mounted for `user`: /media/USER and
// /run/media/USER, or the folders of `override` (':' separated) when set.
std::vector<std::filesystem::path> MountRoots(const std::string& user, const char* override);

// The default disc when no path is given: the program's folder if it holds
// Data, else the current folder if it does, else every mounted disc.
std::vector<std::filesystem::path> DefaultDiscs(const std::filesystem::path& programFolder,
                                                const std::filesystem::path& currentFolder,
                                                const std::vector<std::filesystem::path>& mountRoots);

// The message when no disc is found anywhere: how to name one.
std::string NoDiscMessage(const std::vector<std::filesystem::path>& mountRoots);

// The .qmk pages directly in a disc's Data folder, sorted, for the hint
// when its default page is missing; read through the disc's own files.
std::vector<std::string> PagesInData(const DiscFiles& files, const std::filesystem::path& discRoot);

}  // namespace qm
