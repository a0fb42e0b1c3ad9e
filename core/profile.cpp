#include "core/profile.h"

#include <algorithm>
#include <cstdio>

namespace qm {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Around lines, names and values a CR is a blank too, and so is Ctrl+Z, the
// end-of-file mark of DOS editors that discs of the period still carry.
bool IsTrimmed(char c) { return IsBlank(c) || c == '\r' || c == '\x1a'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsTrimmed(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsTrimmed(s.back()))
        s.remove_suffix(1);
    return s;
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string Fold(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = FoldAscii(c);
    return out;
}

std::string_view Unquote(std::string_view v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return true;
}

ProfileFile ProfileFile::Parse(std::string_view bytes, std::vector<IgnoredLine>* ignored)
{
    ProfileFile file;
    // A byte-order mark would otherwise hide the first section.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);

    Section* current = nullptr;
    int number = 0;
    auto skip = [&](std::string_view line, const char* why) {
        if (ignored)
            ignored->push_back(IgnoredLine{number, std::string(line), why});
    };
    while (!bytes.empty()) {
        ++number;
        // CR, LF and CR LF all end a line, as the platform's reader has it
        // (files from a Mac of the period end theirs with CR alone). CR CR LF,
        // a CR LF file converted once more, is one line end too.
        std::size_t eol = bytes.find_first_of("\r\n");
        std::string_view line = bytes.substr(0, eol);
        std::size_t next = bytes.size();
        if (eol != std::string_view::npos) {
            next = eol + 1;
            if (bytes[eol] == '\r') {
                if (bytes.substr(next, 1) == "\n")
                    next += 1;
                else if (bytes.substr(next, 2) == "\r\n")
                    next += 2;
            }
        }
        bytes.remove_prefix(next);
        // The platform reader works on C strings: a NUL ends the line's text.
        if (std::size_t nul = line.find('\0'); nul != std::string_view::npos)
            line = line.substr(0, nul);
        line = Trim(line);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            std::string_view name = line.substr(1);
            if (std::size_t close = name.find(']'); close != std::string_view::npos)
                name = name.substr(0, close);
            name = Trim(name);
            file.m_sectionIndex.try_emplace(Fold(name), file.m_sections.size());
            file.m_sections.push_back(Section{std::string(name), {}});
            current = &file.m_sections.back();
            continue;
        }
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || current == nullptr) {
            // neither a key line nor inside a section
            skip(line, eq == std::string_view::npos ? "no '='" : "outside any section");
            continue;
        }
        std::string_view key = Trim(line.substr(0, eq));
        if (key.empty()) {
            skip(line, "no key before '='");
            continue;
        }
        std::string_view value = Unquote(Trim(line.substr(eq + 1)));
        current->entries.push_back(Entry{std::string(key), std::string(value)});
    }
    return file;
}

const ProfileFile::Section* ProfileFile::FindSection(std::string_view name) const
{
    auto it = m_sectionIndex.find(Fold(Trim(name)));
    return it == m_sectionIndex.end() ? nullptr : &m_sections[it->second];
}

std::vector<std::string> ProfileFile::SectionNames() const
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < m_sections.size(); ++i)
        if (m_sectionIndex.at(Fold(m_sections[i].name)) == i)
            out.push_back(m_sections[i].name);
    return out;
}

bool ProfileFile::HasSection(std::string_view section) const { return FindSection(section) != nullptr; }

const ProfileFile::Entry* ProfileFile::FindEntry(std::string_view section, std::string_view key) const
{
    const Section* s = FindSection(section);
    if (s == nullptr)
        return nullptr;
    key = Trim(key);
    for (const Entry& e : s->entries)
        if (EqualsNoCase(e.key, key))
            return &e;
    return nullptr;
}

std::string ProfileFile::GetString(std::string_view section, std::string_view key,
                                   std::string_view defaultValue) const
{
    const Entry* e = FindEntry(section, key);
    std::string_view v = e ? std::string_view(e->value) : defaultValue;
    return std::string(v.substr(0, kMaxValueLength));
}

int ProfileFile::GetInt(std::string_view section, std::string_view key, int defaultValue) const
{
    const Entry* e = FindEntry(section, key);
    // The platform read the value as a string first and gave the default
    // when that came back empty.
    if (e == nullptr || e->value.empty())
        return defaultValue;
    return ReadProfileInt(std::string_view(e->value).substr(0, kMaxValueLength));
}

std::optional<NotText> FindNotText(std::string_view bytes)
{
    if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF")
        return NotText{0, static_cast<unsigned char>(bytes[0]), true};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x1a)
            continue;
        if (c < 0x20 || c == 0x7f)
            return NotText{i, c, false};
    }
    return std::nullopt;
}

std::string NotText::Words() const
{
    if (utf16)
        return "UTF-16 text, not a single-byte code page";
    char buf[80];
    if (byte == 0)
        std::snprintf(buf, sizeof buf, "a NUL byte at offset %zu", offset);
    else
        std::snprintf(buf, sizeof buf, "a control character (0x%02x) at offset %zu", byte, offset);
    return buf;
}

int ReadProfileInt(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + std::uint32_t(text[i] - '0');
    if (negative)
        value = 0u - value;
    return static_cast<int>(value);  // two's complement reinterpretation
}

}  // namespace qm
