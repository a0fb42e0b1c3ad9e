// Initialization-file ("profile") reading with the answers of the Windows
// per-key readers, from one in-memory index built once per file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qm {

// Values are handed out as at most this many bytes: the original readers
// copied into a 260-byte buffer with room for the terminator.
inline constexpr std::size_t kMaxValueLength = 259;

// A line the reader skips although it is not blank or a comment: no '='
// or no key name, or a key line before the first section.
struct IgnoredLine {
    int number = 0;    // from 1
    std::string text;  // trimmed
    const char* why = "";
};

// One parsed initialization file. Bytes are kept as they are (a single-byte
// Windows code page); nothing is ever written back.
class ProfileFile {
public:
    ProfileFile() = default;  // an absent file: every read gives its default

    // Parses the bytes of a whole file; `ignored`, when given, receives the
    // lines the reader skips.
    static ProfileFile Parse(std::string_view bytes, std::vector<IgnoredLine>* ignored = nullptr);

    // The string read: the value after trimming and unquoting, cut to
    // kMaxValueLength, or the default when the section or key is missing.
    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view defaultValue = {}) const;

    // The integer read: a missing or empty value gives the default; otherwise
    // ReadProfileInt of the value.
    int GetInt(std::string_view section, std::string_view key, int defaultValue) const;

    // True when the section with that name exists (any case).
    bool HasSection(std::string_view section) const;

    bool IsEmpty() const { return m_sections.empty(); }

    // The names of the sections, in file order, each once.
    std::vector<std::string> SectionNames() const;

private:
    struct Entry {
        std::string key;    // as written, trimmed
        std::string value;  // trimmed, unquoted, not yet cut
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };

    const Section* FindSection(std::string_view name) const;
    const Entry* FindEntry(std::string_view section, std::string_view key) const;

    // Sections in file order. A repeated section name adds a second Section;
    // lookups use the first one, as the platform reader does.
    std::vector<Section> m_sections;
    // Folded section name -> index of its first occurrence in m_sections.
    std::unordered_map<std::string, std::size_t> m_sectionIndex;
};

// Where bytes show they are no text file of a single-byte code page: a NUL,
// or a control character other than tab, the line ends, vertical tab, form
// feed and Ctrl+Z. A binary file named like a page is read all the same (the
// platform's reader finds what it finds), but is told.
struct NotText {
    std::size_t offset = 0;  // of the first such byte
    unsigned char byte = 0;
    bool utf16 = false;      // a UTF-16 byte-order mark opens the file
    // For people: "a NUL byte at offset 12", ...
    std::string Words() const;
};
std::optional<NotText> FindNotText(std::string_view bytes);

// Integer conversion of the platform: blanks skipped, one optional sign,
// then decimal digits up to the first other character. No digits gives 0.
// Values beyond 32 bits wrap around modulo 2^32 (the platform accumulated in
// an unsigned 32-bit register and reinterpreted the result as signed).
int ReadProfileInt(std::string_view text);

// ASCII case-insensitive equality, as used for section and key names.
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace qm
