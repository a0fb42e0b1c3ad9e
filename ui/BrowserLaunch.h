// The system side of opening web addresses: the stored choice, the dialogs,
// the default browser and starting a browser program.
#pragma once

#include <QPointer>
#include <QWidget>

#include <filesystem>

#include "core/browser.h"
#include "core/runstate.h"
#include "core/trace.h"

namespace qm {

class CBrowserLaunch : public BrowserHost {
public:
    CBrowserLaunch(Trace& trace, RunState& run, std::filesystem::path searchRoot)
        : m_trace(trace), m_run(run), m_searchRoot(std::move(searchRoot))
    {
    }
    // The page view: owner of the message and the dialog.
    void SetOwner(QWidget* owner) { m_owner = owner; }

    // Every operation does nothing (and answers no, or cancel) once the
    // program is ending.
    std::string ReadBrowserChoice() override;
    void StoreBrowserChoice(const std::string& choice) override;
    bool SelectBrowser(std::string& choice) override;
    bool HasDefaultBrowser() override;
    bool OpenWithDefaultBrowser(const std::string& address) override;
    bool StartBrowser(const std::string& program, const std::string& address) override;
    void ShowStartFailed() override;

    // The Select Browser dialog, then the choice stored: after Cancel the
    // empty choice, so the next launch asks again. Nothing is stored when
    // the program's end closed the dialog.
    void SelectAndStoreBrowser();

private:
    Trace& m_trace;
    RunState& m_run;
    std::filesystem::path m_searchRoot;
    QPointer<QWidget> m_owner;
};

}  // namespace qm
