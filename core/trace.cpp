#include "core/trace.h"

namespace qm {

void Trace::Event(std::string_view ev, const std::function<void(JsonWriter&)>& fields)
{
    if (m_file == nullptr)
        return;
    JsonWriter j;
    j.BeginObject().Key("ev").String(ev);
    if (fields)
        fields(j);
    j.Key("t").Int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start)
                       .count());
    j.EndObject();
    std::string line = j.Take();
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), m_file);
    std::fflush(m_file);
}

}  // namespace qm
