// The application: command line, then the inspect command or the player.
#pragma once

namespace qm {

// Runs the program; returns its exit status (0 ok, 1 the page could not be
// read, 2 a usage error).
int RunQuillmark(int argc, char** argv);

}  // namespace qm
