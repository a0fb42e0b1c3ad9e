#include "core/desktop_entry.h"

#include <algorithm>

#include "core/text.h"

namespace qm {
namespace {

bool IsAddressCode(char c) { return c == 'u' || c == 'U' || c == 'f' || c == 'F'; }

bool IsKnownCode(char c)
{
    // %i %c %k, and the deprecated ones, which are removed.
    return IsAddressCode(c) || std::string_view("ickdDnNvm").find(c) != std::string_view::npos;
}

void AddText(ExecArg& arg, char c)
{
    if (arg.empty() || arg.back().code != 0)
        arg.push_back({});
    arg.back().text += c;
}

// The escapes of a string value: \s \n \t \r \\. Others stay as written, so
// that the Exec line's own quoting still sees its \" \$ \`.
std::string Unescape(std::string_view v)
{
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        switch (v[i + 1]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default: out += v[i]; out += v[i + 1]; break;
        }
        ++i;
    }
    return out;
}

std::string_view Trim(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::optional<std::vector<ExecArg>> ParseExec(std::string_view exec)
{
    std::vector<ExecArg> args;
    ExecArg arg;
    bool inArg = false;  // an argument has begun (a quoted "" is one)
    const std::size_t n = exec.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = exec[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inArg)
                args.push_back(std::move(arg));
            arg.clear();
            inArg = false;
            continue;
        }
        inArg = true;
        if (c == '"' || c == '\'') {
            // Inside quotes only a literal percent may appear (as %%): a code
            // there would be expanded into text the program reads whole.
            std::size_t j = i + 1;
            for (;; ++j) {
                if (j == n)
                    return std::nullopt;  // unterminated
                const char q = exec[j];
                if (q == c)
                    break;
                if (c == '"' && q == '\\' && j + 1 < n &&
                    std::string_view("\"`$\\").find(exec[j + 1]) != std::string_view::npos) {
                    AddText(arg, exec[++j]);
                } else if (q == '%') {
                    if (j + 1 == n || exec[j + 1] != '%')
                        return std::nullopt;
                    AddText(arg, exec[++j]);
                } else {
                    AddText(arg, q);
                }
            }
            i = j;
        } else if (c == '\\') {
            if (i + 1 == n)
                return std::nullopt;
            AddText(arg, exec[++i]);
        } else if (c == '%') {
            if (i + 1 == n)
                return std::nullopt;
            const char code = exec[++i];
            if (code == '%')
                AddText(arg, '%');
            else if (IsKnownCode(code))
                arg.push_back({{}, code});
            else
                return std::nullopt;
        } else {
            AddText(arg, c);
        }
    }
    if (inArg)
        args.push_back(std::move(arg));
    if (args.empty() || args.front().empty())
        return std::nullopt;
    for (const ExecPiece& p : args.front())
        if (p.code != 0 || p.text.empty())
            return std::nullopt;  // the program's name is plain text
    int addressCodes = 0;
    for (const ExecArg& a : args)
        for (const ExecPiece& p : a) {
            if (!IsAddressCode(p.code))
                continue;
            ++addressCodes;
            // A list of addresses stands alone as an argument.
            if ((p.code == 'U' || p.code == 'F') && a.size() != 1)
                return std::nullopt;
        }
    if (addressCodes > 1)
        return std::nullopt;
    return args;
}

std::vector<std::string> ExpandExec(const std::vector<ExecArg>& exec, const std::string& address)
{
    std::vector<std::string> out;
    bool placed = false;
    for (const ExecArg& arg : exec) {
        std::string text;
        bool kept = arg.empty();  // a quoted "" is an empty argument
        for (const ExecPiece& p : arg) {
            if (p.code == 0) {
                text += p.text;
                kept = true;
            } else if (IsAddressCode(p.code)) {
                text += address;
                kept = placed = true;
            }
        }
        if (kept)
            out.push_back(std::move(text));
    }
    if (!placed)
        out.push_back(address);
    return out;
}

DesktopEntry ParseDesktopEntry(std::string_view text)
{
    DesktopEntry e;
    bool inGroup = false;
    std::vector<std::string> seen;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto eq = line.find('=');
        if (!inGroup || eq == std::string_view::npos)
            continue;
        const std::string key(Trim(line.substr(0, eq)));
        const std::string_view value = Trim(line.substr(eq + 1));
        // A key given twice is an error of the file; the first one counts.
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            continue;
        seen.push_back(key);
        if (key == "Type")
            e.application = value == "Application";
        else if (key == "Hidden")
            e.hidden = value == "true";
        else if (key == "NoDisplay")
            e.noDisplay = value == "true";
        else if (key == "Name")
            e.name = Unescape(value);
        else if (key == "TryExec")
            e.tryExec = Unescape(value);
        else if (key == "Path")
            e.path = Unescape(value);
        else if (key == "Exec")
            e.exec = ParseExec(Unescape(value));
        else if (key == "MimeType") {
            std::string_view list = value;
            while (!list.empty()) {
                const auto semi = std::min(list.find(';'), list.size());
                const std::string type = AsciiLower(Trim(list.substr(0, semi)));
                if (type == "x-scheme-handler/http" || type == "x-scheme-handler/https")
                    e.opensWeb = true;
                list.remove_prefix(std::min(semi + 1, list.size()));
            }
        }
    }
    return e;
}

std::vector<std::filesystem::path> ApplicationFolders(const char* home, const char* xdgDataHome,
                                                      const char* xdgDataDirs)
{
    using std::filesystem::path;
    std::optional<path> dataHome;
    if (xdgDataHome && path(xdgDataHome).is_absolute())
        dataHome = path(xdgDataHome);
    else if (home && path(home).is_absolute())
        dataHome = path(home) / ".local/share";
    std::vector<path> dataDirs;
    if (xdgDataDirs && *xdgDataDirs) {
        std::string_view list = xdgDataDirs;
        while (!list.empty()) {
            const auto colon = std::min(list.find(':'), list.size());
            const path p(list.substr(0, colon));
            if (p.is_absolute())
                dataDirs.push_back(p);
            list.remove_prefix(std::min(colon + 1, list.size()));
        }
    } else {
        dataDirs = {"/usr/local/share", "/usr/share"};
    }

    std::vector<path> out;
    auto add = [&](const path& p) {
        path normal = p.lexically_normal();
        if (normal.has_filename() == false)
            normal = normal.parent_path();
        if (std::find(out.begin(), out.end(), normal) == out.end())
            out.push_back(normal);
    };
    if (dataHome)
        add(*dataHome / "applications");
    for (const path& d : dataDirs)
        add(d / "applications");
    // Flatpak and Snap export their applications here; a session usually has
    // them in XDG_DATA_DIRS already, and then they keep that place.
    if (dataHome)
        add(*dataHome / "flatpak/exports/share/applications");
    add("/var/lib/flatpak/exports/share/applications");
    add("/var/lib/snapd/desktop/applications");
    return out;
}

std::string DesktopFileId(const std::filesystem::path& relative)
{
    std::string id = relative.generic_string();
    std::replace(id.begin(), id.end(), '/', '-');
    return id;
}

}  // namespace qm
