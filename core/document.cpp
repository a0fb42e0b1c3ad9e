#include "core/document.h"

#include <algorithm>

#include "core/fileio.h"

namespace qm {

PageDocument::~PageDocument()
{
    DeleteContents();
    ReleaseRetired();
}

void PageDocument::DeleteContents()
{
    // A background retired earlier and never released goes now.
    if (m_dib)
        m_retiredDib = std::move(m_dib);
    m_dib.reset();
    m_palette.reset();
    for (auto& e : m_elements)
        m_retiredElements.push_back(std::move(e));
    m_elements.clear();
    m_bookmarks.Clear();
}

void PageDocument::ReleaseRetired()
{
    m_retiredDib.reset();
    // In order, each window before its object: the element's destructor.
    for (auto& e : m_retiredElements)
        e.reset();
    m_retiredElements.clear();
}

void PageDocument::Serialize(const std::filesystem::path& pageFile, std::string_view bytes)
{
    m_pageFolder = pageFile.parent_path();
    const ProfileFile page = ProfileFile::Parse(bytes);
    // The command map is read afresh at every load, so a changed file counts
    // from the next page on.
    PageModel model = ReadPage(page, ReadCommandMap(m_disc));
    m_factory.BeginPage();

    // The sound: the same Wave text as the last one acted on leaves it alone,
    // playing or finished.
    const GeneralSettings& g = model.general;
    if (g.wave != m_currentWave) {
        m_sound.Stop();
        m_trace.Event("sound", [](JsonWriter& j) { j.Key("op").String("stop"); });
        if (!g.wave.empty()) {
            const bool loop = g.loop != 0;
            m_sound.Play(m_disc.ResolveMedia(m_pageFolder, g.wave), loop);
            m_trace.Event("sound", [&](JsonWriter& j) {
                j.Key("op").String("play").Key("file").String(m_disc.Decoder()(g.wave)).Key("loop").Bool(loop);
            });
        }
        m_currentWave = g.wave;
    }

    if (auto bg = m_disc.ResolveMedia(m_pageFolder, g.background)) {
        std::string file;
        if (ReadWholeFile(*bg, file) == FileError::None)
            m_dib = ReadBitmapFile(file);
    }
    m_palette = MakeBitmapPalette(m_dib.get());
    m_autoClose = g.autoClose;
    m_bookmarks = model.bookmarks;
    for (const ElementSettings& s : model.elements)
        m_elements.push_back(m_factory.Make(s, m_pageFolder));
}

int PageDocument::GetPendingBookmarkPosition() const
{
    if (m_pendingBookmark <= 0)
        return -1;
    return LookupBookmark(m_pendingBookmark);
}

ViewSetup ComputeViewSetup(int clientWidth, int clientHeight, int bitmapWidth, int bitmapHeight)
{
    ViewSetup v;
    v.background = Rect{0, 0, bitmapWidth, bitmapHeight};
    const int left = std::max(0, (clientWidth - bitmapWidth) / 2);
    const int top = std::max(0, (clientHeight - bitmapHeight) / 2);
    v.dest = Rect{left, top, left + bitmapWidth, top + bitmapHeight};
    v.totalWidth = bitmapWidth;
    v.totalHeight = bitmapHeight;
    v.pageX = bitmapWidth / 10;
    v.pageY = bitmapHeight / 10;
    v.lineX = v.pageX / 10;
    v.lineY = v.pageY / 10;
    return v;
}

int LimitScroll(int position, int total, int viewport)
{
    return std::max(0, std::min(position, total - viewport));
}

void RecentFileList::Add(const std::string& path)
{
    m_paths.erase(std::remove_if(m_paths.begin(), m_paths.end(),
                                 [&](const std::string& p) { return SamePagePath(p, path); }),
                  m_paths.end());
    m_paths.insert(m_paths.begin(), path);
    if (m_paths.size() > kSize)
        m_paths.resize(kSize);
}

void RecentFileList::Set(std::vector<std::string> paths)
{
    m_paths.clear();
    for (auto it = paths.rbegin(); it != paths.rend(); ++it)
        if (!it->empty())
            Add(*it);
}

}  // namespace qm
