#include "web/WebExport.h"

#include <fcntl.h>
#include <unistd.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "core/click.h"
#include "core/dib.h"
#include "core/json.h"
#include "core/page.h"
#include "elements/ScrollText.h"
#include "media/WebMedia.h"
#include "report/Report.h"
#include "web/SiteFiles.h"

namespace qm {

namespace fs = std::filesystem;

namespace {

// What the site knows of a file a page names: where it is on the site, or
// why the player would not show it.
struct SiteFile {
    std::string src;     // "f/<hash>.<ext>"; empty when there is none
    std::string reason;  // missing/unreadable/invalid/unsupported, as the trace says it
    std::string detail;
};

class SiteWriter {
public:
    SiteWriter(const CheckResult& result, const Disc& disc, fs::path dir, const WebExportOptions& options)
        : m_result(result), m_disc(disc), m_dir(std::move(dir)), m_options(options)
    {
    }

    WebExportResult Run();

private:
    bool PrepareFolder();
    // Writes a new file below the site's folder; never follows a link and
    // never replaces a file.
    bool Put(const std::string& relative, std::string_view bytes);
    // A file of the disc as the site serves it, written once per content.
    std::string PutContent(std::string_view bytes, const char* ext);
    SiteFile Bitmap(const std::optional<fs::path>& path);
    SiteFile Wave(const std::optional<fs::path>& path);
    SiteFile Movie(const std::optional<fs::path>& path, bool isAvi);
    std::optional<std::string> Text(const std::optional<fs::path>& path, SiteFile& status);
    std::string Data();
    void PageJson(JsonWriter& j, const CheckedPage& page);
    void FileJson(JsonWriter& j, const char* key, const SiteFile& f);
    int PageIndexOf(const std::string& rawTarget);
    void Progress();

    std::string Decode(std::string_view raw) const { return m_disc.Decoder()(raw); }

    const CheckResult& m_result;
    const Disc& m_disc;
    fs::path m_dir;
    const WebExportOptions& m_options;
    WebExportResult m_out;
    std::map<std::string, std::string> m_written;  // content hash → site name
    std::map<fs::path, SiteFile> m_files[4];        // by kind: bitmap, wave, movie (AVI), movie (QuickTime)
    std::vector<std::size_t> m_site;                // the pages published, indexes into m_result.pages
    std::map<std::size_t, int> m_siteIndex;
    std::map<std::string, int> m_names;             // decoded page names → site page, -1 for none
    std::size_t m_done = 0, m_total = 0;
};

bool SiteWriter::PrepareFolder()
{
    std::error_code ec;
    if (fs::exists(fs::symlink_status(m_dir, ec))) {
        if (!fs::is_directory(fs::symlink_status(m_dir, ec))) {
            m_out.error = m_dir.string() + " is not a folder";
            return false;
        }
        if (!fs::is_empty(m_dir, ec) || ec) {
            m_out.error = ec ? "cannot read the folder " + m_dir.string() + ": " + ec.message()
                             : m_dir.string() + " is not empty: the site goes into a new or empty folder";
            return false;
        }
    } else if (!fs::create_directories(m_dir, ec) || ec) {
        m_out.error = "cannot make the folder " + m_dir.string() + ": " + (ec ? ec.message() : "it exists");
        return false;
    }
    // Nothing on a disc is ever written: not a site inside a disc folder either.
    const fs::path site = fs::weakly_canonical(m_dir, ec);
    const fs::path root = fs::weakly_canonical(m_disc.Root(), ec);
    if (!ec && fs::is_directory(root, ec)) {
        const auto rel = site.lexically_relative(root);
        if (!rel.empty() && *rel.begin() != "..") {
            m_out.error = "the site cannot go inside the disc folder " + root.string();
            return false;
        }
    }
    if (!fs::create_directory(m_dir / "f", ec) || ec) {
        m_out.error = "cannot make the folder " + (m_dir / "f").string() + ": " + (ec ? ec.message() : "it exists");
        return false;
    }
    return true;
}

bool SiteWriter::Put(const std::string& relative, std::string_view bytes)
{
    const fs::path path = m_dir / relative;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        m_out.error = "cannot write " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_out.error = "cannot write " + path.string() + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        done += std::size_t(n);
    }
    if (::close(fd) != 0) {
        m_out.error = "cannot write " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    ++m_out.files;
    m_out.bytes += bytes.size();
    return true;
}

std::string SiteWriter::PutContent(std::string_view bytes, const char* ext)
{
    const QByteArray hash =
        QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Sha256)
            .toHex()
            .left(20);
    const std::string name = "f/" + hash.toStdString() + "." + ext;
    if (m_written.count(name))
        return name;
    if (!Put(name, bytes))
        return {};
    m_written[name] = name;
    return name;
}

// Where index.html gets the disc's identity.
constexpr const char* kIdentityMark = "<meta name=\"quillmark-disc\" content=\"";

const char* ReasonOf(FileError e)
{
    return e == FileError::NotFound ? "missing" : "unreadable";
}

SiteFile SiteWriter::Bitmap(const std::optional<fs::path>& path)
{
    if (!path)
        return {{}, "missing", {}};
    auto [it, fresh] = m_files[0].try_emplace(*path);
    if (!fresh)
        return it->second;
    SiteFile& f = it->second;
    std::vector<std::uint8_t> bytes;
    if (const FileError e = m_disc.Files().Read(*path, bytes); e != FileError::None) {
        f.reason = ReasonOf(e);
        return f;
    }
    const DibHandle dib = ReadBitmapFile(std::move(bytes));
    if (!dib) {
        f.reason = "invalid";
        f.detail = "not a bitmap the player can show";
        return f;
    }
    // The player's own decoding, so the site shows the pixels the player shows.
    DecodedBitmap decoded;
    DecodeBitmap(*dib, decoded);
    const QImage image(reinterpret_cast<const uchar*>(decoded.pixels.data()), decoded.width, decoded.height,
                       decoded.width * 4, QImage::Format_RGB32);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        f.reason = "invalid";
        f.detail = "could not be written as PNG";
        return f;
    }
    f.src = PutContent(std::string_view(png.constData(), std::size_t(png.size())), "png");
    return f;
}

SiteFile SiteWriter::Wave(const std::optional<fs::path>& path)
{
    if (!path)
        return {{}, "missing", {}};
    auto [it, fresh] = m_files[1].try_emplace(*path);
    if (!fresh)
        return it->second;
    SiteFile& f = it->second;
    std::string bytes;
    if (const FileError e = m_disc.Files().Read(*path, bytes); e != FileError::None) {
        f.reason = ReasonOf(e);
        return f;
    }
    // PCM waves play in every browser as they are; the others (ADPCM) are
    // decoded by the player's own sound reader into PCM.
    const WebWave web = WaveForWeb(m_disc.Files(), *path);
    if (!web.error.empty()) {
        f.reason = web.unsupported ? "unsupported" : "invalid";
        f.detail = web.error;
        return f;
    }
    f.src = PutContent(web.pcm.empty() ? std::string_view(bytes) : std::string_view(web.pcm), "wav");
    return f;
}

SiteFile SiteWriter::Movie(const std::optional<fs::path>& path, bool isAvi)
{
    if (!path)
        return {{}, "missing", {}};
    auto [it, fresh] = m_files[isAvi ? 2 : 3].try_emplace(*path);
    if (!fresh)
        return it->second;
    SiteFile& f = it->second;
    const WebMovie web = MovieForWeb(m_disc.Files(), *path);
    if (!web.error.empty()) {
        f.reason = web.unsupported ? "unsupported" : web.unreadable ? "unreadable" : "invalid";
        f.detail = web.error;
        return f;
    }
    f.src = PutContent(web.webm, "webm");
    return f;
}

std::optional<std::string> SiteWriter::Text(const std::optional<fs::path>& path, SiteFile& status)
{
    if (!path) {
        status.reason = "missing";
        return std::nullopt;
    }
    std::string bytes;
    if (const FileError e = m_disc.Files().Read(*path, bytes, std::size_t(256) << 20); e != FileError::None) {
        status.reason = ReasonOf(e);
        return std::nullopt;
    }
    // As the panel reads it: up to the first NUL, in the disc's code page.
    if (auto nul = bytes.find('\0'); nul != std::string::npos)
        bytes.resize(nul);
    // A page the browser can still open: a text past this (no disc's
    // notes come near it) would make a site of its layout alone.
    constexpr std::size_t kMostText = std::size_t(8) << 20;
    if (bytes.size() > kMostText) {
        status.reason = "unsupported";
        status.detail = "too long for a web page: " + std::to_string(bytes.size()) + " bytes (8 MiB at most)";
        return std::nullopt;
    }
    return Decode(bytes);
}

// The panel as the player lays it out, for the site to draw it so: its
// text with one \n between paragraphs, its font and parts, each
// paragraph's height and lines (each line's runs: one, and one after each
// tab), and its scroll bar at rest.
void PanelJson(JsonWriter& j, const std::string& text, int width, int height)
{
    const TextPanelLayout panel =
        LayOutTextPanel(QString::fromStdString(text), QSize(std::max(0, width), std::max(0, height)));
    j.Key("text").String(panel.text.toStdString());
    j.Key("panel").BeginObject();
    j.Key("font").Int(panel.fontPixels).Key("ascent").Int(panel.ascent);
    j.Key("frame").Int(panel.frame).Key("margin").Int(panel.margin);
    for (const auto& [key, r] : {std::pair<const char*, QRect>{"viewport", panel.viewport}, {"bar", panel.bar}})
        j.Key(key).BeginArray().Int(r.x()).Int(r.y()).Int(r.width()).Int(r.height()).EndArray();
    j.Key("extent").Int(panel.barExtent).Key("sliderMin").Int(panel.sliderMin);
    j.Key("max").Int(panel.maximum).Key("page").Int(panel.pageStep);
    // Paragraphs as [height, laid out at rest, lines...], each line as
    // [y, bottom, end, start, x, start, x, ...].
    j.Key("paragraphs").BeginArray();
    for (const TextPanelLayout::Paragraph& para : panel.paragraphs) {
        j.BeginArray().Int(para.height).Int(para.laidOut ? 1 : 0);
        for (const TextPanelLayout::Line& l : para.lines) {
            j.BeginArray().Int(l.y).Int(l.bottom).Int(l.end);
            for (const TextPanelLayout::Run& r : l.runs)
                j.Int(r.start).Int(r.x);
            j.EndArray();
        }
        j.EndArray();
    }
    j.EndArray();
    j.EndObject();
}

int SiteWriter::PageIndexOf(const std::string& rawTarget)
{
    const std::string name = Decode(rawTarget);
    if (auto it = m_names.find(name); it != m_names.end())
        return it->second;
    int index = -1;
    if (const auto path = m_disc.ResolvePage(rawTarget)) {
        for (std::size_t i : m_site)
            if (m_result.pages[i].path == *path || SamePagePath(m_result.pages[i].path, *path)) {
                index = m_siteIndex[i];
                break;
            }
    }
    m_names[name] = index;
    return index;
}

void SiteWriter::FileJson(JsonWriter& j, const char* key, const SiteFile& f)
{
    j.Key(key);
    if (!f.src.empty())
        j.String(f.src);
    else
        j.Null();
    if (!f.reason.empty()) {
        j.Key(std::string(key) + "Problem").BeginObject().Key("reason").String(f.reason);
        if (!f.detail.empty())
            j.Key("detail").String(f.detail);
        j.EndObject();
    }
}

const CheckedFile* FileOf(const std::vector<CheckedFile>& files, std::string_view role)
{
    for (const CheckedFile& f : files)
        if (f.role == role)
            return &f;
    return nullptr;
}

std::optional<fs::path> PathOf(const CheckedFile* f)
{
    return f ? f->path : std::nullopt;
}

void SiteWriter::PageJson(JsonWriter& j, const CheckedPage& page)
{
    j.BeginObject();
    j.Key("name").String(page.name);
    // The page's place on the disc, as the trace shows it: Data/...
    std::string path = "Data/" + page.name;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    j.Key("path").String(path);
    std::string bytes;
    const bool empty = m_disc.ReadFile(page.path, bytes) == FileError::None && bytes.empty();
    j.Key("empty").Bool(empty);
    j.Key("width").Int(page.width).Key("height").Int(page.height);
    const ProfileFile profile = ProfileFile::Parse(bytes);
    const GeneralSettings general = ReadPage(profile, ProfileFile()).general;
    j.Key("wave").String(page.wave);
    j.Key("loop").Bool(general.loop != 0);
    if (!page.wave.empty())
        FileJson(j, "waveSrc", Wave(PathOf(FileOf(page.files, "sound"))));
    j.Key("background").String(page.background);
    if (!page.background.empty())
        FileJson(j, "backgroundSrc", Bitmap(PathOf(FileOf(page.files, "background"))));
    j.Key("autoClose").Int(general.autoClose);
    j.Key("bookmarks").BeginArray();
    for (const auto& [number, position] : page.bookmarks)
        j.BeginArray().Int(number).Int(position).EndArray();
    j.EndArray();
    j.Key("elements").BeginArray();
    for (const CheckedElement& e : page.elements) {
        j.BeginObject();
        if (const auto* b = std::get_if<ButtonSettings>(&e.settings)) {
            j.Key("kind").String("button").Key("section").String(Decode(b->section));
            j.Key("x").Int(b->x).Key("y").Int(b->y).Key("w").Int(b->cx).Key("h").Int(b->cy);
            for (const auto& [role, name] : {std::pair<const char*, const std::string&>{"up", b->up},
                                             {"down", b->down},
                                             {"hilite", b->hilite}}) {
                if (name.empty())
                    continue;
                j.Key(std::string(role) + "Name").String(Decode(name));
                FileJson(j, role, Bitmap(PathOf(FileOf(e.files, role))));
            }
            j.Key("target").String(Decode(b->target));
            j.Key("run").String(Decode(b->run));
            j.Key("target2").String(Decode(b->target2));
            j.Key("url").String(Decode(b->url));
            if (!b->url.empty()) {
                // An address that names a file on the disc: where, from the
                // disc's folder ("" when it would lead off the disc).
                const std::string current = MakeCurrentURL(m_disc, b->url);
                const fs::path root = m_disc.Root();
                if (current.empty()) {
                    j.Key("urlOnDisc").String("");
                } else if (current.rfind(root.string() + "/", 0) == 0) {
                    j.Key("urlOnDisc").String(current.substr(root.string().size() + 1));
                }
            }
            j.Key("bookmark").Int(b->bookmark);
            if (!b->run.empty()) {
                // The site starts no program; what the player would say of
                // one it cannot find is said all the same.
                const CheckedFile* program = FileOf(e.files, "program");
                if (program && !program->path)
                    j.Key("runProblem").BeginObject().Key("reason").String("missing").EndObject();
            }
            j.Key("label").String(Decode(ButtonPurpose(*b)));
            // The names a click can hand to the page-opening operation.
            for (const std::string* t : {&b->target, &b->target2})
                if (!t->empty())
                    PageIndexOf(*t);
        } else if (const auto* t = std::get_if<TextSettings>(&e.settings)) {
            j.Key("kind").String("text").Key("section").String(Decode(t->section));
            j.Key("x").Int(t->x).Key("y").Int(t->y).Key("w").Int(t->cx).Key("h").Int(t->cy);
            j.Key("path").String(Decode(t->path));
            // A panel without its file is an empty one, its box and bar drawn.
            SiteFile status;
            const std::optional<std::string> text =
                t->path.empty() ? std::nullopt : Text(PathOf(FileOf(e.files, "text")), status);
            PanelJson(j, text.value_or(std::string()), t->cx, t->cy);
            if (!status.reason.empty()) {
                j.Key("textProblem").BeginObject().Key("reason").String(status.reason);
                if (!status.detail.empty())
                    j.Key("detail").String(status.detail);
                j.EndObject();
            }
        } else if (const auto* m = std::get_if<MovieSettings>(&e.settings)) {
            j.Key("kind").String("movie").Key("section").String(Decode(m->section));
            j.Key("avi").Bool(m->isAvi);
            j.Key("x").Int(m->x).Key("y").Int(m->y).Key("w").Int(m->cx).Key("h").Int(m->cy);
            j.Key("path").String(Decode(m->path));
            j.Key("loop").Bool(m->loop != 0);
            j.Key("waitBefore").Int(m->waitBefore).Key("waitAfter").Int(m->waitAfter);
            j.Key("closeAfter").Bool(m->closeAfter != 0);
            j.Key("target").String(Decode(m->target));
            if (!m->target.empty() && m->target != names::kExit)
                PageIndexOf(m->target);
            const std::optional<fs::path> file = PathOf(FileOf(e.files, "movie"));
            if (file)
                if (auto it = m_result.media.find(*file); it != m_result.media.end() && it->second.movie) {
                    j.Key("duration").Int(it->second.movie->durationMs);
                    j.Key("movieWidth").Int(it->second.movie->width).Key("movieHeight").Int(it->second.movie->height);
                }
            if (!m->path.empty())
                FileJson(j, "src", Movie(file, m->isAvi));
        }
        j.EndObject();
        Progress();
    }
    j.EndArray();
    j.EndObject();
}

void SiteWriter::Progress()
{
    ++m_done;
    if (m_options.progress)
        m_options.progress(m_done, m_total);
}

std::string SiteWriter::Data()
{
    for (std::size_t i = 0; i < m_result.pages.size(); ++i) {
        const CheckedPage& p = m_result.pages[i];
        if (Published(p)) {
            m_siteIndex[i] = int(m_site.size());
            m_site.push_back(i);
            m_total += p.elements.size() + 1;
        }
    }
    JsonWriter pages;
    pages.BeginArray();
    for (std::size_t i : m_site) {
        PageJson(pages, m_result.pages[i]);
        Progress();
        if (!m_out.error.empty())
            return {};
    }
    pages.EndArray();
    // The first page is the one the check started from; the page's own name
    // keys it too.
    m_names[m_result.firstPage] = m_site.empty() ? -1 : 0;

    JsonWriter j;
    j.BeginObject();
    j.Key("title").String(m_result.title);
    j.Key("first").String(m_result.firstPage);
    j.Key("names").BeginObject();
    for (const auto& [name, index] : m_names)
        j.Key(name).Int(index);
    j.EndObject();
    j.Key("pages");
    std::string out = "// The disc, as the player reads it. Written by quillmark --export-web.\n"
                      "window.QM_DISC = " + j.Take() + pages.Take() + "};\n";
    return out;
}

WebExportResult SiteWriter::Run()
{
    if (!PrepareFolder())
        return m_out;
    const std::string data = Data();
    if (!m_out.error.empty())
        return m_out;
    if (!Put("data.js", data))
        return m_out;
    for (const SiteAsset& asset : SiteAssets()) {
        std::string bytes(asset.bytes);
        // The disc's identity, by which a catalogue beside the site finds it.
        if (asset.name == "index.html")
            if (const auto at = bytes.find(kIdentityMark); at != std::string::npos)
                bytes.insert(at + std::strlen(kIdentityMark), DiscIdentity(m_result, m_disc));
        if (!Put(std::string(asset.name), bytes))
            return m_out;
    }
    m_out.written = true;
    return m_out;
}

}  // namespace

WebExportResult WriteWebSite(const CheckResult& result, const Disc& disc, const fs::path& dir,
                             const WebExportOptions& options)
{
    SiteWriter writer(result, disc, dir, options);
    return writer.Run();
}

}  // namespace qm
