#include "app/PlayedDiscs.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <system_error>

#include "core/discfiles.h"

namespace qm {
namespace {

constexpr int kMaxDiscs = 50;

QString StateFile()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/quillmark/played.ini");
}

// Paths and page names are bytes, whatever their encoding.
QString Bytes(const std::string& s) { return QString::fromLatin1(QByteArray::fromStdString(s).toPercentEncoding()); }
std::string FromBytes(const QString& s) { return QByteArray::fromPercentEncoding(s.toLatin1()).toStdString(); }

std::filesystem::path Tidy(const std::filesystem::path& root)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(root, ec).lexically_normal();
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path())
        p = p.parent_path();  // written with a trailing slash
    return p;
}

}  // namespace

std::string DiscKey(const std::filesystem::path& root, const DiscFiles& files)
{
    const std::filesystem::path path = Tidy(root);
    if (files.IsImage()) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        return "image:" + files.VolumeId() + ":" + std::to_string(ec ? 0 : size) + ":" + path.string();
    }
    return "folder:" + path.string();
}

QString DiscName(const std::filesystem::path& root, const DiscFiles& files)
{
    const std::filesystem::path path = Tidy(root);
    if (const std::string label = files.VolumeId(); files.IsImage() && !label.empty())
        return QString::fromStdString(label);
    return QString::fromStdString(path.filename().string());
}

namespace {

std::vector<PlayedDisc> ReadDiscs(QSettings& s)
{
    std::vector<PlayedDisc> out;
    const int n = s.beginReadArray(QStringLiteral("discs"));
    for (int i = 0; i < n; ++i) {
        s.setArrayIndex(i);
        PlayedDisc d;
        d.key = FromBytes(s.value(QStringLiteral("key")).toString());
        d.path = FromBytes(s.value(QStringLiteral("path")).toString());
        d.name = s.value(QStringLiteral("name")).toString();
        d.lastPlayed = QDateTime::fromString(s.value(QStringLiteral("lastPlayed")).toString(), Qt::ISODate);
        for (const QString& page : s.value(QStringLiteral("history")).toStringList())
            d.history.push_back(FromBytes(page));
        if (!d.key.empty() && !d.path.empty())
            out.push_back(std::move(d));
    }
    s.endArray();
    return out;
}

}  // namespace

std::vector<PlayedDisc> LoadPlayedDiscs()
{
    QSettings s(StateFile(), QSettings::IniFormat);
    return ReadDiscs(s);
}

std::optional<PlayedDisc> FindPlayedDisc(const std::string& key)
{
    for (PlayedDisc& d : LoadPlayedDiscs())
        if (d.key == key)
            return std::move(d);
    return std::nullopt;
}

void RememberPlayedDisc(const PlayedDisc& disc)
{
    // The file read once and written once, by one settings object: each
    // more would read all of it again.
    QDir().mkpath(QFileInfo(StateFile()).absolutePath());
    QSettings s(StateFile(), QSettings::IniFormat);
    std::vector<PlayedDisc> discs = ReadDiscs(s);
    std::erase_if(discs, [&](const PlayedDisc& d) { return d.key == disc.key; });
    discs.insert(discs.begin(), disc);
    if (discs.size() > std::size_t(kMaxDiscs))
        discs.resize(kMaxDiscs);
    s.remove(QStringLiteral("discs"));
    s.beginWriteArray(QStringLiteral("discs"), int(discs.size()));
    for (int i = 0; i < int(discs.size()); ++i) {
        const PlayedDisc& d = discs[std::size_t(i)];
        s.setArrayIndex(i);
        s.setValue(QStringLiteral("key"), Bytes(d.key));
        s.setValue(QStringLiteral("path"), Bytes(d.path.string()));
        s.setValue(QStringLiteral("name"), d.name);
        s.setValue(QStringLiteral("lastPlayed"), d.lastPlayed.toString(Qt::ISODate));
        QStringList history;
        for (const std::string& page : d.history)
            history << Bytes(page);
        s.setValue(QStringLiteral("history"), history);
    }
    s.endArray();
}

}  // namespace qm
