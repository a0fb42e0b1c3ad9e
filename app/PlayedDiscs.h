// The discs played on this machine, for the start window and for resuming
// a disc where it was left: kept in this user's state folder
// ($XDG_STATE_HOME/quillmark/played.ini, ~/.local/state by default), never
// among a disc's own settings.
#pragma once

#include <QDateTime>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qm {

class DiscFiles;

struct PlayedDisc {
    std::string key;             // DiscKey
    std::filesystem::path path;  // the disc folder, or its image file
    QString name;
    QDateTime lastPlayed;
    // The page history when the program ended, the page on screen first:
    // names as the disc spells them.
    std::vector<std::string> history;
};

// How a disc is known again: a folder by its path; an image by its volume
// id, size and path (another image at the same path is another disc).
// `files`: the disc's, as it was opened.
std::string DiscKey(const std::filesystem::path& root, const DiscFiles& files);

// The disc's name for people: an image's volume label, else the folder's
// or file's name.
QString DiscName(const std::filesystem::path& root, const DiscFiles& files);

// The discs, the one played last first.
std::vector<PlayedDisc> LoadPlayedDiscs();
std::optional<PlayedDisc> FindPlayedDisc(const std::string& key);

// Records `disc` as played last, in place of its earlier record; the
// oldest go beyond a few dozen.
void RememberPlayedDisc(const PlayedDisc& disc);

}  // namespace qm
