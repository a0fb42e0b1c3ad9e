#include "core/click.h"

#include "core/page.h"

namespace qm {

std::vector<ClickAction> DispatchClick(ClickFields f)
{
    using K = ClickAction::Kind;
    std::vector<ClickAction> actions;
    // target2 is followed at most once per click: a "GotoInternet" target2
    // on a "GotoInternet" button would otherwise repeat for ever.
    bool followedTarget2 = false;
    for (;;) {
        if (f.target == names::kExit) {
            actions.push_back({K::Exit, {}});
            return actions;
        }
        if (!f.url.empty())
            actions.push_back({K::SetURL, f.url});
        if (f.target == names::kGotoInternet) {
            actions.push_back({K::LaunchBrowser, {}});
            if (!f.target2.empty() && !followedTarget2) {
                followedTarget2 = true;
                f.target = f.target2;
                actions.push_back({K::KeepTarget, f.target});
                continue;
            }
            return actions;
        }
        if (f.target == names::kGotoSetup) {
            actions.push_back({K::ChooseBrowser, {}});
            return actions;
        }
        if (f.bookmark >= 1 && f.target.empty()) {
            actions.push_back({K::Scroll, {}, f.bookmark});
            return actions;
        }
        if (f.bookmark >= 1) {
            actions.push_back({K::PendingBookmark, {}, f.bookmark});
            actions.push_back({K::Open, f.target});
            return actions;
        }
        if (!f.run.empty()) {
            actions.push_back({K::Run, f.run});
            return actions;
        }
        if (!f.target.empty())
            actions.push_back({K::Open, f.target});
        return actions;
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

bool IsOnDiscAddress(const std::string& raw) { return OnDisc(raw); }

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
