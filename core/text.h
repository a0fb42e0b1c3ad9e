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

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points beyond U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Text from a disc made safe for a terminal: control characters (C0, DEL,
// C1) and the marks that reorder a line's letters as \xNN or \uNNNN, bytes
// that are not UTF-8 as \xNN. Everything else, the backslash of disc names
// too, stays as it is.
std::string EscapeControls(std::string_view utf8);

// The Unicode simple case fold of each code point, for matching file names
// without regard to case: every letter of the Windows code pages and of
// full-width Latin folds with its other case. Bytes that are not UTF-8 are
// kept as they are.
std::string FoldFileName(std::string_view utf8);

// A-Z as a-z, every other byte as it is: for names that are ASCII by their
// definition (extensions, keys, MIME types), where no code page applies.
std::string AsciiLower(std::string_view s);

}  // namespace qm
