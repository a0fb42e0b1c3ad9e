// Whether a program can be run, and where PATH finds one.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace qm {

// A regular file (links followed) that this user may execute.
bool IsExecutableFile(const std::filesystem::path& file);

// `name` as the system would run it: a name with a slash as it is (only when
// absolute), a bare name through the folders of `pathList` (a PATH value;
// empty and relative entries are skipped, the current folder is never
// searched). nullopt when nothing runnable is there.
std::optional<std::filesystem::path> FindProgram(std::string_view name, std::string_view pathList);

}  // namespace qm
