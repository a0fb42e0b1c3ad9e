// A small JSON writer for the inspect output and the trace.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

class JsonWriter {
public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    JsonWriter& Key(std::string_view key);
    JsonWriter& String(std::string_view utf8);
    JsonWriter& Int(std::int64_t value);
    // A finite number, to six significant digits.
    JsonWriter& Number(double value);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();

    const std::string& Text() const { return m_out; }
    std::string Take() { return std::move(m_out); }

private:
    void BeforeValue();

    std::string m_out;
    bool m_needComma = false;
};

// Appends `utf8` as a quoted JSON string; bytes that are not valid UTF-8
// become U+FFFD so the output always stays valid.
void AppendJsonString(std::string& out, std::string_view utf8);

}  // namespace qm
