// Page files and commands.ini from anywhere: parse, then read a page.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/page.h"
#include "core/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    qm::ProfileFile file = qm::ProfileFile::Parse(bytes);
    // The same bytes as the page and as the command map.
    qm::PageModel page = qm::ReadPage(file, file);
    (void)page;
    (void)file.GetInt("General", "AutoClose", 0);
    return 0;
}
