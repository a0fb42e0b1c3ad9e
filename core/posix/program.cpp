#include "core/posix/program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace qm {

bool IsExecutableFile(const std::filesystem::path& file)
{
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> FindProgram(std::string_view name, std::string_view pathList)
{
    if (name.empty())
        return std::nullopt;
    if (name.find('/') != std::string_view::npos) {
        const std::filesystem::path p(name);
        if (p.is_absolute() && IsExecutableFile(p))
            return p;
        return std::nullopt;
    }
    while (!pathList.empty()) {
        const auto colon = std::min(pathList.find(':'), pathList.size());
        const std::filesystem::path dir(pathList.substr(0, colon));
        pathList.remove_prefix(std::min(colon + 1, pathList.size()));
        if (!dir.is_absolute())
            continue;
        const std::filesystem::path candidate = dir / name;
        if (IsExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

}  // namespace qm
