#include "core/trace.h"

#include "core/text.h"

namespace qm {
namespace {

void Strings(JsonWriter& j, const std::vector<std::string>& values)
{
    j.BeginArray();
    for (const std::string& v : values)
        j.String(v);
    j.EndArray();
}

const char* DialogResultName(DialogResult r)
{
    switch (r) {
    case DialogResult::Open: return "open";
    case DialogResult::Ok: return "ok";
    case DialogResult::Cancel: return "cancel";
    }
    return "cancel";
}

}  // namespace

const char* ProblemWhatName(ProblemWhat what)
{
    switch (what) {
    case ProblemWhat::Page: return "page";
    case ProblemWhat::Background: return "background";
    case ProblemWhat::Button: return "button";
    case ProblemWhat::Sound: return "sound";
    case ProblemWhat::Text: return "text";
    case ProblemWhat::Movie: return "movie";
    case ProblemWhat::Commands: return "commands";
    case ProblemWhat::Program: return "program";
    case ProblemWhat::Setting: return "setting";
    }
    return "page";
}

const char* ProblemReasonName(ProblemReason reason)
{
    switch (reason) {
    case ProblemReason::Missing: return "missing";
    case ProblemReason::Unreadable: return "unreadable";
    case ProblemReason::Invalid: return "invalid";
    case ProblemReason::Unsupported: return "unsupported";
    case ProblemReason::NotText: return "not-text";
    case ProblemReason::Truncated: return "truncated";
    }
    return "invalid";
}

void Trace::Write(std::string_view ev, const std::function<void(JsonWriter&)>& fields)
{
    if (!Enabled())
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

void Trace::Open(std::string_view name, const std::optional<std::filesystem::path>& path, std::string_view result,
                 const std::vector<std::string>& history)
{
    Write("open", [&](JsonWriter& j) {
        j.Key("name").String(name).Key("path");
        if (path)
            j.String(path->string());
        else
            j.Null();
        j.Key("result").String(result).Key("history");
        Strings(j, history);
    });
}

void Trace::New(const std::vector<std::string>& history)
{
    Write("new", [&](JsonWriter& j) {
        j.Key("history");
        Strings(j, history);
    });
}

void Trace::SoundPlay(std::string_view file, bool loop)
{
    Write("sound", [&](JsonWriter& j) { j.Key("op").String("play").Key("file").String(file).Key("loop").Bool(loop); });
}

void Trace::SoundStop()
{
    Write("sound", [](JsonWriter& j) { j.Key("op").String("stop"); });
}

void Trace::Element(std::string_view kind, std::string_view section, unsigned id, int x, int y, int w, int h)
{
    Write("element", [&](JsonWriter& j) {
        j.Key("kind").String(kind).Key("section").String(section).Key("id").Int(id);
        j.Key("x").Int(x).Key("y").Int(y).Key("w").Int(w).Key("h").Int(h);
    });
}

void Trace::Release(const std::vector<unsigned>& ids)
{
    Write("release", [&](JsonWriter& j) {
        j.Key("ids").BeginArray();
        for (unsigned id : ids)
            j.Int(id);
        j.EndArray();
    });
}

void Trace::Timer(std::string_view kind, unsigned id, long long ms)
{
    Write("timer", [&](JsonWriter& j) { j.Key("kind").String(kind).Key("id").Int(id).Key("ms").Int(ms); });
}

void Trace::Scroll(int bookmark, int x, int y)
{
    Write("scroll", [&](JsonWriter& j) { j.Key("bookmark").Int(bookmark).Key("x").Int(x).Key("y").Int(y); });
}

void Trace::Hover(unsigned id, bool on)
{
    Write("hover", [&](JsonWriter& j) { j.Key("id").Int(id).Key("on").Bool(on); });
}

void Trace::Url(std::string_view url)
{
    Write("url", [&](JsonWriter& j) { j.Key("url").String(url); });
}

void Trace::Start(std::string_view what, std::string_view file, const std::vector<std::string>& args, bool ok)
{
    Write("start", [&](JsonWriter& j) {
        j.Key("what").String(what).Key("file").String(file).Key("args");
        Strings(j, args);
        j.Key("ok").Bool(ok);
    });
}

void Trace::Setting(std::string_view key, std::string_view value)
{
    Write("setting", [&](JsonWriter& j) { j.Key("key").String(key).Key("value").String(value); });
}

void Trace::Message(std::string_view caption, std::string_view text)
{
    Write("message", [&](JsonWriter& j) { j.Key("caption").String(caption).Key("text").String(text); });
}

void Trace::Dialog(std::string_view title, DialogResult result)
{
    Write("dialog", [&](JsonWriter& j) { j.Key("title").String(title).Key("result").String(DialogResultName(result)); });
}

void Trace::Movie(unsigned id, std::string_view state, std::string_view detail)
{
    Write("movie", [&](JsonWriter& j) {
        j.Key("id").Int(id).Key("state").String(state);
        if (!detail.empty())
            j.Key("detail").String(detail);
    });
}

void Trace::Problem(ProblemWhat what, std::string_view file, ProblemReason reason, std::string_view detail,
                    std::string_view role)
{
    if (m_problems && !m_closed) {
        // A terminal sees this: the disc's names and words, escaped.
        std::string line;
        if (m_problemWords) {
            line = "quillmark: " + EscapeControls(m_problemWords(what, file, reason, detail, role));
        } else {
            line = std::string("quillmark: ") + ProblemWhatName(what) + " " + EscapeControls(file) + ": " +
                   ProblemReasonName(reason);
            if (!detail.empty())
                line += " (" + EscapeControls(detail) + ")";
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), m_problems);
        std::fflush(m_problems);
    }
    Write("problem", [&](JsonWriter& j) {
        j.Key("what").String(ProblemWhatName(what)).Key("file").String(file);
        j.Key("reason").String(ProblemReasonName(reason));
        if (!detail.empty())
            j.Key("detail").String(detail);
    });
}

void Trace::Scale(double factor, int screenW, int screenH, int viewW, int viewH)
{
    Write("scale", [&](JsonWriter& j) {
        j.Key("factor");
        if (factor == double(std::int64_t(factor)))
            j.Int(std::int64_t(factor));
        else
            j.Number(factor);
        j.Key("screen").BeginArray().Int(screenW).Int(screenH).EndArray();
        j.Key("view").BeginArray().Int(viewW).Int(viewH).EndArray();
    });
}

void Trace::Window(std::string_view mode)
{
    Write("window", [&](JsonWriter& j) { j.Key("mode").String(mode); });
}

void Trace::Snapshot(std::string_view file)
{
    Write("snapshot", [&](JsonWriter& j) { j.Key("file").String(file); });
}

void Trace::Idle(int seconds)
{
    Write("idle", [&](JsonWriter& j) { j.Key("seconds").Int(seconds); });
}

void Trace::SearchEnd(bool stopped, std::size_t folders, std::size_t found)
{
    Write("search", [&](JsonWriter& j) {
        j.Key("result").String(stopped ? "stopped" : "done");
        j.Key("folders").Int(static_cast<std::int64_t>(folders));
        j.Key("found").Int(static_cast<std::int64_t>(found));
    });
}

void Trace::SoundMute(bool muted)
{
    Write("sound", [&](JsonWriter& j) { j.Key("op").String(muted ? "mute" : "unmute"); });
}

void Trace::Exit(std::string_view reason, int status, std::string_view signal)
{
    Write("exit", [&](JsonWriter& j) {
        j.Key("reason").String(reason);
        if (!signal.empty())
            j.Key("signal").String(signal);
        j.Key("status").Int(status);
    });
    m_closed = true;
}

}  // namespace qm
