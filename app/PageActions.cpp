#include "app/PageActions.h"

#include "app/Quillmark.h"
#include "core/browser.h"
#include "ui/BrowserLaunch.h"
#include "ui/ProgramStart.h"
#include "view/QuillmarkView.h"

namespace qm {

void CPageActions::DestroyMainWindow() { m_app.Exit("exit"); }

void CPageActions::SetCurrentURL(const std::string& url)
{
    if (m_app.Ending())
        return;
    m_currentURL = MakeCurrentURL(m_disc, url);
    m_trace.Url(m_currentURL);
}

void CPageActions::LaunchBrowser()
{
    qm::LaunchBrowser(m_currentURL, m_browser);  // works on its own copy of the address
}

void CPageActions::SelectAndStoreBrowser() { m_browser.SelectAndStoreBrowser(); }

void CPageActions::ScrollToBookmark(int number)
{
    if (!m_app.Ending() && m_app.View())
        m_app.View()->ScrollToBookmark(number);
}

void CPageActions::SetPendingBookmark(int number) { m_app.Document().SetPendingBookmark(number); }

void CPageActions::OpenPage(const std::string& name) { m_app.OpenDocumentFile(name); }

void CPageActions::StartProgram(const std::string& run)
{
    StartFromDisc("program", m_disc.Decoder()(run), ProgramPath(m_disc, run), m_trace, m_app.Run());
}

}  // namespace qm
