#include "core/click.h"

#include "core/page.h"

namespace qm {

void DispatchClick(ClickFields f, ClickHost& host, const std::function<void(const std::string&)>& keepTarget)
{
    // target2 is followed at most once per click: a "GotoInternet" target2
    // on a "GotoInternet" button would otherwise repeat for ever.
    bool followedTarget2 = false;
    for (;;) {
        if (f.target == names::kExit) {
            host.DestroyMainWindow();
            return;
        }
        if (!f.url.empty())
            host.SetCurrentURL(f.url);
        if (f.target == names::kGotoInternet) {
            host.LaunchBrowser();
            if (!f.target2.empty() && !followedTarget2) {
                followedTarget2 = true;
                f.target = f.target2;
                if (keepTarget)
                    keepTarget(f.target);
                continue;
            }
            return;
        }
        if (f.target == names::kGotoSetup) {
            host.SelectAndStoreBrowser();
            return;
        }
        if (f.bookmark >= 1 && f.target.empty()) {
            host.ScrollToBookmark(f.bookmark);
            return;
        }
        if (f.bookmark >= 1) {
            host.SetPendingBookmark(f.bookmark);
            host.OpenPage(f.target);
            return;
        }
        if (!f.run.empty()) {
            host.StartProgram(f.run);
            return;
        }
        if (!f.target.empty())
            host.OpenPage(f.target);
        return;
    }
}

namespace {

bool OnDisc(const std::string& s)
{
    if (s.find(':') == std::string::npos)
        return true;
    return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

}  // namespace

std::string MakeCurrentURL(const Disc& disc, const std::string& raw)
{
    if (!OnDisc(raw))
        return disc.Decoder()(raw);
    return ProgramPath(disc, raw).string();
}

std::filesystem::path ProgramPath(const Disc& disc, const std::string& run)
{
    if (auto found = disc.ResolveOnDrive(run))
        return *found;
    // Unresolved names keep their lexical path, for the start to fail on and
    // the trace to show; unless a link on the disc would make it a file of
    // the host.
    std::filesystem::path lexical = disc.LexicalOnDrive(run);
    return disc.LeadsOffDisc(lexical) ? std::filesystem::path() : lexical;
}

}  // namespace qm
