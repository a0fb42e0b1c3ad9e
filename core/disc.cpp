#include "core/disc.h"

#include <system_error>
#include <vector>

namespace qm {
namespace fs = std::filesystem;

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool Exists(const fs::path& p)
{
    std::error_code ec;
    return fs::exists(p, ec);
}

std::vector<std::string> SplitComponents(std::string_view s)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || IsSeparator(s[i])) {
            out.emplace_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// The components of `base` below the disc folder, or nullopt when it lies
// outside the disc.
std::optional<std::vector<std::string>> BaseComponents(const fs::path& root, const fs::path& base)
{
    fs::path rel = base.lexically_normal().lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..")
        return std::nullopt;
    std::vector<std::string> comps;
    for (const fs::path& part : rel)
        if (part != "." && !part.empty())
            comps.push_back(part.string());
    return comps;
}

// The components a name leads to: from the top when it starts at a drive
// root (a drive letter or a leading separator, where `driveRoots` allows),
// else after `baseComps`. ".." never climbs above the top, as it never
// climbed above a drive's root.
std::vector<std::string> NameComponents(std::string_view text, const std::vector<std::string>& baseComps,
                                        bool driveRoots)
{
    bool fromTop = false;
    if (driveRoots && text.size() >= 2 && text[1] == ':' &&
        ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
        text.remove_prefix(2);
        fromTop = true;
    } else if (driveRoots && !text.empty() && IsSeparator(text.front())) {
        fromTop = true;
    }
    std::vector<std::string> comps = fromTop ? std::vector<std::string>{} : baseComps;
    for (std::string& part : SplitComponents(text)) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!comps.empty())
                comps.pop_back();
            continue;
        }
        comps.push_back(std::move(part));
    }
    return comps;
}

fs::path Join(fs::path p, const std::vector<std::string>& comps)
{
    for (const std::string& c : comps)
        p /= c;
    return p;
}

// The entry of `dir` whose name matches `name` without regard to case; the
// smallest such name when several do, so the choice does not depend on the
// order the file system lists them in.
std::optional<fs::path> FindNoCase(const fs::path& dir, const std::string& name, const TextDecoder& decoder)
{
    const std::string wanted = FoldFileName(name);
    std::error_code ec;
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return std::nullopt;
    std::optional<std::string> best;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        std::string entry = it->path().filename().string();
        // Names the file system keeps in the code page compare decoded.
        const bool match = FoldFileName(entry) == wanted ||
                           (!IsValidUtf8(entry) && FoldFileName(decoder(entry)) == wanted);
        if (match && (!best || entry < *best))
            best = entry;
    }
    if (!best)
        return std::nullopt;
    return dir / *best;
}

}  // namespace

Disc::Disc(fs::path root, TextDecoder decoder)
    : m_root(fs::absolute(std::move(root)).lexically_normal()), m_decoder(std::move(decoder))
{
    // "/disc/" and "/disc" must compare equal in the walks below.
    if (m_root.has_filename() == false && m_root.has_parent_path() && m_root != m_root.root_path())
        m_root = m_root.parent_path();
    if (!m_decoder)
        m_decoder = DecodeWindows1252;
    // The disc folder may itself be reached through a link: what is on the
    // disc is decided against where it really is.
    std::error_code ec;
    m_realRoot = fs::weakly_canonical(m_root, ec);
    if (ec)
        m_realRoot = m_root;
}

fs::path Disc::MakeDataPath(std::string_view name) const
{
    // The data folder as the disc spells it, when it exists. The name is
    // joined below it whatever it starts with, and ".." never leaves the
    // disc folder.
    const fs::path data = Resolve(m_root, "Data").value_or(m_root / "Data");
    return Lexical(data, name, /*fromDriveRoot=*/false);
}

fs::path Disc::LexicalOnDrive(std::string_view name) const { return Lexical(m_root, name, true); }

fs::path Disc::Lexical(const fs::path& base, std::string_view rawName, bool fromDriveRoot) const
{
    const auto baseComps = BaseComponents(m_root, base).value_or(std::vector<std::string>{});
    return Join(m_root, NameComponents(m_decoder(rawName), baseComps, fromDriveRoot));
}

std::optional<fs::path> Disc::ResolvePage(std::string_view name) const
{
    auto data = Resolve(m_root, "Data");
    return Resolve(data ? *data : m_root / "Data", name, Anchor::BaseOnly);
}

fs::path Disc::PagePath(std::string_view name) const
{
    if (auto found = ResolvePage(name))
        return *found;
    return MakeDataPath(name);
}

std::optional<fs::path> Disc::ResolveMedia(const fs::path& pageFolder, std::string_view name) const
{
    return Resolve(pageFolder, name);
}

std::optional<fs::path> Disc::ResolveOnDrive(std::string_view name) const { return Resolve(m_root, name); }

std::optional<bool> Disc::IsOnDisc(const fs::path& p) const
{
    std::error_code ec;
    const fs::path real = fs::canonical(p, ec);
    if (ec)
        return std::nullopt;
    auto r = m_realRoot.begin();
    for (auto it = real.begin(); r != m_realRoot.end(); ++it, ++r) {
        if (it == real.end() || *it != *r)
            return false;
    }
    return true;
}

bool Disc::LeadsOffDisc(const fs::path& path) const { return IsOnDisc(path) == false; }

FileError Disc::ReadFile(const fs::path& path, std::string& out) const
{
    if (LeadsOffDisc(path)) {
        out.clear();
        return FileError::NotFound;
    }
    return ReadWholeFile(path, out);
}

std::optional<fs::path> Disc::Resolve(const fs::path& base, std::string_view rawName, Anchor anchoring) const
{
    // One check of the result, not of every component: links inside the
    // disc work wherever they are on the way, and a page naming
    // etc\hostname under a link to /etc reads nothing of the host.
    std::optional<fs::path> found = Walk(base, rawName, anchoring);
    if (found && IsOnDisc(*found) != true)
        return std::nullopt;  // off the disc, or a link that leads nowhere
    return found;
}

std::optional<fs::path> Disc::Walk(const fs::path& base, std::string_view rawName, Anchor anchoring) const
{
    if (rawName.empty())
        return std::nullopt;

    // Where the walk starts: the disc folder, or for a base outside the
    // disc the base itself, clamped at it.
    const auto below = BaseComponents(m_root, base);
    const fs::path anchor = below ? m_root : base;
    const std::vector<std::string> baseComps = below.value_or(std::vector<std::string>{});
    const bool driveRoots = anchoring == Anchor::DriveRoot;  // page names stay below the data folder
    auto components = [&](std::string_view text) { return NameComponents(text, baseComps, driveRoots); };
    auto join = [&](const std::vector<std::string>& comps) { return Join(anchor, comps); };

    // Decode before splitting: in double-byte code pages a trail byte can be
    // the backslash.
    const std::string name = m_decoder(rawName);
    const std::vector<std::string> comps = components(name);
    if (fs::path exact = join(comps); Exists(exact))
        return exact;
    // A disc copied byte for byte may keep its names in the code page.
    if (rawName != name) {
        if (fs::path raw = join(components(rawName)); Exists(raw))
            return raw;
    }

    fs::path current = anchor;
    for (const std::string& c : comps) {
        if (Exists(current / c)) {
            current /= c;
            continue;
        }
        auto match = FindNoCase(current, c, m_decoder);
        if (!match)
            return std::nullopt;
        current = *match;
    }
    return current;
}

bool SamePagePath(const fs::path& a, const fs::path& b)
{
    return FoldFileName(a.lexically_normal().string()) == FoldFileName(b.lexically_normal().string());
}

}  // namespace qm
