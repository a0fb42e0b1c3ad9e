// The check's two outputs: JSON for tools, text for people.
#include <cstdio>

#include "core/check.h"
#include "core/json.h"
#include "core/text.h"

namespace qm {
namespace {

std::size_t ReachablePages(const CheckResult& r)
{
    std::size_t n = 0;
    for (const CheckedPage& p : r.pages)
        n += p.reachable ? 1 : 0;
    return n;
}

std::uint64_t MediaBytes(const CheckResult& r)
{
    std::uint64_t n = 0;
    for (const auto& [path, file] : r.media)
        n += file.bytes;
    return n;
}

const char* SeverityName(Severity s) { return s == Severity::Error ? "error" : "warning"; }

}  // namespace

std::string PlayProblemText(const Disc& disc, const std::filesystem::path& folder, ProblemWhat what,
                            std::string_view file, ProblemReason reason, std::string_view detail,
                            std::string_view role)
{
    const std::string part = !role.empty()                  ? std::string(role)
                             : what == ProblemWhat::Button ? "picture"
                                                           : ProblemWhatName(what);
    std::string text = std::string(file) + ": " + part;
    if (reason != ProblemReason::Missing) {
        std::string words = reason == ProblemReason::Truncated ? FileErrorWords(FileError::Truncated)
                            : detail.empty()                    ? std::string(ProblemReasonName(reason))
                                                                : std::string(detail);
        // The check's words come from reading the file as it reads it: a
        // file that cannot be read says why, a bitmap refused says what is
        // wrong with it.
        const bool bitmap = what == ProblemWhat::Background || what == ProblemWhat::Button;
        const bool media = bitmap || what == ProblemWhat::Sound || what == ProblemWhat::Text ||
                           what == ProblemWhat::Movie;
        if (media && (reason == ProblemReason::Unreadable || (bitmap && reason == ProblemReason::Invalid)))
            if (const auto path = disc.ResolveMedia(folder, file)) {
                std::string bytes;
                const FileError e = disc.Files().Read(*path, bytes, bitmap ? std::size_t(64) << 20 : 0);
                if (e != FileError::None && e != FileError::TooLarge)
                    words = FileErrorWords(e);
                else if (bitmap && reason == ProblemReason::Invalid)
                    words = WhyBitmapRefused(bytes);
            }
        return text + ": " + words;
    }
    text += " not found";
    if (what != ProblemWhat::Setting && what != ProblemWhat::Page)
        if (auto lost = FolderPastEnd(disc, what == ProblemWhat::Program ? disc.Root() : folder, file,
                                      what == ProblemWhat::Program))
            return text + ": " + FolderPastEndWords(*lost);
    // Where a copy of the disc left it under another name, as the check says.
    const std::string name(file);
    const auto cut = name.find_last_of("\\/");
    std::optional<std::filesystem::path> in = folder;
    if (cut != std::string::npos)
        in = disc.ResolveMedia(folder, cut == 0 ? name.substr(0, 1) : name.substr(0, cut));
    if (in && what != ProblemWhat::Setting && what != ProblemWhat::Page)
        if (auto near = FindNearMiss(disc.Files(), *in, cut == std::string::npos ? name : name.substr(cut + 1))) {
            const std::string suggestion = cut == std::string::npos ? *near : name.substr(0, cut + 1) + *near;
            text += "; the disc has " + suggestion + " (use " + suggestion + ")";
        }
    if (!detail.empty())
        text += " (" + std::string(detail) + ")";
    return text;
}

std::string CheckJsonUnusable(const std::string& error)
{
    JsonWriter j;
    j.BeginObject();
    j.Key("readable").Bool(false);
    j.Key("error").String(error);
    j.EndObject();
    return j.Take() + "\n";
}

std::string CheckJson(const CheckResult& r)
{
    JsonWriter j;
    j.BeginObject();
    j.Key("disc").String(r.title);
    j.Key("firstPage").String(r.firstPage);
    j.Key("readable").Bool(r.readable);
    if (!r.readable)
        j.Key("error").String(r.error);
    j.Key("pages").BeginArray();
    for (const CheckedPage& p : r.pages) {
        j.BeginObject();
        j.Key("name").String(p.name);
        j.Key("reachable").Bool(p.reachable);
        j.Key("readable").Bool(p.readable);
        j.Key("background").String(p.background);
        j.Key("width").Int(p.width);
        j.Key("height").Int(p.height);
        j.Key("links").BeginArray();
        for (const std::string& l : p.links)
            j.String(l);
        j.EndArray();
        j.EndObject();
    }
    j.EndArray();
    j.Key("problems").BeginArray();
    for (const CheckProblem& p : r.problems) {
        j.BeginObject();
        j.Key("page").String(p.page);
        j.Key("section").String(p.section);
        j.Key("kind").String(CheckKindName(p.kind));
        j.Key("severity").String(SeverityName(SeverityOf(p.kind)));
        j.Key("file").String(p.file);
        j.Key("detail").String(p.detail);
        if (!p.suggestion.empty())
            j.Key("suggestion").String(p.suggestion);
        j.EndObject();
    }
    j.EndArray();
    j.Key("summary").BeginObject();
    j.Key("pages").Int(std::int64_t(r.pages.size()));
    j.Key("reachablePages").Int(std::int64_t(ReachablePages(r)));
    j.Key("mediaFiles").Int(std::int64_t(r.media.size()));
    j.Key("mediaBytes").Int(std::int64_t(MediaBytes(r)));
    j.Key("errors").Int(std::int64_t(r.Errors()));
    j.Key("warnings").Int(std::int64_t(r.Warnings()));
    if (r.image) {
        j.Key("image").BeginObject();
        j.Key("sectors").Int(std::int64_t(r.image->sectors));
        j.Key("held").Int(std::int64_t(r.image->held));
        j.EndObject();
    }
    j.Key("byKind").BeginObject();
    for (CheckKind k : kAllCheckKinds)
        j.Key(CheckKindName(k)).Int(std::int64_t(r.Count(k)));
    j.EndObject();
    j.EndObject();
    j.EndObject();
    return j.Take() + "\n";
}

std::string CheckText(const CheckResult& r, bool colour)
{
    auto paint = [&](const char* code, const std::string& s) {
        return colour ? std::string("\x1b[") + code + "m" + s + "\x1b[0m" : s;
    };
    // Names and words from the disc go to a terminal: no control character
    // of theirs reaches it.
    auto safe = [](const std::string& s) { return EscapeControls(s); };
    std::string out;
    if (!r.readable)
        return "cannot check the disc: " + safe(r.error) + "\n";
    std::string current;
    bool first = true;
    for (const CheckProblem& p : r.problems) {
        if (first || p.page != current) {
            out += paint("1", safe(p.page)) + "\n";
            current = p.page;
            first = false;
        }
        const Severity s = SeverityOf(p.kind);
        char head[64];
        std::snprintf(head, sizeof head, "%-8s %-18s", SeverityName(s), CheckKindName(p.kind));
        out += "  " + paint(s == Severity::Error ? "31" : "33", head);
        if (!p.section.empty())
            out += " [" + safe(p.section) + "]";
        if (!p.file.empty())
            out.append(" ").append(safe(p.file)).append(":");
        out.append(" ").append(safe(p.detail));
        if (!p.suggestion.empty())
            out += " (use " + safe(p.suggestion) + ")";
        out += "\n";
    }
    if (r.problems.empty())
        out += paint("32", "no problems found") + "\n";
    const std::size_t reachable = ReachablePages(r);
    out += "\n" + std::to_string(r.pages.size()) + " pages (" + std::to_string(reachable) + " reachable from " +
           safe(r.firstPage) + "), " + std::to_string(r.media.size()) + " media files (" + FormatSize(MediaBytes(r)) + "); " +
           std::to_string(r.Errors()) + " errors, " + std::to_string(r.Warnings()) + " warnings\n";
    std::string kinds;
    for (CheckKind k : kAllCheckKinds)
        if (std::size_t n = r.Count(k))
            kinds += (kinds.empty() ? "" : ", ") + std::string(CheckKindName(k)) + " " + std::to_string(n);
    if (!kinds.empty())
        out += kinds + "\n";
    if (r.image)
        out += ImageHeldWords(*r.image) + "\n";
    return out;
}

std::string ImageHeldWords(const ImageHeld& image)
{
    return "the image holds " + std::to_string(image.Percent()) + " % of its " + std::to_string(image.sectors) +
           " sectors: it is cut short";
}

std::string FormatSize(std::uint64_t bytes)
{
    char buf[32];
    if (bytes >= 1024 * 1024)
        std::snprintf(buf, sizeof buf, "%.1f MB", double(bytes) / (1024.0 * 1024.0));
    else if (bytes >= 1024)
        std::snprintf(buf, sizeof buf, "%.1f KB", double(bytes) / 1024.0);
    else
        std::snprintf(buf, sizeof buf, "%llu bytes", static_cast<unsigned long long>(bytes));
    return buf;
}

}  // namespace qm
