#include "core/document.h"

#include <algorithm>

#include "core/parallel.h"

namespace qm {

PageDocument::~PageDocument()
{
    DeleteContents();
    ReleaseRetired();
}

void PageDocument::DeleteContents()
{
    // Nothing draws from the old background (the view keeps its own
    // pixels): its memory goes at once to the next page's.
    m_spareBitmap = Dib::Recycle(std::move(m_dib));
    for (auto& e : m_elements)
        m_retiredElements.push_back(std::move(e));
    m_elements.clear();
    m_bookmarks.Clear();
}

void PageDocument::ReleaseRetired()
{
    // In page order. Each element takes its window with it.
    for (auto& e : m_retiredElements)
        e.reset();
    m_retiredElements.clear();
}

void PageDocument::Serialize(const std::filesystem::path& pageFile, std::string_view bytes)
{
    m_pageFolder = pageFile.parent_path();
    m_disc.NewLookupRound();
    // A binary file named like a page gives what the reader finds in it
    // (mostly nothing), but is told.
    if (const std::optional<NotText> notText = FindNotText(bytes))
        m_trace.Problem(ProblemWhat::Page, pageFile.string(), ProblemReason::NotText, notText->Words());
    const ProfileFile page = ProfileFile::Parse(bytes);
    // The command map is read afresh at every load, so a changed file counts
    // from the next page on. It is optional: only a file that is there and
    // cannot be read is a problem.
    FileError commandsError = FileError::None;
    const ProfileFile commands = ReadCommandMap(m_disc, &commandsError);
    if (commandsError != FileError::None && commandsError != FileError::NotFound)
        m_trace.Problem(ProblemWhat::Commands, names::kCommandMap, ProblemReasonOf(commandsError));
    PageModel model = ReadPage(page, commands);
    m_factory.BeginPage();

    // The sound: the same Wave text as the last one acted on leaves it alone,
    // playing or finished.
    const GeneralSettings& g = model.general;
    if (g.wave != m_currentWave) {
        m_sound.Stop();
        m_trace.SoundStop();
        if (!g.wave.empty())
            PlayWave(g.wave, g.loop != 0);
        m_currentWave = g.wave;
    }
    // The background and the elements' files are read at once, the
    // background in bands; what each finds is told in the page's order, the
    // background first, then each element's as the element is made.
    BackgroundFile background;
    FindBackground(g.background, background);
    ElementFactory::Preparation prepared = m_factory.PrepareFiles(model.elements, m_pageFolder);
    std::vector<std::function<void()>> parts;
    if (!prepared.here.empty())  // the first part is this thread's
        parts.emplace_back([&prepared] {
            for (const std::function<void()>& part : prepared.here)
                part();
        });
    for (int band = 0; band < background.read.Bands(); ++band)
        parts.emplace_back([&background, band] { background.read.ReadBand(band); });
    for (std::function<void()>& part : prepared.anywhere)
        parts.push_back(std::move(part));
    RunInParallel(int(parts.size()), [&parts](int i) { parts[std::size_t(i)](); });
    UseBackground(background);
    m_autoClose = g.autoClose;
    m_bookmarks = model.bookmarks;
    for (const ElementSettings& s : model.elements)
        m_elements.push_back(m_factory.Make(s, m_pageFolder));
}

void PageDocument::PlayWave(const std::string& wave, bool loop)
{
    const std::string shown = Decode(wave);
    const auto file = m_disc.ResolveMedia(m_pageFolder, wave);
    std::optional<FileProblem> problem;
    if (file)
        problem = m_sound.Play(m_disc.Files(), *file, loop);
    m_trace.SoundPlay(shown, loop);
    if (!file)
        m_trace.Problem(ProblemWhat::Sound, shown, ProblemReason::Missing);
    else if (problem)
        m_trace.Problem(ProblemWhat::Sound, shown, problem->reason, problem->detail);
}

void PageDocument::FindBackground(const std::string& name, BackgroundFile& file)
{
    file.name = name;
    if (name.empty())
        return;
    file.path = m_disc.ResolveMedia(m_pageFolder, name);
    if (!file.path) {
        m_trace.Problem(ProblemWhat::Background, Decode(name), ProblemReason::Missing);
        return;
    }
    // Read into the memory of a released background: fresh memory costs
    // more than reading and decoding the picture.
    file.bytes = std::move(m_spareBitmap);
    file.read.Start(m_disc.Files(), *file.path, file.bytes, ParallelParts());
}

void PageDocument::UseBackground(BackgroundFile& file)
{
    if (!file.path)
        return;
    if (const FileError e = file.read.Finish(); e != FileError::None) {
        m_trace.Problem(ProblemWhat::Background, Decode(file.name), ProblemReasonOf(e));
        return;
    }
    m_dib = ReadBitmapFile(std::move(file.bytes));
    if (!m_dib)
        m_trace.Problem(ProblemWhat::Background, Decode(file.name), ProblemReason::Invalid,
                        "not a bitmap the player can show");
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
