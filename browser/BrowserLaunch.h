// The system side of opening web addresses: the stored choice, the dialogs,
// the default browser and starting a browser program.
#pragma once

#include <QPointer>
#include <QWidget>

#include <filesystem>

#include "core/browser.h"
#include "core/trace.h"

namespace qm {

class CBrowserLaunch : public BrowserHost {
public:
    // `owner`: the page view, owner of the message and the dialog.
    CBrowserLaunch(Trace& trace, std::filesystem::path searchRoot) : m_trace(trace), m_searchRoot(std::move(searchRoot)) {}
    void SetOwner(QWidget* owner) { m_owner = owner; }

    std::string ReadBrowserChoice() override;
    void StoreBrowserChoice(const std::string& choice) override;
    bool SelectBrowser(std::string& choice) override;
    bool HasDefaultBrowser() override;
    bool OpenWithDefaultBrowser(const std::string& address) override;
    bool StartBrowser(const std::string& program, const std::string& address) override;
    void ShowStartFailed() override;

private:
    Trace& m_trace;
    std::filesystem::path m_searchRoot;
    QPointer<QWidget> m_owner;
};

}  // namespace qm
