// The system side of opening web addresses: the stored choice, the dialogs,
// the default browser and starting a browser program.
#pragma once

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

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

    // Every operation does nothing (and answers no) once the program is
    // ending.
    std::string ReadBrowserChoice() override;
    void StoreBrowserChoice(const std::string& choice) override;
    bool HasDefaultBrowser() override;
    bool OpenWithDefaultBrowser(const std::string& address) override;
    bool StartBrowser(const std::string& program, const std::string& address) override;

    // The dialogs, modal to the owner's window: each returns at once, and
    // its answer comes later. Nothing opens once the program is ending:
    // nullptr, and no answer.
    // Select Browser: the choice on OK, nullopt on Cancel or when the
    // program's end closed it.
    QWidget* SelectBrowser(std::function<void(std::optional<std::string>)> answered);
    // "Your selected browser failed to run!": `closed` once it is closed.
    QWidget* ShowStartFailed(std::function<void()> closed);

private:
    Trace& m_trace;
    RunState& m_run;
    std::filesystem::path m_searchRoot;
    QPointer<QWidget> m_owner;
};

}  // namespace qm
