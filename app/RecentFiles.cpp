#include "app/RecentFiles.h"

#include <string>
#include <vector>

namespace qm {

RecentFiles::RecentFiles()
    : m_settings(QStringLiteral("Local AppWizard-Generated Applications"), QStringLiteral("CD Browser"))
{
    m_settings.beginGroup(QStringLiteral("Recent File List"));
    std::vector<std::string> paths;
    for (int i = 1; i <= int(RecentFileList::kSize); ++i)
        paths.push_back(m_settings.value(QStringLiteral("File%1").arg(i)).toString().toStdString());
    m_list.Set(paths);
}

void RecentFiles::Add(const std::filesystem::path& path)
{
    m_list.Add(path.string());
    m_changed = true;
}

void RecentFiles::Save()
{
    if (!m_changed)
        return;
    m_changed = false;
    const auto& paths = m_list.Paths();
    for (std::size_t i = 0; i < RecentFileList::kSize; ++i) {
        const QString key = QStringLiteral("File%1").arg(i + 1);
        if (i < paths.size())
            m_settings.setValue(key, QString::fromStdString(paths[i]));
        else
            m_settings.remove(key);
    }
    m_settings.sync();
}

}  // namespace qm
