// Text of disc files: bytes of a single-byte Windows code page.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qm {

// Converts bytes of the disc's code page to UTF-8. The core keeps page text
// as bytes and converts only where a name meets the file system or output.
using TextDecoder = std::function<std::string(std::string_view)>;

// Windows-1252, the code page of most discs; the default decoder.
std::string DecodeWindows1252(std::string_view bytes);

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t cp);

// Whether the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

// A simple case fold for file-name matching: ASCII, Latin-1, Latin
// Extended-A, Greek, Cyrillic and full-width Latin, the letters that the
// single-byte Windows code pages (and Shift_JIS) can carry. Invalid UTF-8
// bytes are kept as they are.
std::string FoldFileName(std::string_view utf8);

}  // namespace qm
