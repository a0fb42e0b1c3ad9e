// The trace: one JSON object per line, flushed as it happens, for authors
// checking a disc and for end-to-end tests.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace qm {

class Trace {
public:
    Trace() = default;  // off
    // Writes to `file` (not owned; stderr for "-").
    explicit Trace(std::FILE* file) : m_file(file) {}

    bool Enabled() const { return m_file != nullptr; }

    // Writes {"ev": ev, ...fields, "t": ms}; `fields` adds keys to the open
    // object and "t" is the time since the trace began, in milliseconds.
    void Event(std::string_view ev, const std::function<void(JsonWriter&)>& fields = {});

private:
    std::FILE* m_file = nullptr;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

}  // namespace qm
