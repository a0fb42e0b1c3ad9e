#include "core/disc.h"

#include <mutex>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace qm {
namespace fs = std::filesystem;

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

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

}  // namespace

class Disc::FolderCache {
public:
    struct Folder {
        FolderStamp stamp;
        std::unordered_map<std::string, EntryType> exact;
        // Folded name -> the smallest entry name with it, so the choice does
        // not depend on the order the file system lists them in.
        std::unordered_map<std::string, std::string> folded;
    };

    // The folder's listing, read again only when the folder changed;
    // nullptr when it is no folder that can be read.
    std::shared_ptr<const Folder> Get(const DiscFiles& files, const fs::path& dir, const TextDecoder& decoder)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_folders.find(dir.native());
        if (it != m_folders.end() && it->second.checkedIn == m_round)
            return it->second.folder;
        // Once a round, a folder is asked whether it changed.
        const std::optional<FolderStamp> stamp = files.Stamp(dir);
        if (!stamp) {
            if (it != m_folders.end())
                m_folders.erase(it);
            return nullptr;
        }
        if (it != m_folders.end() && it->second.folder->stamp == *stamp) {
            it->second.checkedIn = m_round;
            return it->second.folder;
        }
        std::optional<FolderListing> listing = files.List(dir);
        if (!listing)
            return nullptr;
        auto folder = std::make_shared<Folder>();
        folder->stamp = listing->stamp;
        folder->exact.reserve(listing->entries.size());
        folder->folded.reserve(listing->entries.size());
        auto fold = [&](const std::string& key, const std::string& entry) {
            auto [at, added] = folder->folded.emplace(key, entry);
            if (!added && entry < at->second)
                at->second = entry;
        };
        for (FolderEntry& e : listing->entries) {
            fold(FoldFileName(e.name), e.name);
            // Names the file system keeps in the code page compare decoded.
            if (!IsValidUtf8(e.name))
                fold(FoldFileName(decoder(e.name)), e.name);
            folder->exact.emplace(std::move(e.name), e.type);
        }
        m_folders[dir.native()] = Entry{folder, m_round};
        return folder;
    }

    void NewRound()
    {
        std::lock_guard lock(m_mutex);
        ++m_round;
    }

private:
    struct Entry {
        std::shared_ptr<const Folder> folder;
        std::uint64_t checkedIn = 0;  // the round its stamp was last compared in
    };
    std::mutex m_mutex;
    std::uint64_t m_round = 1;
    std::unordered_map<std::string, Entry> m_folders;
};

Disc::Disc(fs::path root, std::shared_ptr<const DiscFiles> files, TextDecoder decoder)
    : m_root(fs::absolute(std::move(root)).lexically_normal()),
      m_files(files ? std::move(files) : FolderFiles()),
      m_decoder(std::move(decoder)),
      m_folders(std::make_shared<FolderCache>())
{
    // "/disc/" and "/disc" must compare equal in the walks below.
    if (m_root.has_filename() == false && m_root.has_parent_path() && m_root != m_root.root_path())
        m_root = m_root.parent_path();
    if (!m_decoder)
        m_decoder = DecodeWindows1252;
    // The disc folder may itself be reached through a link: what is on the
    // disc is decided against where it really is. An image has no links to
    // follow on the file system.
    std::error_code ec;
    m_realRoot = m_files->IsImage() ? m_root : fs::weakly_canonical(m_root, ec);
    if (ec)
        m_realRoot = m_root;
}

void Disc::NewLookupRound() const { m_folders->NewRound(); }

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
    // A path below the disc folder that passes through no link is on the
    // disc: the listings say so without following anything.
    auto part = p.begin();
    bool below = p.is_absolute();
    for (auto r = m_root.begin(); below && r != m_root.end(); ++r, ++part)
        below = part != p.end() && *part == *r;
    std::vector<std::string> comps;
    for (; below && part != p.end(); ++part) {
        const std::string c = part->string();
        below = !c.empty() && c != "." && c != "..";
        comps.push_back(c);
    }
    if (below && !comps.empty()) {
        const std::optional<Found> found = Follow(m_root, comps, /*anyCase=*/false);
        if (!found)
            return std::nullopt;
        if (found->linkFree)
            return true;
    }
    // An image's links are not followed: the file system holds nothing of it.
    if (m_files->IsImage())
        return std::nullopt;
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
    return m_files->Read(path, out);
}

std::optional<fs::path> Disc::Resolve(const fs::path& base, std::string_view rawName, Anchor anchoring) const
{
    // One check of the result, not of every component: links inside the
    // disc work wherever they are on the way, and a page naming
    // etc\hostname under a link to /etc reads nothing of the host.
    std::optional<Found> found = Walk(base, rawName, anchoring);
    if (!found)
        return std::nullopt;
    if (!found->linkFree && IsOnDisc(found->path) != true)
        return std::nullopt;  // off the disc, or a link that leads nowhere
    return std::move(found->path);
}

std::optional<Disc::Found> Disc::Follow(const fs::path& from, const std::vector<std::string>& comps,
                                        bool anyCase) const
{
    Found out{from, from == m_root};
    for (const std::string& c : comps) {
        const auto folder = m_folders->Get(*m_files, out.path, m_decoder);
        if (!folder)
            return std::nullopt;
        auto exact = folder->exact.find(c);
        if (exact == folder->exact.end() && anyCase) {
            auto match = folder->folded.find(FoldFileName(c));
            if (match != folder->folded.end())
                exact = folder->exact.find(match->second);
        }
        if (exact == folder->exact.end())
            return std::nullopt;
        if (exact->second == EntryType::Link)
            out.linkFree = false;
        out.path /= exact->first;
    }
    return out;
}

std::optional<Disc::Found> Disc::Walk(const fs::path& base, std::string_view rawName, Anchor anchoring) const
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

    // Decode before splitting: in double-byte code pages a trail byte can be
    // the backslash.
    const std::string name = m_decoder(rawName);
    const std::vector<std::string> comps = components(name);
    if (auto exact = Follow(anchor, comps, /*anyCase=*/false))
        return exact;
    // A disc copied byte for byte may keep its names in the code page.
    if (rawName != name) {
        if (auto raw = Follow(anchor, components(rawName), /*anyCase=*/false))
            return raw;
    }
    return Follow(anchor, comps, /*anyCase=*/true);
}

bool SamePagePath(const fs::path& a, const fs::path& b)
{
    return FoldFileName(a.lexically_normal().string()) == FoldFileName(b.lexically_normal().string());
}

}  // namespace qm
