// What a click on a page button does: a fixed order of tests on the
// button's fields, giving the actions to take.
#pragma once

#include <string>
#include <vector>

#include "core/disc.h"

namespace qm {

// The button's fields that decide a click, copied when it is clicked.
struct ClickFields {
    std::string target;
    std::string url;
    int bookmark = -1;
    std::string run;
    std::string target2;
};

// One thing a click does, in the order the dispatcher decided.
struct ClickAction {
    enum class Kind {
        Exit,             // "Exit": the program ends
        SetURL,           // `text`: the button's URL, raw
        LaunchBrowser,    // "GotoInternet": the current address in the chosen browser
        KeepTarget,       // `text`: the button's target from now on (target2 after "GotoInternet")
        ChooseBrowser,    // "GotoSetup": the Select Browser dialog, then the choice stored
        Scroll,           // `number`: a bookmark of the page on screen
        PendingBookmark,  // `number`: the bookmark the next page opened scrolls to
        Open,             // `text`: through the page-opening operation
        Run,              // `text`: a program from the disc
    };
    Kind kind;
    std::string text;
    int number = 0;
    bool operator==(const ClickAction&) const = default;
};

// What one click does: the fixed order of tests on a copy of the button's
// fields. Nothing is done here; the page session applies the actions in
// turn, so no action can pull the button from under the dispatcher.
std::vector<ClickAction> DispatchClick(ClickFields fields);

// The current web address made from a button's URL: a value without a
// colon, or with a drive letter, names a file under the disc folder (the
// program's drive here); anything else, such as an address with a scheme,
// stays as written. UTF-8. Empty when a link would lead it off the disc.
std::string MakeCurrentURL(const Disc& disc, const std::string& raw);
// Whether a button's URL names a file on the disc (no scheme, or a drive
// letter) rather than a web address.
bool IsOnDiscAddress(const std::string& raw);

// The program a button's run names: a path from the root of the program's
// drive, which is the disc folder here. Empty when a link would lead it
// off the disc.
std::filesystem::path ProgramPath(const Disc& disc, const std::string& run);

}  // namespace qm
