// Questions to the media backend itself.
#pragma once

namespace qm {

// Whether QuickTime files can be played here; asked once per run. Tests
// and diagnosis can say there is no player (QUILLMARK_QUICKTIME=absent).
bool QuickTimeAvailable();

}  // namespace qm
