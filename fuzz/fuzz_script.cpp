// Scripts from anywhere: parsed into commands or refused with a line number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const qm::ParsedScript script = qm::ParseScript(text);
    if (!script.error.empty() && script.error.rfind("line ", 0) != 0)
        std::abort();  // an error always names its line
    for (const qm::ScriptCommand& c : script.commands)
        if (c.line < 1 || (c.verb == qm::ScriptCommand::Verb::Wait && c.number < 0))
            std::abort();
    return 0;
}
