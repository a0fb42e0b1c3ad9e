// The program from its command line to its exit status.
#pragma once

namespace qm {

// Runs the program; returns its exit status: 0 ended normally, 1 the first
// page could not be opened (or --inspect could not read its page), 2 a usage
// error, 3 a script error.
int RunQuillmark(int argc, char** argv);

}  // namespace qm
