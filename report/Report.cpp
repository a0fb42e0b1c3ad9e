#include "report/Report.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <deque>
#include <fstream>
#include <future>
#include <thread>
#include <map>
#include <set>

#include "core/bytesource.h"
#include "report/PageMap.h"
#include "report/PagePictures.h"

namespace qm {
namespace fs = std::filesystem;
namespace {

constexpr int kThumbWidth = 240;

std::string Html(std::string_view s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

const char* kStyle = R"(
body{font:14px/1.4 "Liberation Sans",Arial,sans-serif;margin:0;color:#1d2330;background:#f4f5f8}
header,main>section{padding:12px 24px}
header{background:#1d2330;color:#fff}
header h1{margin:0 0 4px}
h2{border-bottom:1px solid #c8ccd6;padding-bottom:4px}
table{border-collapse:collapse;background:#fff}
td,th{border:1px solid #d6d9e0;padding:3px 8px;text-align:left;vertical-align:top}
.error{color:#b02020;font-weight:bold}.warning{color:#a06000;font-weight:bold}
.cards{display:flex;flex-wrap:wrap;gap:14px;align-items:flex-start}
.card{background:#fff;border:1px solid #c8ccd6;border-radius:6px;padding:8px;width:240px}
.card img,.page img.thumb{width:240px;border:1px solid #888;background:#000;display:block}
.page img.thumb{margin:0 0 14px}
.page h3{margin:18px 0 6px}
#about{display:grid;grid-template-columns:max-content auto;gap:2px 12px;margin:8px 0;font-size:13px}
#about dt{color:#9aa6bf}#about dd{margin:0;word-break:break-all}
.card img{max-height:320px;object-fit:cover;object-position:top}
.card .name{font-weight:bold;margin-top:6px;word-break:break-all}
.card.bad{border-color:#b02020}
.unreachable{opacity:.7;font-style:italic}
.page{background:#fff;margin:16px 24px;border:1px solid #c8ccd6;border-radius:6px}
.page h2{margin-top:0}
.missing{color:#b02020;text-decoration:line-through}
#map svg{max-width:100%;height:auto;background:#fff;border:1px solid #c8ccd6}
a.site{color:#2a5db0}
)";

struct Writer {
    const CheckResult& r;
    const Disc& disc;
    std::map<std::string, std::size_t> index;              // page name -> index
    std::map<std::string, std::vector<const CheckProblem*>> problemsOf;  // page name -> its problems
    std::string site;  // the published site's page, from the catalogue; empty: none beside it

    // The page on the published site, as a link; empty when it is not there.
    std::string SiteLink(const CheckedPage& p, const char* words) const
    {
        if (site.empty() || !Published(p))
            return {};
        return "<a class=\"site\" href=\"" + Html(site + "#page=" + AddressComponent(p.name)) + "\">" + words + "</a>";
    }

    std::string PageLink(const std::string& name) const
    {
        auto it = index.find(name);
        if (it == index.end())
            return Html(name);
        return "<a href=\"#" + PageAnchor(it->second) + "\">" + Html(name) + "</a>";
    }

    std::string FileCell(const CheckedFile& f, bool withRole = true) const
    {
        std::string s = withRole ? Html(f.role) + ": " : "";
        if (!f.path)
            return s + "<span class=\"missing\" title=\"not found\">" + Html(f.name) + "</span> (missing)";
        std::string cls = f.ok ? "" : " class=\"missing\" title=\"refused by the player\"";
        s += "<span" + cls + ">" + Html(f.name) + "</span>";
        if (auto it = r.media.find(*f.path); it != r.media.end()) {
            s += " (" + FormatSize(it->second.bytes);
            if (const auto& m = it->second.movie) {
                if (m->width > 0)
                    s += ", " + std::to_string(m->width) + "&times;" + std::to_string(m->height);
                if (!m->container.empty())
                    s += ", " + Html(m->container);
                if (!m->video.empty())
                    s += ", video " + Html(m->video);
                if (!m->audio.empty())
                    s += ", sound " + Html(m->audio);
                if (m->durationMs >= 0)
                    s += ", " + std::to_string(m->durationMs / 1000) + "." + std::to_string(m->durationMs % 1000 / 100) + " s";
                if (!m->playable)
                    s += ", <span class=\"error\">cannot be played here: " + Html(m->detail) + "</span>";
            }
            s += ")";
        }
        return s;
    }

    std::string ProblemRows(const std::vector<const CheckProblem*>& list, bool withPage) const
    {
        std::string s;
        for (const CheckProblem* p : list) {
            const bool error = SeverityOf(p->kind) == Severity::Error;
            s += "<tr>";
            if (withPage)
                s += "<td>" + (p->page == "commands.ini" ? Html(p->page) : PageLink(p->page)) + "</td>";
            s += "<td class=\"" + std::string(error ? "error" : "warning") + "\">" + CheckKindName(p->kind) + "</td>";
            s += "<td>" + Html(p->section) + "</td><td>" + Html(p->file) + "</td><td>" + Html(p->detail);
            if (!p->suggestion.empty())
                s += " &rarr; <code>" + Html(p->suggestion) + "</code>";
            s += "</td></tr>\n";
        }
        return s;
    }

    std::string PageSection(std::size_t i, bool pictured) const
    {
        const CheckedPage& p = r.pages[i];
        std::string s = "<section class=\"page\" id=\"" + PageAnchor(i) + "\">\n<h2>" + Html(p.name) +
                        (p.reachable ? "" : " <span class=\"unreachable\">(no target leads here)</span>") + "</h2>\n";
        if (const std::string link = SiteLink(p, "Play this page on the published site"); !link.empty())
            s += "<p>" + link + "</p>\n";
        if (pictured)
            s += "<a href=\"pages/" + PageAnchor(i) + ".png\"><img class=\"thumb\" src=\"thumbs/" + PageAnchor(i) +
                 ".png\" alt=\"" + Html(p.name) + "\"></a>\n";
        if (!p.readable)
            return s + "<p class=\"error\">This page cannot be read.</p></section>\n";
        s += "<table>\n";
        if (p.width > 0)
            s += "<tr><th>size</th><td>" + std::to_string(p.width) + " &times; " + std::to_string(p.height) + "</td></tr>\n";
        s += "<tr><th>AutoClose</th><td>" +
             (p.autoClose > 0 ? "the program ends after " + std::to_string(p.autoClose) + " s"
                              : std::string("never")) +
             "</td></tr>\n";
        if (!p.wave.empty())
            s += "<tr><th>sound loops</th><td>" + std::string(p.soundLoops ? "yes" : "no, played once") + "</td></tr>\n";
        for (const CheckedFile& f : p.files)
            s += "<tr><th>" + Html(f.role) + "</th><td>" + FileCell(f, false) + "</td></tr>\n";
        if (!p.bookmarks.empty()) {
            s += "<tr><th>bookmarks</th><td>";
            for (const auto& [n, y] : p.bookmarks)
                s += std::to_string(n) + " at " + std::to_string(y) + "&nbsp; ";
            s += "</td></tr>\n";
        }
        s += "</table>\n";
        if (!p.elements.empty()) {
            s += "<h3>Elements</h3>\n<table><tr><th>kind</th><th>section</th><th>files</th><th>what it does</th></tr>\n";
            for (const CheckedElement& e : p.elements) {
                std::string kind, section, extra;
                std::visit(
                    [&](const auto& v) {
                        section = disc.Decoder()(v.section);
                        extra = " at " + std::to_string(v.x) + "," + std::to_string(v.y) + ", " + std::to_string(v.cx) +
                                "&times;" + std::to_string(v.cy);
                    },
                    e.settings);
                if (std::holds_alternative<ButtonSettings>(e.settings))
                    kind = "button";
                else if (std::holds_alternative<TextSettings>(e.settings))
                    kind = "text";
                else
                    kind = std::get<MovieSettings>(e.settings).isAvi ? "AVI movie" : "QuickTime movie";
                s += "<tr><td>" + kind + "</td><td>" + Html(section) + "<br><small>" + extra + "</small></td><td>";
                for (const CheckedFile& f : e.files)
                    s += FileCell(f) + "<br>";
                s += "</td><td>";
                for (std::size_t a = 0; a < e.actions.size(); ++a) {
                    std::string words = Html(e.actions[a]);
                    // The page it opens, as a link to its section.
                    if (!e.targetPage.empty() && e.actions[a].find("opens ") != std::string::npos &&
                        e.actions[a].find("web address") == std::string::npos)
                        words += " &rarr; " + PageLink(e.targetPage);
                    s += words + (a + 1 < e.actions.size() ? "; " : "");
                }
                s += "</td></tr>\n";
            }
            s += "</table>\n";
        }
        if (auto it = problemsOf.find(p.name); it != problemsOf.end()) {
            s += "<h3>Problems</h3>\n<table><tr><th>kind</th><th>section</th><th>file</th><th>detail</th></tr>\n" +
                 ProblemRows(it->second, false) + "</table>\n";
        }
        return s + "</section>\n";
    }
};

// The SHA-256 of a disc file (inside an image too), read in pieces; empty
// when it cannot be read.
std::string Sha256Of(const Disc& disc, const fs::path& path)
{
    FileError error = FileError::None;
    std::unique_ptr<ByteSource> source = disc.Files().Open(path, error);
    if (!source)
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buffer(1 << 20);
    for (std::uint64_t at = 0;;) {
        const std::int64_t n = source->ReadAt(at, buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.data(), qsizetype(n)));
        at += std::uint64_t(n);
    }
    return hash.result().toHex().toStdString();
}

// Every file of the disc, by its path below the top, '/' between folders,
// sorted; links to files that stay on the disc are followed, to folders never.
void ListDiscFiles(const Disc& disc, const std::string& below, std::vector<std::string>& out, int depth = 0)
{
    const fs::path& top = disc.Root();
    const std::optional<FolderListing> listing = disc.Files().List(below.empty() ? top : top / below);
    if (!listing || depth > 64)
        return;
    for (const FolderEntry& e : listing->entries) {
        if (e.name == "." || e.name == "..")
            continue;
        const std::string relative = below.empty() ? e.name : below + "/" + e.name;
        if (e.type == EntryType::Folder)
            ListDiscFiles(disc, relative, out, depth + 1);
        else if (e.type == EntryType::File ||
                 (e.type == EntryType::Link && !disc.LeadsOffDisc(top / relative) && disc.Files().Size(top / relative)))
            out.push_back(relative);
    }
}

// A path in a BagIt manifest: line breaks and '%' percent-encoded.
std::string ManifestPath(const std::string& path)
{
    std::string out;
    for (char c : path) {
        if (c == '%')
            out += "%25";
        else if (c == '\n')
            out += "%0A";
        else if (c == '\r')
            out += "%0D";
        else
            out += c;
    }
    return out;
}

// manifest-sha256.txt: the SHA-256 of every file of the disc, one
// "CHECKSUM  PATH" line each as BagIt writes them, so that the copy on the
// shelf can be checked against the catalogue (sha256sum -c, from the disc's
// top folder).
bool WriteManifest(const Disc& disc, const fs::path& file, std::string& error)
{
    std::vector<std::string> files;
    ListDiscFiles(disc, "", files);
    std::sort(files.begin(), files.end());
    std::string text;
    for (const std::string& f : files) {
        const std::string sum = Sha256Of(disc, disc.Root() / f);
        if (!sum.empty())
            text += sum + "  " + ManifestPath(f) + "\n";
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        error = "cannot write " + file.string();
        return false;
    }
    return true;
}

// What an archivist files with the catalogue: when and by what it was
// made, and for an image its volume label, size and SHA-256, and how much
// of it is there when it is cut short.
std::string AboutList(const CheckResult& r, const Disc& disc)
{
    auto row = [](const char* term, const std::string& value) {
        return std::string("<dt>") + term + "</dt><dd>" + Html(value) + "</dd>";
    };
    std::string s = "<dl id=\"about\">";
    s += row("catalogued", QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString());
    s += row("by", std::string("Quillmark ") + QM_VERSION);
    if (disc.Files().IsImage()) {
        const std::string label = disc.Files().VolumeId();
        s += row("volume label", label.empty() ? "(none)" : label);
        s += row("image", disc.Root().filename().string());
        auto fileRows = [&](const char* what, const fs::path& path) {
            QFile file(QString::fromStdString(path.string()));
            s += row((std::string(what) + " size").c_str(), std::to_string(file.size()) + " bytes");
            QCryptographicHash hash(QCryptographicHash::Sha256);
            if (file.open(QIODevice::ReadOnly) && hash.addData(&file))
                s += row((std::string(what) + " SHA-256").c_str(), hash.result().toHex().toStdString());
        };
        fileRows("image", disc.Root());
        // A sheet is a few lines: the sectors are in the files it names,
        // which are what an archive keeps and checks.
        for (const fs::path& data : disc.Files().DataFiles()) {
            s += row("data file", data.filename().string());
            fileRows("data file", data);
        }
        if (r.image)
            s += row("image holds", std::to_string(r.image->Percent()) + " % of its " + std::to_string(r.image->sectors) +
                                        " sectors (" + std::to_string(r.image->held) + "): it is cut short");
    } else {
        s += row("folder", disc.Root().string());
    }
    s += row("fixity", "manifest-sha256.txt: the SHA-256 of every file of the disc");
    return s + "</dl>\n";
}

// The published site of the disc in a folder beside `dir` (the catalogue's
// own), as the address of its page from the catalogue; empty when there is
// none. A site is known by the disc identity its index.html carries.
std::string SiteBeside(const fs::path& dir, const std::string& identity)
{
    std::error_code ec;
    const fs::path here = fs::weakly_canonical(dir, ec);
    if (ec || !here.has_parent_path())
        return {};
    const std::string mark = "<meta name=\"quillmark-disc\" content=\"" + identity + "\">";
    std::vector<std::string> found;
    for (const fs::directory_entry& e : fs::directory_iterator(here.parent_path(), ec)) {
        std::error_code ignored;
        if (e.path().filename() == here.filename() || !e.is_directory(ignored) || e.is_symlink(ignored))
            continue;
        QFile index(QString::fromStdString((e.path() / "index.html").string()));
        if (!index.open(QIODevice::ReadOnly))
            continue;
        if (index.read(16 * 1024).toStdString().find(mark) != std::string::npos)
            found.push_back(e.path().filename().string());
    }
    if (found.empty())
        return {};
    std::sort(found.begin(), found.end());
    return "../" + AddressComponent(found.front()) + "/index.html";
}

}  // namespace

std::string AddressComponent(std::string_view text)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || std::strchr("-_.!~*'()", c)) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string DiscIdentity(const CheckResult& r, const Disc& disc)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    auto add = [&](std::string_view s) {
        hash.addData(QByteArrayView(s.data(), qsizetype(s.size())));
        hash.addData(QByteArrayView("\0", 1));
    };
    add("quillmark disc");
    add(r.title);
    add(r.firstPage);
    for (const CheckedPage& p : r.pages) {
        if (!Published(p))
            continue;
        add(p.name);
        std::string bytes;
        disc.Files().Read(p.path, bytes);
        add(bytes);
    }
    return hash.result().toHex().left(32).toStdString();
}

bool WriteReport(const CheckResult& r, const Disc& disc, const fs::path& dir, std::string& error)
{
    std::error_code ec;
    fs::create_directories(dir / "pages", ec);
    fs::create_directories(dir / "thumbs", ec);
    if (ec || !fs::is_directory(dir / "thumbs")) {
        error = "cannot write the report into " + dir.string() + (ec ? ": " + ec.message() : "");
        return false;
    }
    Writer w{r, disc, {}, {}, SiteBeside(dir, DiscIdentity(r, disc))};
    for (std::size_t i = 0; i < r.pages.size(); ++i)
        w.index.emplace(r.pages[i].name, i);
    for (const CheckProblem& p : r.problems)
        w.problemsOf[p.page].push_back(&p);

    // The pictures, each page drawn by the player's view (on this thread,
    // as widgets must be) and compressed on others while the next is drawn.
    std::vector<char> pictured(r.pages.size(), 0);
    {
        PagePictures pictures(disc);
        const std::size_t inFlight = std::max(2u, std::thread::hardware_concurrency());
        std::deque<std::future<void>> saving;
        for (std::size_t i = 0; i < r.pages.size(); ++i) {
            QImage full = pictures.Draw(r.pages[i]);
            if (full.isNull())
                continue;
            if (saving.size() >= inFlight) {
                saving.front().get();
                saving.pop_front();
            }
            const std::string name = PageAnchor(i) + ".png";
            saving.push_back(std::async(std::launch::async, [&, i, name, full = std::move(full)] {
                const QImage thumb = full.scaledToWidth(kThumbWidth, Qt::SmoothTransformation);
                pictured[i] = full.save(QString::fromStdString((dir / "pages" / name).string()), "PNG") &&
                              thumb.save(QString::fromStdString((dir / "thumbs" / name).string()), "PNG");
            }));
        }
        for (auto& f : saving)
            f.get();
    }
    std::string mapError;
    const std::string svg = PageMapSvg(r, mapError);

    std::uint64_t mediaBytes = 0;
    std::map<std::string, std::size_t> kinds;
    for (const auto& [path, f] : r.media) {
        mediaBytes += f.bytes;
        ++kinds[f.kind];
    }
    std::size_t reachable = 0;
    for (const CheckedPage& p : r.pages)
        reachable += p.reachable ? 1 : 0;

    std::string h = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>" + Html(r.title) +
                    " \u2014 disc catalogue</title>\n<style>" + kStyle + "</style></head>\n<body>\n";
    h += "<header><h1>" + Html(r.title) + "</h1>\n<p id=\"summary\">" + std::to_string(r.pages.size()) + " pages (" +
         std::to_string(reachable) + " reachable from " + Html(r.firstPage) + ", " + FormatSize(r.pageBytes) + "), " +
         std::to_string(r.media.size()) + " media files (" + FormatSize(mediaBytes);
    for (const auto& [k, n] : kinds)
        h += ", " + std::to_string(n) + " " + k;
    h += "); " + std::to_string(r.Errors()) + " errors, " + std::to_string(r.Warnings()) + " warnings</p>\n";
    h += AboutList(r, disc);
    h += "<nav><a href=\"#problems\" style=\"color:#9cf\">Problems</a> &middot; <a href=\"#map\" style=\"color:#9cf\">Map</a> "
         "&middot; <a href=\"#cards\" style=\"color:#9cf\">Pages</a></nav></header>\n<main>\n";

    h += "<section id=\"problems\"><h2>Problems</h2>\n";
    if (r.problems.empty()) {
        h += "<p>None found.</p>\n";
    } else {
        std::vector<const CheckProblem*> all;
        for (const CheckProblem& p : r.problems)
            all.push_back(&p);
        h += "<table><tr><th>page</th><th>kind</th><th>section</th><th>file</th><th>detail</th></tr>\n" +
             w.ProblemRows(all, true) + "</table>\n";
    }
    h += "</section>\n<section id=\"map\"><h2>Map</h2>\n";
    h += svg.empty() ? "<p>" + Html(mapError) + "</p>\n" : svg + "\n";
    h += "</section>\n<section id=\"cards\"><h2>Pages</h2>\n<div class=\"cards\">\n";
    for (std::size_t i = 0; i < r.pages.size(); ++i) {
        const CheckedPage& p = r.pages[i];
        const bool bad = w.problemsOf.count(p.name) != 0;
        h += "<div class=\"card" + std::string(bad ? " bad" : "") + "\"><a href=\"#" + PageAnchor(i) + "\">";
        if (pictured[i])
            h += "<img src=\"thumbs/" + PageAnchor(i) + ".png\" alt=\"" + Html(p.name) + "\">";
        h += "<div class=\"name" + std::string(p.reachable ? "" : " unreachable") + "\">" + Html(p.name) +
             "</div></a>";
        if (const std::string link = w.SiteLink(p, "play"); !link.empty())
            h += "<div>" + link + "</div>";
        if (bad)
            h += "<div class=\"error\">" + std::to_string(w.problemsOf.at(p.name).size()) + " problem(s)</div>";
        h += "</div>\n";
    }
    h += "</div></section>\n";
    for (std::size_t i = 0; i < r.pages.size(); ++i)
        h += w.PageSection(i, pictured[i]);
    h += "</main>\n</body></html>\n";

    if (!WriteManifest(disc, dir / "manifest-sha256.txt", error))
        return false;
    std::ofstream out(dir / "index.html", std::ios::binary | std::ios::trunc);
    out << h;
    out.close();
    if (!out) {
        error = "cannot write " + (dir / "index.html").string();
        return false;
    }
    return true;
}

}  // namespace qm
