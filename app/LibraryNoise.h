// What Qt's libraries print that a person cannot act on (no sound server
// on this machine, no runtime folder in this session) is kept off standard
// error unless -v asks for everything; the player's own words are printed
// by the player itself and are never filtered.
#pragma once

namespace qm {

void QuietLibraryNoise(bool verbose);

// Whether a message of Qt's (its logging category and text) is such noise.
bool IsLibraryNoise(const char* category, const char* message);

}  // namespace qm
