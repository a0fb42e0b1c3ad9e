// The disc folder and how the names that pages give find their files.
//
// Disc files were written on Windows: '\' separates folders, a leading
// drive letter or separator means the root of the program's drive, and
// names match without regard to case. Here the disc folder stands for that
// drive root, and a name is looked up exactly first, then component by
// component without regard to case (discs copied to Linux rarely keep the
// case their pages use). Every listing and read goes through the disc's
// files (a folder's or an image's), handed to the disc when it is opened.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/discfiles.h"
#include "core/fileerror.h"
#include "core/text.h"

namespace qm {

class Disc {
public:
    // `files`: the folder's or the image's, whose paths start at `root`.
    Disc(std::filesystem::path root, std::shared_ptr<const DiscFiles> files, TextDecoder decoder = DecodeWindows1252);

    const std::filesystem::path& Root() const { return m_root; }
    // Everything of the disc is read through these.
    const DiscFiles& Files() const { return *m_files; }
    const TextDecoder& Decoder() const { return m_decoder; }

    // Lookups from now on see the disc's folders as they are now. Within a
    // round a folder already listed is taken as it was: a page's dozens of
    // names cost no question to the file system each. The player starts a
    // round with every page it loads.
    void NewLookupRound() const;

    // <disc>/Data/<name>, with '\' turned into '/'. Lexical only: this is the
    // path shown in messages and used when nothing on disc matches.
    std::filesystem::path MakeDataPath(std::string_view name) const;

    // A page name (or commands.ini) in the data folder.
    std::optional<std::filesystem::path> ResolvePage(std::string_view name) const;
    // The page's file when it exists, else the path MakeDataPath gives: the
    // one to open and to name in messages.
    std::filesystem::path PagePath(std::string_view name) const;

    // A media name of a page: relative to the page's folder unless it starts
    // at a drive root.
    std::optional<std::filesystem::path> ResolveMedia(const std::filesystem::path& pageFolder,
                                                      std::string_view name) const;

    // The path a name on the program's drive stands for, whether or not it
    // exists: for messages and for starting what the resolution cannot find.
    std::filesystem::path LexicalOnDrive(std::string_view name) const;

    // A path on the program's drive (a button's run, an on-disc web address,
    // the movie installer): always from the disc folder.
    std::optional<std::filesystem::path> ResolveOnDrive(std::string_view name) const;

    // Whether `path` exists but, once its links are followed, lies outside
    // the disc folder. A lexical path stands in for a name nothing resolves
    // to; when this holds it must be neither opened nor started.
    bool LeadsOffDisc(const std::filesystem::path& path) const;

    // The whole file at a path of this disc (as PagePath gives): a file that
    // really lies elsewhere is not found, and not opened.
    FileError ReadFile(const std::filesystem::path& path, std::string& out) const;

private:
    enum class Anchor {
        DriveRoot,  // a drive letter or leading separator starts at the disc folder
        BaseOnly,   // everything is below the base folder
    };
    std::optional<std::filesystem::path> Resolve(const std::filesystem::path& base, std::string_view name,
                                                 Anchor anchoring = Anchor::DriveRoot) const;
    struct Found {
        std::filesystem::path path;
        bool linkFree = false;  // below the disc folder through no link at all
    };
    std::optional<Found> Walk(const std::filesystem::path& base, std::string_view name, Anchor anchoring) const;
    // Follows `comps` from `from` through the folder listings: by their exact
    // names, or else without regard to case.
    std::optional<Found> Follow(const std::filesystem::path& from, const std::vector<std::string>& comps,
                                bool anyCase) const;
    // Whether the file `p` names really lies in the disc folder, once every
    // link on the way is followed; nullopt when `p` cannot be followed to a
    // file (missing, a dangling or looping link).
    std::optional<bool> IsOnDisc(const std::filesystem::path& p) const;

    std::filesystem::path Lexical(const std::filesystem::path& base, std::string_view name, bool fromDriveRoot) const;

    std::filesystem::path m_root;
    std::shared_ptr<const DiscFiles> m_files;
    std::filesystem::path m_realRoot;  // m_root with its links followed
    TextDecoder m_decoder;
    // Folder listings read once and reused while the folder is unchanged:
    // looking a name up without regard to case must not list the folder at
    // every page. Shared by copies of the disc.
    class FolderCache;
    std::shared_ptr<FolderCache> m_folders;
};

// Whether two full paths name the same page: compared without regard to
// case, as the platform compared its paths.
bool SamePagePath(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace qm
