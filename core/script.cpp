#include "core/script.h"

#include <sstream>
#include <vector>

namespace qm {
namespace {

std::string Trim(const std::string& s)
{
    const char* blanks = " \t\r";
    auto b = s.find_first_not_of(blanks);
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

// The words of `s`, split at blanks as the verb is: a space or a tab. Other
// control characters (a vertical tab, a form feed) belong to the word they
// are in, so a dialog's text after its control id is taken as it stands.
std::vector<std::string> Words(const std::string& s)
{
    std::vector<std::string> words;
    for (std::size_t at = s.find_first_not_of(" \t"); at != std::string::npos;
         at = s.find_first_not_of(" \t", at)) {
        const std::size_t end = s.find_first_of(" \t", at);
        words.push_back(s.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    return words;
}

std::optional<int> Integer(const std::string& s, bool allowNegative)
{
    if (s.empty() || s.size() > 9)
        return std::nullopt;
    std::size_t i = 0;
    if (allowNegative && s[0] == '-')
        i = 1;
    if (i == s.size() || s.find_first_not_of("0123456789", i) != std::string::npos)
        return std::nullopt;
    return std::stoi(s);
}

}  // namespace

ParsedScript ParseScript(const std::string& text)
{
    ParsedScript out;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        // A comment starts at a '#' that begins the line or follows a blank;
        // "click Next#2" keeps its index.
        std::string line = raw;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
                line.resize(i);
                break;
            }
        }
        line = Trim(line);
        if (line.empty())
            continue;
        auto fail = [&](const std::string& why) {
            out.error = "line " + std::to_string(lineNo) + ": " + why;
            out.commands.clear();
            return out;
        };
        auto space = line.find_first_of(" \t");
        const std::string verb = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : Trim(line.substr(space));
        const std::vector<std::string> args = Words(rest);

        ScriptCommand c;
        c.line = lineNo;
        if (verb == "click") {
            const std::string first = args.empty() ? "" : args[0];
            if (args.size() == 2 && Integer(args[0], true) && Integer(args[1], true)) {
                c.verb = ScriptCommand::Verb::ClickPoint;
                c.x = *Integer(args[0], true);
                c.y = *Integer(args[1], true);
            } else if (args.size() == 1) {
                c.verb = ScriptCommand::Verb::ClickSection;
                c.text = first;
                if (auto h = first.rfind('#'); h != std::string::npos) {
                    auto n = Integer(first.substr(h + 1), false);
                    if (!n || *n < 1)
                        return fail("click: bad button number in \"" + first + "\"");
                    c.number = *n;
                    c.text = first.substr(0, h);
                }
                if (c.text.empty())
                    return fail("click: no section");
            } else {
                return fail("click wants SECTION[#N] or X Y");
            }
        } else if (verb == "move") {
            if (args.size() != 2 || !Integer(args[0], true) || !Integer(args[1], true))
                return fail("move wants X Y");
            c.verb = ScriptCommand::Verb::Move;
            c.x = *Integer(args[0], true);
            c.y = *Integer(args[1], true);
        } else if (verb == "key") {
            if (rest.empty())
                return fail("key wants a key sequence");
            c.verb = ScriptCommand::Verb::Key;
            c.text = rest;
        } else if (verb == "wait") {
            auto ms = args.size() == 1 ? Integer(args[0], false) : std::nullopt;
            if (!ms)
                return fail("wait wants milliseconds");
            c.verb = ScriptCommand::Verb::Wait;
            c.number = *ms;
        } else if (verb == "snapshot") {
            if (rest.empty())
                return fail("snapshot wants a file");
            c.verb = ScriptCommand::Verb::Snapshot;
            c.text = rest;
        } else if (verb == "dialog") {
            if (args.empty())
                return fail("dialog wants a control id");
            c.verb = ScriptCommand::Verb::Dialog;
            c.dialogId = args[0];
            const std::string after = Trim(rest.substr(args[0].size()));
            c.hasText = !after.empty();
            c.text = after;
        } else if (verb == "drop") {
            if (rest.empty())
                return fail("drop wants a path");
            c.verb = ScriptCommand::Verb::Drop;
            c.text = rest;
        } else if (verb == "quit") {
            if (!args.empty())
                return fail("quit takes nothing");
            c.verb = ScriptCommand::Verb::Quit;
        } else {
            return fail("unknown command \"" + verb + "\"");
        }
        out.commands.push_back(std::move(c));
    }
    return out;
}

}  // namespace qm
