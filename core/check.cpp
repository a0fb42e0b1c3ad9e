#include "core/check.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <set>
#include <system_error>
#include <unordered_map>

#include "core/click.h"
#include "core/dib.h"
#include "core/discpath.h"
#include "core/inspect.h"
#include "core/movie.h"
#include "core/profile.h"
#include "core/text.h"

namespace qm {
namespace fs = std::filesystem;

const char* CheckKindName(CheckKind kind)
{
    switch (kind) {
    case CheckKind::MissingFile: return "missing-file";
    case CheckKind::NearMiss: return "near-miss";
    case CheckKind::BrokenTarget: return "broken-target";
    case CheckKind::UndefinedBookmark: return "undefined-bookmark";
    case CheckKind::BadBitmap: return "bad-bitmap";
    case CheckKind::BadSound: return "bad-sound";
    case CheckKind::UnplayableMovie: return "unplayable-movie";
    case CheckKind::UnreachablePage: return "unreachable-page";
    case CheckKind::IgnoredLine: return "ignored-line";
    case CheckKind::NotText: return "not-text";
    case CheckKind::Truncated: return "truncated";
    }
    return "?";
}

Severity SeverityOf(CheckKind kind)
{
    switch (kind) {
    case CheckKind::UndefinedBookmark:
    case CheckKind::UnreachablePage:
    case CheckKind::IgnoredLine: return Severity::Warning;
    default: return Severity::Error;
    }
}

std::size_t CheckResult::Count(CheckKind kind) const
{
    return std::size_t(std::count_if(problems.begin(), problems.end(),
                                     [&](const CheckProblem& p) { return p.kind == kind; }));
}

std::size_t CheckResult::Errors() const
{
    return std::size_t(std::count_if(problems.begin(), problems.end(),
                                     [](const CheckProblem& p) { return SeverityOf(p.kind) == Severity::Error; }));
}

std::size_t CheckResult::Warnings() const { return problems.size() - Errors(); }

const CheckedPage* CheckResult::FindPage(std::string_view name) const
{
    for (const CheckedPage& p : pages)
        if (p.name == name)
            return &p;
    return nullptr;
}

int CheckExitStatus(const CheckResult& result)
{
    if (!result.readable)
        return 1;
    return result.Errors() > 0 ? 4 : 0;
}

namespace {

std::string Upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool SameName(std::string_view a, std::string_view b) { return FoldFileName(a) == FoldFileName(b); }

// Splits "name.ext" at its last dot; the dot goes with neither part.
std::pair<std::string, std::string> SplitExtension(std::string_view name)
{
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {std::string(name), {}};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

// The characters an 8.3 alias keeps of a long name: upper case, no blanks
// or dots, characters short names may not hold turned into '_'.
std::string AliasCharacters(std::string_view s)
{
    std::string out;
    for (char c : s) {
        if (c == ' ' || c == '.')
            continue;
        if (std::string_view("+,;=[]").find(c) != std::string_view::npos)
            c = '_';
        out += char(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// Whether `entry` is an 8.3 alias Windows could have made of `wanted`:
// the first letters of the name, "~N", the first three of the extension.
bool IsAliasOf(std::string_view entry, std::string_view wanted)
{
    auto [estem, eext] = SplitExtension(entry);
    auto [wstem, wext] = SplitExtension(wanted);
    const auto tilde = estem.rfind('~');
    if (tilde == std::string::npos || tilde == 0 || tilde + 1 >= estem.size())
        return false;
    const std::string digits = estem.substr(tilde + 1);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const std::string head = Upper(estem.substr(0, tilde));
    const std::string alias = AliasCharacters(wstem);
    if (head.size() > 6 || head.empty() || alias.size() < head.size())
        return false;
    // A short name needs no alias; a long one keeps as many letters as fit
    // beside the "~N".
    if (alias.size() <= 8 && wstem.find(' ') == std::string::npos && alias == Upper(wstem))
        return false;
    if (head != alias.substr(0, head.size()))
        return false;
    return Upper(eext) == AliasCharacters(wext).substr(0, 3);
}

// An ISO 9660 name keeps a ";1" version and may end a name without an
// extension in ".".
std::string WithoutVersion(std::string_view entry)
{
    std::string s(entry);
    const auto semi = s.rfind(';');
    if (semi != std::string::npos && semi + 1 < s.size() &&
        std::all_of(s.begin() + long(semi) + 1, s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        s.resize(semi);
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    return s;
}

}  // namespace

std::optional<ImageHeld> ImageCutShort(const Disc& disc) { return disc.Files().CutShort(); }

std::string FolderPastEndWords(const std::string& folder)
{
    return "its folder " + folder + " lies past the end of the image, which is cut short";
}

std::optional<std::string> FolderPastEnd(const Disc& disc, const fs::path& base, std::string_view raw, bool fromTop)
{
    if (!ImageCutShort(disc))
        return std::nullopt;
    // The nearest folder on the name's way that is found: past the end or not.
    std::string name(raw);
    for (int steps = 0; steps < 64; ++steps) {
        const auto cut = name.find_last_of("\\/");
        std::optional<fs::path> folder;
        if (cut == std::string::npos || cut == 0)
            folder = fromTop ? disc.Root() : base;
        else
            folder = fromTop ? disc.ResolveOnDrive(name.substr(0, cut)) : disc.ResolveMedia(base, name.substr(0, cut));
        if (folder)
            return disc.Files().PastEnd(*folder) ? std::optional<std::string>(folder->filename().string()) : std::nullopt;
        name.resize(cut);
    }
    return std::nullopt;
}

std::optional<std::string> FindNearMiss(const DiscFiles& disc, const fs::path& folder, std::string_view wanted)
{
    if (wanted.empty())
        return std::nullopt;
    // Listed as the player lists it.
    std::vector<std::string> entries;
    if (const auto listing = disc.List(folder))
        for (const FolderEntry& e : listing->entries)
            entries.push_back(e.name);
    std::sort(entries.begin(), entries.end());
    // The closest kind of mangling wins: a version suffix, an alias, then
    // another extension.
    for (const std::string& e : entries)
        if (e != WithoutVersion(e) && SameName(WithoutVersion(e), wanted))
            return e;
    for (const std::string& e : entries)
        if (IsAliasOf(WithoutVersion(e), wanted))
            return e;
    const std::string stem = SplitExtension(wanted).first;
    for (const std::string& e : entries) {
        const std::string plain = WithoutVersion(e);
        if (SameName(SplitExtension(plain).first, stem) && !SameName(plain, wanted))
            return e;
    }
    return std::nullopt;
}

const char* FileErrorWords(FileError e)
{
    switch (e) {
    case FileError::None: return "";
    case FileError::NotFound: return "not found";
    case FileError::InvalidPath: return "an invalid path";
    case FileError::AccessDenied: return "access denied (or a folder)";
    case FileError::SharingViolation: return "busy";
    case FileError::TooLarge: return "too large to read";
    case FileError::NotRegularFile: return "not a regular file (a FIFO, device or socket)";
    case FileError::Truncated: return "it lies past the end of the image, which is cut short";
    case FileError::Other: break;
    }
    return "cannot be read";
}

std::string WhyBitmapRefused(std::string_view file)
{
    auto u16 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(file[at])) | (std::uint32_t(std::uint8_t(file[at + 1])) << 8);
    };
    auto u32 = [&](std::size_t at) { return u16(at) | (u16(at + 2) << 16); };
    if (file.size() < 14)
        return "truncated: shorter than a bitmap file header";
    if (u16(0) != 0x4D42)
        return "not a Windows bitmap (no BM signature)";
    const std::size_t size = file.size() - 14;
    if (size < 12)
        return "truncated: no bitmap header";
    const std::uint32_t header = u32(14);
    if (header > size && (header == 12 || header == 40 || header == 108 || header == 124))
        return "truncated: " + std::to_string(size) + " bytes where its " + std::to_string(header) +
               "-byte header should be";
    if (header < 12 || header > size)
        return "header lies: its size is " + std::to_string(header) + " bytes";
    std::int64_t width = 0, height = 0;
    std::uint32_t bits = 0, compression = 0;
    if (header < 40) {
        width = u16(18), height = u16(20), bits = u16(24);
    } else {
        width = std::int32_t(u32(18)), height = std::int32_t(u32(22)), bits = u16(28), compression = u32(30);
    }
    if (compression > 3)
        return "unsupported compression " + std::to_string(compression) + " (JPEG, PNG or unknown)";
    const std::set<std::uint32_t> allowed = header < 40 ? std::set<std::uint32_t>{1, 4, 8, 24}
                                                        : std::set<std::uint32_t>{1, 4, 8, 16, 24, 32};
    if (!allowed.count(bits) || (compression == 1 && bits != 8) || (compression == 2 && bits != 4) ||
        (compression == 3 && bits != 16 && bits != 32))
        return "unsupported: " + std::to_string(bits) + " bits per pixel with compression " + std::to_string(compression);
    const std::int64_t rows = height < 0 ? -height : height;
    if (width <= 0 || height == 0)
        return "header lies: " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (width > kMaxBitmapSide || rows > kMaxBitmapSide || width * rows > kMaxBitmapPixels)
        return "too large: " + std::to_string(width) + " x " + std::to_string(rows) + " pixels";
    if (compression != 0 && compression != 3)
        return "refused by the bitmap reader";
    const std::uint32_t used = header >= 40 ? u32(46) : 0;
    const std::uint64_t colours = used ? (used & 0xFFFF) : bits <= 8 ? (1u << bits) : 0;
    const std::uint64_t table = colours * (header >= 40 ? 4 : 3) + (compression == 3 && header == 40 ? 12 : 0);
    const std::uint64_t stride = ((std::uint64_t(width) * bits + 31) / 32) * 4;
    const std::uint64_t need = header + table + stride * std::uint64_t(rows);
    if (need > size)
        return "truncated or its header lies: " + std::to_string(size + 14) + " bytes, " +
               std::to_string(need + 14) + " needed for " + std::to_string(width) + " x " + std::to_string(rows) +
               " at " + std::to_string(bits) + " bits";
    return "refused by the bitmap reader";
}

namespace {

// What the click dispatcher does with a button, recorded.
class ClickRecorder {
public:
    explicit ClickRecorder(const std::vector<ClickAction>& actions)
    {
        using K = ClickAction::Kind;
        for (const ClickAction& a : actions) {
            switch (a.kind) {
            case K::Exit: DestroyMainWindow(); break;
            case K::SetURL: SetCurrentURL(a.text); break;
            case K::LaunchBrowser: LaunchBrowser(); break;
            case K::KeepTarget: break;
            case K::ChooseBrowser: SelectAndStoreBrowser(); break;
            case K::Scroll: ScrollToBookmark(a.number); break;
            case K::PendingBookmark: SetPendingBookmark(a.number); break;
            case K::Open: OpenPage(a.text); break;
            case K::Run: StartProgram(a.text); break;
            }
        }
    }

    struct Step {
        enum Kind { Exit, Url, Browser, Setup, Scroll, Open, Run } kind;
        std::string text;
        int bookmark = -1;  // Scroll; Open: the pending bookmark, or -1
    };
    std::vector<Step> steps;

    void DestroyMainWindow() { steps.push_back({Step::Exit, {}}); }
    void SetCurrentURL(const std::string& url)
    {
        // A target2 runs the click again and sets the same address again.
        if (url != m_url)
            steps.push_back({Step::Url, url});
        m_url = url;
    }
    void LaunchBrowser() { steps.push_back({Step::Browser, {}}); }
    void SelectAndStoreBrowser() { steps.push_back({Step::Setup, {}}); }
    void ScrollToBookmark(int number) { steps.push_back({Step::Scroll, {}, number}); }
    void SetPendingBookmark(int number) { m_pending = number; }
    void OpenPage(const std::string& name)
    {
        steps.push_back({Step::Open, name, m_pending});
        m_pending = -1;
    }
    void StartProgram(const std::string& run) { steps.push_back({Step::Run, run}); }

private:
    int m_pending = -1;
    std::string m_url;
};

struct FileVerdict {
    bool ok = true;
    CheckKind kind = CheckKind::MissingFile;
    std::string detail;
    int width = 0, height = 0;  // of a bitmap
};

// The kind of problem a file that cannot be read is: missing, past the end
// of an image cut short, or else `otherwise`.
CheckKind KindOfReadFailure(FileError e, CheckKind otherwise)
{
    return e == FileError::NotFound ? CheckKind::MissingFile : e == FileError::Truncated ? CheckKind::Truncated : otherwise;
}

// Whether a file opens as the player opens it, without reading it.
FileError Openable(const DiscFiles& disc, const fs::path& path)
{
    std::string none;
    const FileError e = disc.Read(path, none, 0);
    return e == FileError::TooLarge ? FileError::None : e;
}

class Checker {
public:
    Checker(const Disc& disc, const CheckOptions& options) : m_disc(disc), m_options(options) {}

    CheckResult Run();

private:
    struct PageWork {
        std::string bytes;
        FileError error = FileError::None;
        ProfileFile profile;
        PageModel model;
    };
    struct Target {
        std::optional<std::size_t> page;  // index in pages
        std::string detail;
        std::string suggestion;
        CheckKind kind = CheckKind::BrokenTarget;  // truncated: the page lies past the end of the image
    };
    struct PendingBookmark {
        std::size_t from;
        std::string section;
        std::size_t to;
        int number;
        std::string target;
    };
    struct MovieRef {
        std::size_t page;
        std::string section;
        std::string name;
        fs::path path;
    };

    std::string Decode(std::string_view raw) const { return m_disc.Decoder()(raw); }
    std::string KeyOf(const fs::path& path) const;
    std::size_t Visit(const fs::path& path, bool reachable);
    Target ResolveTarget(std::string_view raw);
    std::optional<std::string> NearMissFor(const fs::path& base, std::string_view raw, bool fromData) const;
    void Add(std::size_t page, std::string section, CheckKind kind, std::string file, std::string detail,
             std::string suggestion = {});
    void CheckPage(std::size_t index);
    void CheckButton(std::size_t index, CheckedElement& element, const ButtonSettings& b);
    void CheckMovieEnd(std::size_t index, CheckedElement& element, const MovieSettings& m);
    CheckedFile CheckFile(std::size_t page, const std::string& section, const fs::path& folder,
                          const std::string& role, const std::string& raw);
    FileVerdict Verdict(const fs::path& path, const std::string& role);
    void CheckCommandMap();
    void Progress();

    const Disc& m_disc;
    const CheckOptions& m_options;
    CheckResult m_result;
    fs::path m_data;
    ProfileFile m_commands;
    std::set<std::string> m_usedMappings;  // folded section names of commands.ini
    std::deque<PageWork> m_work;  // a deque: pages are added while others are being checked
    std::unordered_map<std::string, std::size_t> m_pageIndex;  // key -> index
    std::deque<std::size_t> m_queue;
    std::map<fs::path, FileVerdict> m_verdicts;
    std::vector<PendingBookmark> m_bookmarks;
    std::vector<MovieRef> m_movies;
    // Problems with the index of the page they belong to, for grouping.
    std::vector<std::pair<std::size_t, CheckProblem>> m_problems;
    std::size_t m_done = 0;
};

constexpr std::size_t kCommandMapPage = std::size_t(-1);

std::string Checker::KeyOf(const fs::path& path) const
{
    std::string key = path.lexically_relative(m_data).generic_string();
    std::replace(key.begin(), key.end(), '/', '\\');
    return key;
}

std::size_t Checker::Visit(const fs::path& path, bool reachable)
{
    const std::string key = KeyOf(path);
    if (auto it = m_pageIndex.find(key); it != m_pageIndex.end())
        return it->second;
    const std::size_t index = m_result.pages.size();
    m_pageIndex.emplace(key, index);
    CheckedPage page;
    page.name = key;
    page.path = path;
    page.reachable = reachable;
    PageWork work;
    work.error = m_disc.ReadFile(path, work.bytes);
    page.readable = work.error == FileError::None;
    m_result.pages.push_back(std::move(page));
    m_work.push_back(std::move(work));
    m_queue.push_back(index);
    return index;
}

std::optional<std::string> Checker::NearMissFor(const fs::path& base, std::string_view raw, bool fromData) const
{
    // The folder the name's last part would be in, as the player would find
    // it; near misses are sought only there.
    const std::string name = Decode(raw);
    const auto cut = name.find_last_of("\\/");
    const std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
    std::optional<fs::path> folder = base;
    if (cut != std::string::npos) {
        const std::string parent = cut == 0 ? name.substr(0, 1) : name.substr(0, cut);
        folder = fromData ? m_disc.ResolvePage(parent) : m_disc.ResolveMedia(base, parent);
        if (!folder && fromData && cut == 0)
            folder = base;
    }
    if (!folder)
        return std::nullopt;
    auto found = FindNearMiss(m_disc.Files(), *folder, last);
    if (!found)
        return std::nullopt;
    return cut == std::string::npos ? *found : name.substr(0, cut + 1) + *found;
}

Checker::Target Checker::ResolveTarget(std::string_view raw)
{
    Target t;
    const auto path = m_disc.ResolvePage(raw);
    if (!path) {
        t.detail = "no such page";
        if (auto folder = FolderPastEnd(m_disc, m_data, raw)) {
            t.detail = "no such page: " + FolderPastEndWords(*folder);
            t.kind = CheckKind::Truncated;
        } else if (auto near = NearMissFor(m_data, raw, true)) {
            t.detail = "no such page; the disc has " + *near;
            t.suggestion = *near;
        }
        return t;
    }
    const std::size_t index = Visit(*path, m_result.pages.empty() || m_result.pages.front().reachable);
    if (!m_result.pages[index].readable) {
        t.detail = std::string("the page cannot be read: ") + FileErrorWords(m_work[index].error);
        if (m_work[index].error == FileError::Truncated)
            t.kind = CheckKind::Truncated;
        return t;
    }
    t.page = index;
    return t;
}

void Checker::Add(std::size_t page, std::string section, CheckKind kind, std::string file, std::string detail,
                  std::string suggestion)
{
    CheckProblem p;
    p.page = page == kCommandMapPage ? std::string(names::kCommandMap) : m_result.pages[page].name;
    p.section = std::move(section);
    p.kind = kind;
    p.file = std::move(file);
    p.detail = std::move(detail);
    p.suggestion = std::move(suggestion);
    m_problems.emplace_back(page, std::move(p));
}

FileVerdict Checker::Verdict(const fs::path& path, const std::string& role)
{
    if (auto it = m_verdicts.find(path); it != m_verdicts.end())
        return it->second;
    FileVerdict v;
    MediaFile media;
    const DiscFiles& files = m_disc.Files();
    media.bytes = files.Size(path).value_or(0);
    if (role == "background" || role == "up" || role == "down" || role == "hilite") {
        media.kind = "bitmap";
        std::string bytes;
        if (const FileError e = files.Read(path, bytes); e != FileError::None) {
            v = {false, KindOfReadFailure(e, CheckKind::BadBitmap), FileErrorWords(e)};
        } else if (DibHandle dib = ReadBitmapFile(bytes)) {
            v.width = dib->Width();
            v.height = dib->Height() < 0 ? -dib->Height() : dib->Height();
        } else {
            v = {false, CheckKind::BadBitmap, WhyBitmapRefused(bytes)};
        }
    } else if (role == "sound") {
        media.kind = "sound";
        if (const FileError e = Openable(files, path); e != FileError::None) {
            v = {false, KindOfReadFailure(e, CheckKind::BadSound), FileErrorWords(e)};
        } else {
            if (m_options.probe)
                if (auto why = m_options.probe->CheckSound(files, path))
                    v = {false, CheckKind::BadSound, *why};
        }
    } else if (role == "text") {
        media.kind = "text";
        std::string bytes;
        if (const FileError e = files.Read(path, bytes, std::size_t(256) << 20); e != FileError::None)
            v = {false, KindOfReadFailure(e, CheckKind::MissingFile), FileErrorWords(e)};
    } else if (role == "movie") {
        media.kind = "movie";
        if (const FileError e = Openable(files, path); e != FileError::None)
            v = {false, KindOfReadFailure(e, CheckKind::UnplayableMovie), FileErrorWords(e)};
    } else {
        media.kind = role == "address" ? "page" : "program";
    }
    m_result.media.emplace(path, media);
    m_verdicts.emplace(path, v);
    return v;
}

CheckedFile Checker::CheckFile(std::size_t page, const std::string& section, const fs::path& folder,
                               const std::string& role, const std::string& raw)
{
    CheckedFile f;
    f.role = role;
    f.name = Decode(raw);
    // Programs and on-disc addresses are named from the top of the disc.
    const bool onDrive = role == "program" || role == "address";
    f.path = onDrive ? m_disc.ResolveOnDrive(raw) : m_disc.ResolveMedia(folder, raw);
    if (!f.path) {
        const fs::path base = onDrive ? m_disc.Root() : folder;
        if (auto lost = FolderPastEnd(m_disc, base, raw, onDrive))
            Add(page, section, CheckKind::Truncated, f.name, role + " not found: " + FolderPastEndWords(*lost));
        else if (auto near = NearMissFor(base, raw, false))
            Add(page, section, CheckKind::NearMiss, f.name, role + " not found; the disc has " + *near, *near);
        else
            Add(page, section, CheckKind::MissingFile, f.name, role + " not found");
        return f;
    }
    const FileVerdict v = Verdict(*f.path, role);
    f.ok = v.ok;
    if (!v.ok)
        Add(page, section, v.kind, f.name, role + ": " + v.detail);
    if (role == "background" && v.ok) {
        m_result.pages[page].width = v.width;
        m_result.pages[page].height = v.height;
    }
    if (role == "movie" && v.ok)
        m_movies.push_back(MovieRef{page, section, f.name, *f.path});
    return f;
}

void Checker::CheckButton(std::size_t index, CheckedElement& element, const ButtonSettings& b)
{
    // Pages are added as targets are followed: m_result.pages is indexed
    // afresh each time, never held.
    PageWork& work = m_work[index];
    const fs::path folder = m_result.pages[index].path.parent_path();
    const std::string section = Decode(b.section);
    const std::string written = work.profile.GetString(b.section, "target");
    const bool mapped = written != b.target;
    if (mapped)
        m_usedMappings.insert(FoldFileName(written));

    const ClickRecorder rec(DispatchClick(ClickFields{b.target, b.url, b.bookmark, b.run, b.target2}));
    if (rec.steps.empty())
        element.actions.push_back("does nothing");
    for (const ClickRecorder::Step& s : rec.steps) {
        switch (s.kind) {
        case ClickRecorder::Step::Exit: element.actions.push_back("ends the program"); break;
        case ClickRecorder::Step::Url:
            element.actions.push_back("sets the web address " + Decode(s.text));
            // An address of a file on the disc opens that file: it must be there.
            if (!s.text.empty() && IsOnDiscAddress(s.text))
                element.files.push_back(CheckFile(index, section, folder, "address", s.text));
            break;
        case ClickRecorder::Step::Browser: element.actions.push_back("opens the web address in the browser"); break;
        case ClickRecorder::Step::Setup: element.actions.push_back("lets the viewer choose the web browser"); break;
        case ClickRecorder::Step::Scroll:
            element.actions.push_back("scrolls this page to bookmark " + std::to_string(s.bookmark));
            if (work.model.bookmarks.Lookup(s.bookmark) < 0)
                Add(index, section, CheckKind::UndefinedBookmark, "",
                    "bookmark " + std::to_string(s.bookmark) + " is not defined on this page");
            break;
        case ClickRecorder::Step::Run: {
            element.actions.push_back("starts the program " + Decode(s.text));
            element.files.push_back(CheckFile(index, section, folder, "program", s.text));
            break;
        }
        case ClickRecorder::Step::Open: {
            if (s.text == names::kGoBack) {
                element.actions.push_back("goes back to the previous page");
                break;
            }
            std::string words = "opens " + Decode(s.text);
            if (s.bookmark >= 1)
                words += " at bookmark " + std::to_string(s.bookmark);
            const bool viaTarget2 = s.text == b.target2 && b.target == names::kGotoInternet;
            const std::string via = viaTarget2 ? "target2 " : mapped ? "target (mapped by commands.ini from " +
                                                                           Decode(written) + ") "
                                                                     : "target ";
            const Target t = ResolveTarget(s.text);
            if (!t.page) {
                Add(index, section, t.kind, Decode(s.text), via + Decode(s.text) + ": " + t.detail, t.suggestion);
                m_problems.back().second.target = true;
            } else {
                element.targetPage = m_result.pages[*t.page].name;
                m_result.pages[index].links.push_back(element.targetPage);
                if (s.bookmark >= 1)
                    m_bookmarks.push_back({index, section, *t.page, s.bookmark, Decode(s.text)});
            }
            element.actions.push_back(words);
            break;
        }
        }
    }
}

void Checker::CheckMovieEnd(std::size_t index, CheckedElement& element, const MovieSettings& m)
{
    PageWork& work = m_work[index];
    const std::string section = Decode(m.section);
    const std::string written = work.profile.GetString(m.section, "target");
    if (written != m.target)
        m_usedMappings.insert(FoldFileName(written));
    if (m.loop != 0) {
        element.actions.push_back("loops; its end never comes");
        return;
    }
    const MovieEndAction end = DecideMovieEnd(m);
    switch (end.kind) {
    case MovieEndAction::Kind::Exit: element.actions.push_back("at its end, ends the program"); break;
    case MovieEndAction::Kind::Hide: element.actions.push_back("at its end, hides itself"); break;
    case MovieEndAction::Kind::Nothing: element.actions.push_back("at its end, keeps its last picture"); break;
    case MovieEndAction::Kind::Open:
        if (end.target == names::kGoBack) {
            element.actions.push_back("at its end, goes back to the previous page");
            break;
        }
        element.actions.push_back("at its end, opens " + Decode(end.target));
        if (const Target t = ResolveTarget(end.target); !t.page) {
            Add(index, section, t.kind, Decode(end.target),
                "target " + Decode(end.target) + ": " + t.detail, t.suggestion);
            m_problems.back().second.target = true;
        } else {
            element.targetPage = m_result.pages[*t.page].name;
            m_result.pages[index].links.push_back(element.targetPage);
        }
        break;
    }
}

void Checker::CheckPage(std::size_t index)
{
    PageWork& work = m_work[index];
    if (!m_result.pages[index].readable)
        return;
    m_result.pageBytes += work.bytes.size();
    if (const std::optional<NotText> notText = FindNotText(work.bytes))
        Add(index, "", CheckKind::NotText, "", "not a text file: " + notText->Words());
    std::vector<IgnoredLine> ignored;
    work.profile = ProfileFile::Parse(work.bytes, &ignored);
    work.bytes.clear();
    work.model = ReadPage(work.profile, m_commands);
    for (const IgnoredLine& line : ignored)
        Add(index, "", CheckKind::IgnoredLine, "",
            "line " + std::to_string(line.number) + " (" + line.why + "): " + Decode(line.text));

    const PageModel& model = work.model;
    const fs::path folder = m_result.pages[index].path.parent_path();
    {
        CheckedPage& page = m_result.pages[index];
        page.wave = Decode(model.general.wave);
        page.autoClose = model.general.autoClose;
        page.soundLoops = !model.general.wave.empty() && model.general.loop != 0;
        page.background = Decode(model.general.background);
        page.bookmarks = model.bookmarks.All();
    }
    const std::string general(names::kGeneral);
    if (!model.general.wave.empty()) {
        CheckedFile f = CheckFile(index, general, folder, "sound", model.general.wave);
        m_result.pages[index].files.push_back(std::move(f));
    }
    if (!model.general.background.empty()) {
        CheckedFile f = CheckFile(index, general, folder, "background", model.general.background);
        m_result.pages[index].files.push_back(std::move(f));
    }
    for (const ElementSettings& settings : model.elements) {
        CheckedElement element;
        element.settings = settings;
        if (const auto* b = std::get_if<ButtonSettings>(&settings)) {
            const std::string section = Decode(b->section);
            for (const auto& [role, name] : {std::pair<std::string, const std::string&>{"up", b->up},
                                             {"down", b->down},
                                             {"hilite", b->hilite}})
                if (!name.empty())
                    element.files.push_back(CheckFile(index, section, folder, role, name));
            CheckButton(index, element, *b);
        } else if (const auto* t = std::get_if<TextSettings>(&settings)) {
            if (!t->path.empty())
                element.files.push_back(CheckFile(index, Decode(t->section), folder, "text", t->path));
        } else if (const auto* m = std::get_if<MovieSettings>(&settings)) {
            if (!m->path.empty())
                element.files.push_back(CheckFile(index, Decode(m->section), folder, "movie", m->path));
            if (!m->isAvi && !m_options.quickTimeAvailable)
                Add(index, Decode(m->section), CheckKind::UnplayableMovie, Decode(m->path),
                    "no QuickTime player here: playing this page starts the installer \\QTW\\SETUP.EXE and quits");
            CheckMovieEnd(index, element, *m);
        }
        m_result.pages[index].elements.push_back(std::move(element));
    }
}

void Checker::CheckCommandMap()
{
    for (const std::string& section : m_commands.SectionNames()) {
        const std::string target = m_commands.GetString(section, "target");
        if (target.empty() || m_usedMappings.count(FoldFileName(section)))
            continue;
        if (target == names::kExit || target == names::kGoBack || target == names::kGotoInternet ||
            target == names::kGotoSetup)
            continue;
        // A mapping no page uses yet: looked up without counting as a link.
        const auto path = m_disc.ResolvePage(target);
        std::string bytes;
        if (!path) {
            if (auto folder = FolderPastEnd(m_disc, m_data, target)) {
                Add(kCommandMapPage, Decode(section), CheckKind::Truncated, Decode(target),
                    "target " + Decode(target) + ": no such page: " + FolderPastEndWords(*folder));
                continue;
            }
            auto near = NearMissFor(m_data, target, true);
            Add(kCommandMapPage, Decode(section), CheckKind::BrokenTarget, Decode(target),
                "target " + Decode(target) + ": no such page" + (near ? "; the disc has " + *near : ""),
                near.value_or(""));
        } else if (const FileError e = m_disc.ReadFile(*path, bytes); e != FileError::None) {
            Add(kCommandMapPage, Decode(section),
                e == FileError::Truncated ? CheckKind::Truncated : CheckKind::BrokenTarget, Decode(target),
                "target " + Decode(target) + ": the page cannot be read: " + FileErrorWords(e));
        }
    }
}

void Checker::Progress()
{
    ++m_done;
    if (m_options.progress)
        m_options.progress(m_done, m_result.pages.size());
}

CheckResult Checker::Run()
{
    // A disc image is titled as the folder it was made from would be.
    const fs::path& root = m_disc.Root();
    m_result.title = (m_disc.Files().IsImage() ? root.stem() : root.filename()).string();
    m_result.firstPage = Decode(m_options.firstPage);
    m_data = m_disc.MakeDataPath("");
    m_result.image = ImageCutShort(m_disc);
    if (!m_disc.Files().Stamp(m_data)) {
        m_result.error = "no Data folder in " + m_disc.Root().string();
        return std::move(m_result);
    }
    const auto first = m_disc.ResolvePage(m_options.firstPage);
    std::string firstBytes;
    const FileError firstError = first ? m_disc.ReadFile(*first, firstBytes) : FileError::NotFound;
    if (firstError != FileError::None) {
        const fs::path shown = first.value_or(m_disc.MakeDataPath(m_options.firstPage));
        m_result.error = OpenFailureMessage(firstError, shown);
        // An image cut short says where the page went.
        if (firstError == FileError::Truncated)
            m_result.error = shown.string() + " lies past the end of the image, which is cut short";
        else if (auto folder = FolderPastEnd(m_disc, m_data, m_options.firstPage))
            m_result.error = shown.string() + " was not found: " + FolderPastEndWords(*folder);
        if (m_result.image)
            m_result.error += " (the image holds " + std::to_string(m_result.image->Percent()) + " % of its " +
                              std::to_string(m_result.image->sectors) + " sectors)";
        return std::move(m_result);
    }
    m_result.readable = true;

    FileError commandsError = FileError::None;
    m_commands = ReadCommandMap(m_disc, &commandsError);
    if (auto path = m_disc.ResolvePage(names::kCommandMap); path && commandsError == FileError::None) {
        std::string bytes;
        if (m_disc.Files().Read(*path, bytes) == FileError::None) {
            std::vector<IgnoredLine> ignored;
            ProfileFile::Parse(bytes, &ignored);
            for (const IgnoredLine& line : ignored)
                Add(kCommandMapPage, "", CheckKind::IgnoredLine, "",
                    "line " + std::to_string(line.number) + " (" + line.why + "): " + Decode(line.text));
        }
    }

    // Everything the first page leads to, breadth first.
    Visit(*first, true);
    while (!m_queue.empty()) {
        const std::size_t i = m_queue.front();
        m_queue.pop_front();
        CheckPage(i);
        Progress();
    }
    // Then every other page of Data: read and checked all the same.
    std::vector<fs::path> rest;
    // Links are not followed: they can loop, and a page behind one is
    // reached through its target or not at all. Folders that cannot be
    // read are passed over.
    std::vector<fs::path> folders{m_data};
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        const auto listing = m_disc.Files().List(folder);
        if (!listing)
            continue;
        for (const FolderEntry& e : listing->entries) {
            fs::path path = folder / e.name;
            if (e.type == EntryType::Folder)
                folders.push_back(std::move(path));
            else if (e.type == EntryType::File && SameName(SplitExtension(e.name).second, "qmk") &&
                     !m_pageIndex.count(KeyOf(path)))
                rest.push_back(std::move(path));
        }
    }
    std::sort(rest.begin(), rest.end());
    for (const fs::path& p : rest) {
        const std::size_t i = Visit(p, false);
        if (m_result.pages[i].reachable)
            continue;
        Add(i, "", CheckKind::UnreachablePage, "", "no target leads here from " + m_result.firstPage);
        if (m_work[i].error == FileError::Truncated)
            Add(i, "", CheckKind::Truncated, "", "the page lies past the end of the image, which is cut short");
    }
    while (!m_queue.empty()) {
        const std::size_t i = m_queue.front();
        m_queue.pop_front();
        CheckPage(i);
        Progress();
    }
    CheckCommandMap();

    for (const PendingBookmark& b : m_bookmarks)
        if (m_work[b.to].model.bookmarks.Lookup(b.number) < 0)
            Add(b.from, b.section, CheckKind::UndefinedBookmark, b.target,
                "bookmark " + std::to_string(b.number) + " is not defined on " + m_result.pages[b.to].name);

    // The movies, all at once: the backend may take its time over each.
    if (m_options.probe && !m_movies.empty()) {
        std::vector<fs::path> files;
        std::map<fs::path, std::size_t> slot;
        for (const MovieRef& m : m_movies)
            if (slot.emplace(m.path, files.size()).second)
                files.push_back(m.path);
        const std::vector<MovieInfo> infos = m_options.probe->ProbeMovies(m_disc.Files(), files);
        for (std::size_t i = 0; i < files.size() && i < infos.size(); ++i)
            m_result.media[files[i]].movie = infos[i];
        for (const MovieRef& m : m_movies) {
            const std::size_t i = slot[m.path];
            if (i < infos.size() && !infos[i].playable)
                Add(m.page, m.section, CheckKind::UnplayableMovie, m.name, "movie: " + infos[i].detail);
        }
    }

    // Grouped by page in page order; the command map last.
    std::stable_sort(m_problems.begin(), m_problems.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [page, problem] : m_problems)
        m_result.problems.push_back(std::move(problem));
    return std::move(m_result);
}

}  // namespace

CheckResult CheckDisc(const Disc& disc, const CheckOptions& options)
{
    Checker checker(disc, options);
    return checker.Run();
}

}  // namespace qm
