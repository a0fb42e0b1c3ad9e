#include "core/text.h"

#include <cstdint>
#include <cstdio>

#include <unicode/uchar.h>

namespace qm {
namespace {

// 0x80..0x9F of Windows-1252; the five unassigned bytes map to the C1
// controls of the same value, as the usual converters do.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The code point of the well-formed UTF-8 sequence at the start of `s` and
// its length, or a length of 0 when the bytes there are not one (a stray or
// truncated sequence, an overlong form, a surrogate, beyond U+10FFFF).
struct Decoded {
    char32_t cp = 0;
    std::size_t length = 0;
};

Decoded DecodeOne(std::string_view s)
{
    auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || len > s.size())
        return {};
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(s[k]);
        if ((b & 0xC0) != 0x80)
            return {};
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return {};
    return {cp, len};
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::string DecodeWindows1252(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        // A run of ASCII, the same in UTF-8, at once.
        std::size_t ascii = i;
        while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80)
            ++ascii;
        out.append(bytes.substr(i, ascii - i));
        if (ascii == bytes.size())
            break;
        const unsigned char b = static_cast<unsigned char>(bytes[ascii]);
        AppendUtf8(out, b < 0xA0 ? kCp1252High[b - 0x80] : char32_t(b));
        i = ascii + 1;
    }
    return out;
}

bool IsValidUtf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        const Decoded d = DecodeOne(s.substr(i));
        if (d.length == 0)
            return false;
        i += d.length;
    }
    return true;
}

std::string EscapeControls(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    char buf[16];
    for (std::size_t i = 0; i < s.size();) {
        const Decoded d = DecodeOne(s.substr(i));
        if (d.length == 0) {
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[i]));
            out += buf;
            ++i;
            continue;
        }
        const char32_t cp = d.cp;
        const bool control = cp < 0x20 || cp == 0x7f;
        const bool c1 = cp >= 0x80 && cp <= 0x9f;
        // Embeddings, overrides and isolates: a name could show as another.
        const bool bidi = (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
        if (control)
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
        else if (c1 || bidi)
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
        if (control || c1 || bidi)
            out += buf;
        else
            out.append(s.substr(i, d.length));
        i += d.length;
    }
    return out;
}

std::string FoldFileName(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const Decoded d = DecodeOne(s.substr(i));
        if (d.length == 0) {
            out += s[i];  // a byte that is not UTF-8 matches only itself
            ++i;
            continue;
        }
        // Simple folding, one code point to one: a name folds to the same
        // length, and "SS" never matches a sharp s.
        AppendUtf8(out, static_cast<char32_t>(u_foldCase(static_cast<UChar32>(d.cp), U_FOLD_CASE_DEFAULT)));
        i += d.length;
    }
    return out;
}

std::string AsciiLower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

}  // namespace qm
