#include "app/RecentFiles.h"

#include <string>
#include <vector>

namespace qm {

void RecentFiles::Add(const std::filesystem::path& path)
{
    m_added.Add(path.string());
    m_changed = true;
}

void RecentFiles::Save()
{
    if (!m_changed)
        return;
    m_changed = false;
    QSettings settings(QStringLiteral("Local AppWizard-Generated Applications"), QStringLiteral("CD Browser"));
    settings.beginGroup(QStringLiteral("Recent File List"));
    std::vector<std::string> stored;
    for (int i = 1; i <= int(RecentFileList::kSize); ++i)
        stored.push_back(settings.value(QStringLiteral("File%1").arg(i)).toString().toStdString());
    RecentFileList list;
    list.Set(stored);
    // This run's pages over the stored ones, as if each had been added to
    // them in its turn.
    const std::vector<std::string>& added = m_added.Paths();
    for (auto it = added.rbegin(); it != added.rend(); ++it)
        list.Add(*it);
    const auto& paths = list.Paths();
    for (std::size_t i = 0; i < RecentFileList::kSize; ++i) {
        const QString key = QStringLiteral("File%1").arg(i + 1);
        if (i < paths.size())
            settings.setValue(key, QString::fromStdString(paths[i]));
        else
            settings.remove(key);
    }
    settings.sync();
}

}  // namespace qm
