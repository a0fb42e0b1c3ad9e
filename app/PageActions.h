// What a button's click does on this system: the dispatcher's host.
#pragma once

#include <string>

#include "core/click.h"
#include "core/trace.h"

namespace qm {

class CQuillmarkApp;
class CBrowserLaunch;

class CPageActions : public ClickHost {
public:
    CPageActions(CQuillmarkApp& app, CBrowserLaunch& browser, const Disc& disc, Trace& trace)
        : m_app(app), m_browser(browser), m_disc(disc), m_trace(trace)
    {
    }

    void DestroyMainWindow() override;
    void SetCurrentURL(const std::string& url) override;
    void LaunchBrowser() override;
    void SelectAndStoreBrowser() override;
    void ScrollToBookmark(int number) override;
    void SetPendingBookmark(int number) override;
    void OpenPage(const std::string& name) override;
    void StartProgram(const std::string& run) override;

private:
    CQuillmarkApp& m_app;
    CBrowserLaunch& m_browser;
    const Disc& m_disc;
    Trace& m_trace;
    std::string m_currentURL;  // UTF-8; empty at start, never cleared
};

}  // namespace qm
