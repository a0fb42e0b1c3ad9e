// Desktop entries from any application folder: the entry read, its Exec line
// split by the entry format's quoting and its field codes expanded for one
// address. The address is always one whole argument of what would run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/desktop_entry.h"

namespace {

void ExpandAndCheck(const std::vector<qm::ExecArg>& exec)
{
    // An address with the characters a shell or the splitting would act on.
    const std::string address = "https://example.org/a b'c\"d$e`f\\g%u;h";
    const std::vector<std::string> args = qm::ExpandExec(exec, address);
    std::size_t holding = 0;
    for (const std::string& a : args)
        holding += a.find(address) != std::string::npos ? 1 : 0;
    if (args.empty() || holding != 1)
        std::abort();  // the address was dropped, split or doubled
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const qm::DesktopEntry entry = qm::ParseDesktopEntry(bytes);
    if (entry.exec)
        ExpandAndCheck(*entry.exec);
    // The same bytes as an Exec value of their own.
    if (const auto exec = qm::ParseExec(bytes))
        ExpandAndCheck(*exec);
    return 0;
}
