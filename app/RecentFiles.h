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
    // Puts the page first; written to disk by QSettings in the background
    // and at the end.
    void Add(const std::filesystem::path& path);
    void Sync() { m_settings.sync(); }

private:
    QSettings m_settings;
    RecentFileList m_list;
};

}  // namespace qm
