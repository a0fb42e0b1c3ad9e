// The list of the four pages last opened, kept where the framework kept it
// in the user's configuration.
#pragma once

#include <QSettings>

#include <filesystem>

#include "core/document.h"

namespace qm {

class RecentFiles {
public:
    RecentFiles();
    ~RecentFiles() { Save(); }
    // Puts the page first, in memory only: a page change must not wait for
    // the disk.
    void Add(const std::filesystem::path& path);
    // Writes the list when it changed; called at every ending, and once
    // more on the way out in case an ending was missed.
    void Save();

private:
    QSettings m_settings;
    RecentFileList m_list;
    bool m_changed = false;
};

}  // namespace qm
