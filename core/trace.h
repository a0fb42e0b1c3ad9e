// The trace: one JSON object per line, flushed as it happens, for authors
// checking a disc and for end-to-end tests. Each event has one function
// here, named by it; callers pass values and never spell a key.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace qm {

// What a `problem` event is about, and why the file or setting is unusable.
enum class ProblemWhat { Page, Background, Button, Sound, Text, Movie, Commands, Program, Setting };
enum class ProblemReason {
    Missing,      // no file of that name
    Unreadable,   // there, but cannot be read (permissions, a special file, an I/O error)
    Invalid,      // read, but not what it claims to be
    Unsupported,  // well-formed, but nothing here can play or show it
    NotText,      // a page file that holds NULs or control characters: read all the same
    Truncated,    // it lies past the end of a disc image cut short, or in a folder that does
};

enum class DialogResult { Open, Ok, Cancel };

class Trace {
public:
    Trace() = default;  // off
    // Writes to `file` (not owned; stderr for "-").
    explicit Trace(std::FILE* file) : m_file(file) {}

    bool Enabled() const { return m_file != nullptr && !m_closed; }

    // Every `problem` event is also told to `out` as one line for people,
    // trace or no trace: "quillmark: " and the words `words` gives, else
    // "sound sound\hum.wav: missing". `role` is the part the file plays
    // where `what` has several (a button's "up", "down" or "hilite"), for
    // the words alone.
    using ProblemWords = std::function<std::string(ProblemWhat, std::string_view file, ProblemReason,
                                                   std::string_view detail, std::string_view role)>;
    void EchoProblems(std::FILE* out, ProblemWords words = {})
    {
        m_problems = out;
        m_problemWords = std::move(words);
    }

    // A page-opening operation returned. `history` is decoded, most recent first.
    void Open(std::string_view name, const std::optional<std::filesystem::path>& path, std::string_view result,
              const std::vector<std::string>& history);
    void New(const std::vector<std::string>& history);
    void SoundPlay(std::string_view file, bool loop);
    void SoundStop();
    void Element(std::string_view kind, std::string_view section, unsigned id, int x, int y, int w, int h);
    void Release(const std::vector<unsigned>& ids);
    void Timer(std::string_view kind, unsigned id, long long ms);
    void Scroll(int bookmark, int x, int y);
    void Hover(unsigned id, bool on);
    void Url(std::string_view url);
    void Start(std::string_view what, std::string_view file, const std::vector<std::string>& args, bool ok);
    void Setting(std::string_view key, std::string_view value);
    void Message(std::string_view caption, std::string_view text);
    void Dialog(std::string_view title, DialogResult result);
    // `detail` goes with "failed": the media backend's words.
    void Movie(unsigned id, std::string_view state, std::string_view detail = {});
    void Problem(ProblemWhat what, std::string_view file, ProblemReason reason, std::string_view detail = {},
                 std::string_view role = {});
    // Once at start: how many screen pixels a page pixel takes, the screen in
    // its own pixels, the view's client area in page pixels.
    void Scale(double factor, int screenW, int screenH, int viewW, int viewH);
    // The frame became full screen ("full") or a window ("windowed").
    void Window(std::string_view mode);
    // A picture of the screen was saved.
    void Snapshot(std::string_view file);
    // No input for `seconds`: the player starts again at the first page.
    void Idle(int seconds);
    // All sound muted or back.
    void SoundMute(bool muted);
    // The browser search ended: walked to its end, or stopped by the user.
    void SearchEnd(bool stopped, std::size_t folders, std::size_t found);
    // The program ends. Always the last line: the trace is closed after it.
    // `signal` names the signal that ended it ("TERM"), where one did.
    void Exit(std::string_view reason, int status, std::string_view signal = {});

private:
    // Writes {"ev": ev, ...fields, "t": ms}; "t" is the time since the trace
    // began, in milliseconds.
    void Write(std::string_view ev, const std::function<void(JsonWriter&)>& fields);

    std::FILE* m_file = nullptr;
    std::FILE* m_problems = nullptr;
    ProblemWords m_problemWords;
    bool m_closed = false;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

const char* ProblemWhatName(ProblemWhat what);
const char* ProblemReasonName(ProblemReason reason);

}  // namespace qm
