// A walk over every file below a folder, for the browser search.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

namespace qm {

// Calls `onFile` with the full path, the name and whether it may be run,
// for every regular file below `root` whose name `wanted` accepts. Only
// those files and entries the listing gives no type for are asked about
// further: a walk over a whole disk stays a walk over its folders. Symbolic
// links are not followed, the walk stays on the file system it starts on,
// folders that cannot be read are skipped, and one listing is open at a
// time. When `stop` becomes true (from another thread) the walk ends at the
// next entry. `folders`, when given, counts the folders read, for another
// thread to show.
void WalkFiles(const std::filesystem::path& root, const std::atomic<bool>* stop,
               const std::function<bool(const char* name)>& wanted,
               const std::function<void(const std::string& path, const char* name, bool executable)>& onFile,
               std::atomic<std::size_t>* folders = nullptr);

}  // namespace qm
