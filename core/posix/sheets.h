// Text sheets beside a dump of a disc's sectors, read for the dump's data
// track: a CUE sheet (.cue) and cdrdao's table of contents (.toc). Each
// names its data file by its own name alone, in the sheet's folder: a sheet
// never leads to a file elsewhere.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/posix/track.h"

namespace qm {

// The first track of a CUE sheet: its FILE and the TRACK after it, which
// must be data (MODE1/2048, MODE1/2352, MODE2/2336 or MODE2/2352). Nullopt
// with a message for people otherwise.
std::optional<DataTrack> ReadCueSheet(const std::filesystem::path& cue, std::string_view text, std::string& error);

// The first track of a cdrdao table of contents: its mode (MODE1,
// MODE1_RAW, MODE2, MODE2_FORM1, MODE2_FORM_MIX or MODE2_RAW, with RW or
// RW_RAW sub-channel data or none) and its data in order (DATAFILE, FILE,
// ZERO, PREGAP and START, with byte offsets and lengths or MSF lengths).
// Nullopt with a message for people otherwise.
std::optional<DataTrack> ReadTocSheet(const std::filesystem::path& toc, std::string_view text, std::string& error);

}  // namespace qm
