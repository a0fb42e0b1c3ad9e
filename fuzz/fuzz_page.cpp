// A whole page load on a disc made of the input: the page file and the files
// it names, read as playing reads them (the page, the command map, name
// resolution, the element settings, bitmaps decoded, texts decoded), then the
// disc checked and the page inspected.
//
// Input: the first page's bytes, then files, each after a line
//   "\n#file NAME\n" (NAME below the Data folder, '/' between folders, made
//   of letters, digits, '.', '_', '-', ' ' and bytes above 0x7f; anything
//   else drops the file).
// The disc lies in a folder in memory (/dev/shm, where there is one) and is
// written anew for each input.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/bytesource.h"
#include "core/check.h"
#include "core/dib.h"
#include "core/disc.h"
#include "core/document.h"
#include "core/inspect.h"
#include "core/page.h"
#include "core/trace.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxFiles = 24;

fs::path DiscFolder()
{
    static const fs::path folder = [] {
        std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : fs::temp_directory_path().string();
        std::string tmpl = base + "/qm-fuzz-page-XXXXXX";
        if (!mkdtemp(tmpl.data()))
            std::abort();
        return fs::path(tmpl);
    }();
    return folder;
}

bool SafeName(std::string_view name)
{
    if (name.empty() || name.size() > 120 || name.front() == '/' || name.back() == '/')
        return false;
    std::size_t depth = 0;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-' || c == ' ' || c == '/' || static_cast<unsigned char>(c) >= 0x80;
        if (!ok)
            return false;
        depth += c == '/';
    }
    // No "." or ".." component: every file stays in the disc folder.
    for (std::size_t b = 0; b <= name.size();) {
        std::size_t e = name.find('/', b);
        if (e == std::string_view::npos)
            e = name.size();
        const std::string_view comp = name.substr(b, e - b);
        if (comp.empty() || comp == "." || comp == "..")
            return false;
        b = e + 1;
    }
    return depth <= 4;
}

void WriteFile(const fs::path& path, std::string_view bytes)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec)
        return;  // a file stands where a folder is wanted: that file wins
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

void MakeDisc(const fs::path& root, std::string_view input)
{
    std::error_code ec;
    fs::remove_all(root / "Data", ec);
    fs::create_directories(root / "Data", ec);
    const std::string_view marker = "\n#file ";
    std::size_t end = input.find(marker);
    WriteFile(root / "Data" / "default.qmk", input.substr(0, end));
    std::size_t files = 0;
    while (end != std::string_view::npos && files < kMaxFiles) {
        const std::size_t nameStart = end + marker.size();
        const std::size_t nameEnd = input.find('\n', nameStart);
        if (nameEnd == std::string_view::npos)
            break;
        const std::string_view name = input.substr(nameStart, nameEnd - nameStart);
        end = input.find(marker, nameEnd);
        const std::string_view bytes =
            input.substr(nameEnd + 1, end == std::string_view::npos ? std::string_view::npos : end - nameEnd - 1);
        if (SafeName(name) && name != "Data") {
            WriteFile(root / "Data" / std::string(name), bytes);
            ++files;
        }
    }
}

class Silence : public qm::SoundPlayer {
public:
    void Stop() override {}
    std::optional<qm::FileProblem> Play(const qm::DiscFiles& files, const fs::path& file, bool) override
    {
        // The wave player reads the file whole before it decodes it.
        std::string bytes;
        if (const qm::FileError e = files.Read(file, bytes); e != qm::FileError::None)
            return qm::FileProblem{qm::ProblemReasonOf(e), {}};
        return std::nullopt;
    }
};

class Element : public qm::PageElement {
public:
    explicit Element(qm::ElementSettings s) : m_settings(std::move(s)) {}
    const qm::ElementSettings& Settings() const override { return m_settings; }

private:
    qm::ElementSettings m_settings;
};

// Reads what each element would show, as the element windows do.
class Elements : public qm::ElementFactory {
public:
    explicit Elements(const qm::Disc& disc) : m_disc(disc) {}
    std::unique_ptr<qm::PageElement> Make(const qm::ElementSettings& settings, const fs::path& folder) override
    {
        if (const auto* b = std::get_if<qm::ButtonSettings>(&settings)) {
            for (const std::string* name : {&b->up, &b->down, &b->hilite})
                Bitmap(folder, *name);
            (void)qm::ButtonPurpose(*b);
        } else if (const auto* t = std::get_if<qm::TextSettings>(&settings)) {
            if (const auto path = m_disc.ResolveMedia(folder, t->path)) {
                std::string bytes;
                if (m_disc.Files().Read(*path, bytes, std::size_t(256) << 20) == qm::FileError::None)
                    (void)m_disc.Decoder()(bytes);
            }
        } else if (const auto* m = std::get_if<qm::MovieSettings>(&settings)) {
            // The movie player opens the file as a byte source.
            if (const auto path = m_disc.ResolveMedia(folder, m->path)) {
                qm::FileError error = qm::FileError::None;
                if (auto source = m_disc.Files().Open(*path, error)) {
                    char head[16];
                    (void)source->ReadAt(0, head, sizeof head);
                }
            }
        }
        return std::make_unique<Element>(settings);
    }

private:
    void Bitmap(const fs::path& folder, const std::string& name)
    {
        if (name.empty())
            return;
        const auto path = m_disc.ResolveMedia(folder, name);
        std::string bytes;
        if (!path || m_disc.Files().Read(*path, bytes) != qm::FileError::None)
            return;
        qm::DibHandle dib = qm::ReadBitmapFile(bytes);
        if (!dib)
            return;
        (void)qm::MakeBitmapPalette(dib.get());
        qm::DecodeBitmap(*dib, m_pixels);
    }

    const qm::Disc& m_disc;
    qm::DecodedBitmap m_pixels;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t(1) << 20))
        return 0;
    const fs::path root = DiscFolder();
    MakeDisc(root, std::string_view(reinterpret_cast<const char*>(data), size));

    const qm::Disc disc(root, qm::FolderFiles());
    // The trace and the problems' lines for people are written, to nowhere.
    static std::FILE* const sink = std::fopen("/dev/null", "w");
    qm::Trace trace(sink);
    trace.EchoProblems(sink);
    Silence sound;
    Elements elements(disc);
    {
        qm::PageDocument doc(disc, sound, elements, trace);
        const fs::path page = disc.PagePath("default.qmk");
        std::string bytes;
        if (disc.ReadFile(page, bytes) == qm::FileError::None) {
            doc.DeleteContents();
            doc.Serialize(page, bytes);
            if (const qm::DibHandle& bg = doc.GetHDIB()) {
                qm::DecodedBitmap pixels;
                qm::DecodeBitmap(*bg, pixels);
            }
            doc.SetPendingBookmark(1);
            (void)doc.GetPendingBookmarkPosition();
            // The page again, as a button leading to it would load it.
            doc.DeleteContents();
            doc.Serialize(page, bytes);
            doc.ReleaseRetired();
        }
    }
    const qm::CheckResult check = qm::CheckDisc(disc);
    (void)qm::CheckJson(check);
    (void)qm::CheckText(check, true);
    (void)qm::InspectPage(disc, "default.qmk");
    return 0;
}
