// The desktop's application entries (".desktop" files): which of them open
// web addresses, and the argument list their Exec line gives for one
// address. Only the text is read here; finding and reading the files is the
// caller's.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// One argument of an Exec line, as literal text and field codes in order.
struct ExecPiece {
    std::string text;  // literal text when `code` is 0
    char code = 0;     // the letter of a field code ('u', 'U', 'f', 'F', 'i', ...)
    bool operator==(const ExecPiece&) const = default;
};
using ExecArg = std::vector<ExecPiece>;

// An Exec value (its string escapes already undone) split into arguments
// by the entry format's quoting: double quotes with \" \` \$ \\ inside,
// single quotes literal, a backslash outside quotes taking the next
// character. nullopt when it cannot be run safely: empty, an unterminated
// quote, an unknown field code, a code in the program's name or inside
// quotes, more than one code for the address, or %U/%F sharing an argument.
std::optional<std::vector<ExecArg>> ParseExec(std::string_view exec);

// The argument list for one address: %u %U %f %F become the address (one
// argument, never split or quoted), %% a percent sign, and the other codes
// (%i %c %k and the deprecated ones) are dropped, with an argument made of
// them alone. Without a code for it, the address is added at the end.
std::vector<std::string> ExpandExec(const std::vector<ExecArg>& exec, const std::string& address);

// What a ".desktop" file's [Desktop Entry] group says.
struct DesktopEntry {
    bool application = false;  // Type=Application
    bool hidden = false;       // Hidden=true: the entry counts as deleted
    bool noDisplay = false;    // NoDisplay=true: not shown to the user
    bool opensWeb = false;     // MimeType names x-scheme-handler/http or https
    std::string name;          // Name, unlocalised
    std::string tryExec;       // TryExec: the program that must be installed
    std::string path;          // Path: the folder to start in
    std::optional<std::vector<ExecArg>> exec;  // nullopt: missing or unusable
};
DesktopEntry ParseDesktopEntry(std::string_view text);

// The folders that hold the desktop's application entries, most important
// first: $XDG_DATA_HOME (or ~/.local/share), each of $XDG_DATA_DIRS (or
// /usr/local/share:/usr/share), then the Flatpak and Snap exports. Null or
// empty variables take their defaults; relative entries are ignored, as the
// base-directory rules say.
std::vector<std::filesystem::path> ApplicationFolders(const char* home, const char* xdgDataHome,
                                                      const char* xdgDataDirs);

// An entry's desktop-file id from its path below an application folder:
// "kde/konqueror.desktop" is "kde-konqueror.desktop".
std::string DesktopFileId(const std::filesystem::path& relative);

}  // namespace qm
