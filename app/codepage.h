// The disc's code page, through Qt's ICU-backed converters.
#pragma once

#include <optional>
#include <string>

#include "core/text.h"

namespace qm {

// A decoder for the named code page, or nullopt when Qt does not know it.
// Windows-1252 uses the core's own table.
std::optional<TextDecoder> MakeCodePageDecoder(const std::string& name);

// Text in the locale's encoding (a command-line argument) as bytes of the
// named code page; unchanged when it cannot be converted.
std::string EncodeToCodePage(const std::string& codepage, const std::string& localText);

}  // namespace qm
