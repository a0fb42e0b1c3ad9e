// The list of the four pages last opened, kept where the framework kept it
// in the user's configuration.
#pragma once

#include <QSettings>

#include <filesystem>

#include "core/document.h"

namespace qm {

class RecentFiles {
public:
    RecentFiles() = default;
    ~RecentFiles() { Save(); }
    // Puts the page first, in memory only: a page change must not wait for
    // the disk.
    void Add(const std::filesystem::path& path);
    // Writes the list when it changed; called at every ending, and once
    // more on the way out in case an ending was missed. The stored list is
    // read only then: nothing of it is needed before, and start-up does
    // not wait for it.
    void Save();

private:
    RecentFileList m_added;  // the pages opened in this run, the latest first
    bool m_changed = false;
};

}  // namespace qm
