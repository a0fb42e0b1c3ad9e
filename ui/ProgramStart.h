// Starting a program or opening a document from the disc.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/runstate.h"
#include "core/trace.h"

namespace qm {

class DiscFiles;

// Starts a program on the disc directly, with no shell between, so nothing
// in its name can become a command; a document that is not a program opens
// with the system's handler for it. `what` names it in the trace (program,
// installer). Whether it really ran is not looked at beyond the start.
// Nothing starts once the program is ending.
// `written` is the name as the page wrote it, for the trace's problems;
// `files` are the disc's (a program inside an image is started from this
// user's copy of it).
bool StartFromDisc(const char* what, std::string_view written, const std::filesystem::path& path,
                   const DiscFiles& files, Trace& trace, const RunState& run);

}  // namespace qm
