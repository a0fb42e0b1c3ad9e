// What a click on a page button does: a fixed order of tests on the
// button's fields, each action through the host.
#pragma once

#include <functional>
#include <string>

#include "core/disc.h"

namespace qm {

// The button's fields that decide a click. The dispatcher works on a copy:
// several actions destroy the button (the page changes under it), and
// nothing of it may be touched after them.
struct ClickFields {
    std::string target;
    std::string url;
    int bookmark = -1;
    std::string run;
    std::string target2;
};

class ClickHost {
public:
    virtual ~ClickHost() = default;
    virtual void DestroyMainWindow() = 0;                    // "Exit"
    virtual void SetCurrentURL(const std::string& url) = 0;  // the button's URL, raw
    virtual void LaunchBrowser() = 0;                        // "GotoInternet"
    virtual void SelectAndStoreBrowser() = 0;                // "GotoSetup"
    virtual void ScrollToBookmark(int number) = 0;
    virtual void SetPendingBookmark(int number) = 0;
    virtual void OpenPage(const std::string& name) = 0;  // through the page-opening operation
    virtual void StartProgram(const std::string& run) = 0;
};

// Runs one click. `keepTarget` is called when "GotoInternet" hands over to
// target2, so the button can keep the new target for later clicks; the
// button must make that call safe when it no longer exists.
void DispatchClick(ClickFields fields, ClickHost& host, const std::function<void(const std::string&)>& keepTarget);

// The current web address made from a button's URL: a value without a
// colon, or with a drive letter, names a file under the disc folder (the
// program's drive here); anything else, such as an address with a scheme,
// stays as written. UTF-8. Empty when a link would lead it off the disc.
std::string MakeCurrentURL(const Disc& disc, const std::string& raw);

// The program a button's run names: a path from the root of the program's
// drive, which is the disc folder here. Empty when a link would lead it
// off the disc.
std::filesystem::path ProgramPath(const Disc& disc, const std::string& run);

}  // namespace qm
