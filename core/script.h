// Scripts that drive the running player as a person would: one command a
// line, '#' starts a comment.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qm {

struct ScriptCommand {
    enum class Verb { ClickSection, ClickPoint, Move, Key, Wait, Snapshot, Dialog, Drop, Quit };
    Verb verb = Verb::Quit;
    int line = 0;
    std::string text;  // section (ClickSection), keys, file, dialog text, dropped path
    int number = 1;    // N of SECTION#N; ms of wait
    int x = 0, y = 0;
    std::string dialogId;
    bool hasText = false;  // dialog ID TEXT
};

struct ParsedScript {
    std::vector<ScriptCommand> commands;
    std::string error;  // "line N: ..." when the script is malformed
};

ParsedScript ParseScript(const std::string& text);

}  // namespace qm
