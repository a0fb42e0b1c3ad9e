#include "app/PlayedDiscs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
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

// The file is in the settings format Qt's programs write (INI, as
// QSettings writes it: a [discs] section of numbered entries and their
// count), read and written here directly. The settings class reads the
// whole file again for each object made, and locks and flushes it to disk
// at every write: at the end of every run that cost more than the run's
// own start.

// A section's keys and their values as the file holds them (escaped).
using Section = std::map<QString, QByteArray>;
using IniFile = std::map<QString, Section>;

// Keys: "\\" for "/", %XX and %UXXXX for anything but letters, digits, "_-.".
QString UnescapedKey(QByteArrayView key)
{
    QString out;
    for (qsizetype i = 0; i < key.size();) {
        const char c = key[i];
        if (c == '\\') {
            out += QLatin1Char('/');
            ++i;
            continue;
        }
        if (c == '%' && i + 1 < key.size()) {
            const bool wide = key[i + 1] == 'U';
            const qsizetype digits = wide ? 4 : 2, from = i + 1 + (wide ? 1 : 0);
            bool ok = false;
            const int code = from + digits <= key.size() ? key.sliced(from, digits).toByteArray().toInt(&ok, 16) : 0;
            if (ok) {
                out += QChar(code);
                i = from + digits;
                continue;
            }
        }
        out += QLatin1Char(c);
        ++i;
    }
    return out;
}

QByteArray EscapedKey(const QString& key)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const QChar ch : key) {
        const char16_t c = ch.unicode();
        if (c == u'/') {
            out += '\\';
        } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                   c == u'-' || c == u'.') {
            out += char(c);
        } else if (c <= 0xFF) {
            out += '%';
            out += hex[c / 16];
            out += hex[c % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hex[(c >> shift) & 0xF];
        }
    }
    return out;
}

// A value: a string, or a list of them separated by commas, with quotes,
// backslash escapes (C's, and \x, octal) and UTF-8 text; "@Invalid()" is
// nothing, "@@" a leading "@".
QStringList UnescapedValues(QByteArrayView raw, bool* isList = nullptr)
{
    QStringList out;
    QByteArray current;  // UTF-8 of the value being read
    bool list = false, quoted = false, wasQuoted = false;
    qsizetype keep = 0;  // what trailing blanks may not be cut below
    auto finish = [&] {
        if (!wasQuoted)
            while (current.size() > keep && (current.endsWith(' ') || current.endsWith('\t')))
                current.chop(1);
        out << QString::fromUtf8(current);
        current.clear();
        keep = 0;
        wasQuoted = false;
    };
    auto skipBlanks = [&](qsizetype& i) {
        while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t'))
            ++i;
    };
    qsizetype i = 0;
    skipBlanks(i);
    while (i < raw.size()) {
        const char c = raw[i];
        if (c == '\\' && i + 1 < raw.size()) {
            const char e = raw[i + 1];
            i += 2;
            static const char from[] = "abfnrtv\"?'\\", to[] = "\a\b\f\n\r\t\v\"?'\\";
            if (const char* at = std::strchr(from, e); at && e) {
                current += to[at - from];
            } else if (e == 'x' || (e >= '0' && e <= '7')) {
                const int base = e == 'x' ? 16 : 8;
                unsigned code = e == 'x' ? 0 : unsigned(e - '0');
                while (i < raw.size()) {
                    const int d = QChar::fromLatin1(raw[i]).digitValue();
                    const int hexd = std::isxdigit(static_cast<unsigned char>(raw[i]))
                                         ? (std::isdigit(static_cast<unsigned char>(raw[i])) ? raw[i] - '0'
                                                                                              : (raw[i] | 0x20) - 'a' + 10)
                                         : -1;
                    const int v = base == 16 ? hexd : (d >= 0 && d < 8 ? d : -1);
                    if (v < 0)
                        break;
                    code = code * unsigned(base) + unsigned(v);
                    ++i;
                }
                current += QString(QChar(char16_t(code))).toUtf8();
            } else if (e == '\n' || e == '\r') {  // a line carried on
                if (i < raw.size() && (raw[i] == '\n' || raw[i] == '\r') && raw[i] != e)
                    ++i;
            }
            keep = current.size();
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
            wasQuoted = true;
            ++i;
            if (!quoted)
                skipBlanks(i);
            continue;
        }
        if (c == ',' && !quoted) {
            list = true;
            finish();
            ++i;
            skipBlanks(i);
            continue;
        }
        current += c;
        ++i;
    }
    finish();
    if (isList)
        *isList = list;
    if (!list && out.size() == 1) {
        if (out.front() == QLatin1String("@Invalid()"))
            return {};
        if (out.front().startsWith(QLatin1String("@@")))
            out.front().remove(0, 1);
    }
    return out;
}

QString UnescapedString(QByteArrayView raw)
{
    bool list = false;
    const QStringList values = UnescapedValues(raw, &list);
    return list ? values.join(QLatin1String(", ")) : values.value(0);
}

void AppendEscaped(const QString& s, QByteArray& out)
{
    const qsizetype start = out.size();
    bool quotes = false, hexNext = false;
    const QString text = s.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + s : s;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u';' || c == u',' || c == u'=')
            quotes = true;
        if (hexNext && c < 0x80 && std::isxdigit(int(c))) {
            out += "\\x" + QByteArray::number(int(c), 16);
            continue;
        }
        hexNext = false;
        switch (c) {
        case u'\0': out += "\\0"; hexNext = true; break;
        case u'\a': out += "\\a"; break;
        case u'\b': out += "\\b"; break;
        case u'\f': out += "\\f"; break;
        case u'\n': out += "\\n"; break;
        case u'\r': out += "\\r"; break;
        case u'\t': out += "\\t"; break;
        case u'\v': out += "\\v"; break;
        case u'"':
        case u'\\':
            out += '\\';
            out += char(c);
            break;
        default:
            if (c <= 0x1F) {
                out += "\\x" + QByteArray::number(int(c), 16);
                hexNext = true;
            } else if (c < 0x80) {
                out += char(c);
            } else {
                // UTF-8, a surrogate pair as its one code point.
                char32_t code = c;
                if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                    code = QChar::surrogateToUcs4(c, text.at(++i).unicode());
                if (code < 0x800) {
                    out += char(0xC0 | (code >> 6));
                } else if (code < 0x10000) {
                    out += char(0xE0 | (code >> 12));
                    out += char(0x80 | ((code >> 6) & 0x3F));
                } else {
                    out += char(0xF0 | (code >> 18));
                    out += char(0x80 | ((code >> 12) & 0x3F));
                    out += char(0x80 | ((code >> 6) & 0x3F));
                }
                out += char(0x80 | (code & 0x3F));
            }
        }
    }
    if (quotes || (out.size() > start && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

QByteArray EscapedList(const QStringList& values)
{
    if (values.isEmpty())
        return "@Invalid()";
    QByteArray out;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i)
            out += ", ";
        AppendEscaped(values[i], out);
    }
    return out;
}

QByteArray EscapedString(const QString& s)
{
    QByteArray out;
    AppendEscaped(s, out);
    return out;
}

IniFile ReadIni(const QString& file)
{
    IniFile ini;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return ini;
    const QByteArray text = f.readAll();
    QString section = QStringLiteral("General");
    qsizetype i = 0;
    while (i < text.size()) {
        // A line, carried on where it ends in a backslash.
        qsizetype end = i;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') {
            if (text[end] == '\\' && end + 1 < text.size())
                ++end;
            ++end;
        }
        QByteArrayView line(text.constData() + i, end - i);
        i = end;
        while (i < text.size() && (text[i] == '\n' || text[i] == '\r'))
            ++i;
        line = line.trimmed();
        if (line.isEmpty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            const qsizetype close = line.indexOf(']');
            section = UnescapedKey(line.sliced(1, (close < 0 ? line.size() : close) - 1));
            if (section.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0)
                section = QStringLiteral("General");
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        ini[section][UnescapedKey(line.first(eq).trimmed())] = line.sliced(eq + 1).trimmed().toByteArray();
    }
    return ini;
}

std::vector<PlayedDisc> ReadDiscs(const IniFile& ini)
{
    std::vector<PlayedDisc> out;
    const auto found = ini.find(QStringLiteral("discs"));
    if (found == ini.end())
        return out;
    const Section& discs = found->second;
    auto value = [&](int i, const char* name) {
        const auto v = discs.find(QString::number(i) + QLatin1Char('/') + QLatin1String(name));
        return v == discs.end() ? QByteArray() : v->second;
    };
    const auto size = discs.find(QStringLiteral("size"));
    const int n = size == discs.end() ? 0 : UnescapedString(size->second).toInt();
    for (int i = 1; i <= n; ++i) {
        PlayedDisc d;
        d.key = FromBytes(UnescapedString(value(i, "key")));
        d.path = FromBytes(UnescapedString(value(i, "path")));
        d.name = UnescapedString(value(i, "name"));
        d.lastPlayed = QDateTime::fromString(UnescapedString(value(i, "lastPlayed")), Qt::ISODate);
        for (const QString& page : UnescapedValues(value(i, "history")))
            d.history.push_back(FromBytes(page));
        if (!d.key.empty() && !d.path.empty())
            out.push_back(std::move(d));
    }
    return out;
}

// Written whole to a file of its own beside it, which then takes its place:
// a reader never sees half of it.
bool WriteIni(const QString& file, const IniFile& ini)
{
    QByteArray text;
    for (const auto& [section, keys] : ini) {
        if (keys.empty())
            continue;
        text += '[' + EscapedKey(section) + "]\n";
        for (const auto& [key, value] : keys)
            text += EscapedKey(key) + '=' + value + '\n';
        text += '\n';
    }
    const QString temporary = file + QStringLiteral(".new");
    QFile out(temporary);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text) != text.size()) {
        out.remove();
        return false;
    }
    out.close();
    return std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(file).constData()) == 0;
}

}  // namespace

std::vector<PlayedDisc> LoadPlayedDiscs() { return ReadDiscs(ReadIni(StateFile())); }

std::optional<PlayedDisc> FindPlayedDisc(const std::string& key)
{
    for (PlayedDisc& d : LoadPlayedDiscs())
        if (d.key == key)
            return std::move(d);
    return std::nullopt;
}

void RememberPlayedDisc(const PlayedDisc& disc)
{
    const QString file = StateFile();
    QDir().mkpath(QFileInfo(file).absolutePath());
    IniFile ini = ReadIni(file);
    std::vector<PlayedDisc> discs = ReadDiscs(ini);
    std::erase_if(discs, [&](const PlayedDisc& d) { return d.key == disc.key; });
    discs.insert(discs.begin(), disc);
    if (discs.size() > std::size_t(kMaxDiscs))
        discs.resize(kMaxDiscs);
    Section& out = ini[QStringLiteral("discs")];
    out.clear();  // the other sections stay as they were
    for (int i = 0; i < int(discs.size()); ++i) {
        const PlayedDisc& d = discs[std::size_t(i)];
        const QString at = QString::number(i + 1) + QLatin1Char('/');
        out[at + QStringLiteral("key")] = EscapedString(Bytes(d.key));
        out[at + QStringLiteral("path")] = EscapedString(Bytes(d.path.string()));
        out[at + QStringLiteral("name")] = EscapedString(d.name);
        out[at + QStringLiteral("lastPlayed")] = EscapedString(d.lastPlayed.toString(Qt::ISODate));
        QStringList history;
        for (const std::string& page : d.history)
            history << Bytes(page);
        out[at + QStringLiteral("history")] = EscapedList(history);
    }
    out[QStringLiteral("size")] = QByteArray::number(qsizetype(discs.size()));
    WriteIni(file, ini);
}

}  // namespace qm
