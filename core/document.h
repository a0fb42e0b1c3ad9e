// The page document: the page on screen in memory, its sound, background,
// bookmarks and AutoClose time, and the rule that an old page is retired
// when a new one loads and released only after the new page's windows exist.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bandedread.h"
#include "core/dib.h"
#include "core/disc.h"
#include "core/page.h"
#include "core/problem.h"
#include "core/trace.h"

namespace qm {

// The wave sound of the page; plays asynchronously.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void Stop() = 0;
    // Plays the disc's file once or repeating; a file that cannot be played
    // is silence, and the reason is returned.
    virtual std::optional<FileProblem> Play(const DiscFiles& files, const std::filesystem::path& file, bool loop) = 0;
};

// An element of the page: constructed from its settings at load time, its
// window made by the view, released with its page.
class PageElement {
public:
    virtual ~PageElement() = default;
    virtual const ElementSettings& Settings() const = 0;
};

// Makes the element objects of a page as it loads; the Qt layer makes
// widgets, tests make plain objects.
class ElementFactory {
public:
    virtual ~ElementFactory() = default;
    virtual std::unique_ptr<PageElement> Make(const ElementSettings& settings,
                                              const std::filesystem::path& pageFolder) = 0;
    // A page starts loading: what was shared among the last page's elements
    // (decoded pictures) may go.
    virtual void BeginPage() {}
    // What can be done with the files of the page's elements before they
    // are made (reading and decoding pictures, laying out texts), as parts
    // that run at once with the rest of the page's reading, on the
    // machine's cores. What the parts find is used, and any problem told,
    // as each element is made.
    struct Preparation {
        std::vector<std::function<void()>> here;      // on the thread loading the page
        std::vector<std::function<void()>> anywhere;  // on any thread
    };
    virtual Preparation PrepareFiles(const std::vector<ElementSettings>&, const std::filesystem::path& /*pageFolder*/)
    {
        return {};
    }
};

class PageDocument {
public:
    PageDocument(const Disc& disc, SoundPlayer& sound, ElementFactory& factory, Trace& trace)
        : m_disc(disc), m_sound(sound), m_factory(factory), m_trace(trace)
    {
    }
    ~PageDocument();

    // Moves the page's contents aside: its elements keep their windows until
    // ReleaseRetired. Bookmarks are emptied; the pending bookmark and the
    // AutoClose value stay.
    void DeleteContents();
    // Loads a page from the bytes of its file (after DeleteContents).
    void Serialize(const std::filesystem::path& pageFile, std::string_view bytes);
    // Destroys what DeleteContents moved aside.
    void ReleaseRetired();

    const DibHandle& GetHDIB() const { return m_dib; }
    std::vector<std::unique_ptr<PageElement>>& GetElementList() { return m_elements; }
    std::vector<std::unique_ptr<PageElement>>& GetRetiredElements() { return m_retiredElements; }
    int GetAutoClose() const { return m_autoClose; }
    void SetPendingBookmark(int number) { m_pendingBookmark = number; }
    int GetPendingBookmark() const { return m_pendingBookmark; }
    // The pending bookmark's position on this page; -1 when none is pending
    // or the page does not define it.
    int GetPendingBookmarkPosition() const;
    int LookupBookmark(int number) const { return m_bookmarks.Lookup(number); }
    // The Wave text last acted on.
    const std::string& CurrentWave() const { return m_currentWave; }
    const std::filesystem::path& PageFolder() const { return m_pageFolder; }
    // Page text as UTF-8, through the disc's code page.
    std::string Decode(std::string_view bytes) const { return m_disc.Decoder()(bytes); }

private:
    // The background: found (and told if missing), read (on any thread),
    // then told if it could not be read or is no bitmap.
    struct BackgroundFile {
        std::string name;
        std::optional<std::filesystem::path> path;
        std::vector<std::uint8_t> bytes;
        BandedRead read;
    };
    void PlayWave(const std::string& wave, bool loop);
    void FindBackground(const std::string& name, BackgroundFile& file);
    void UseBackground(BackgroundFile& file);

    const Disc& m_disc;
    SoundPlayer& m_sound;
    ElementFactory& m_factory;
    Trace& m_trace;

    int m_pendingBookmark = -1;
    DibHandle m_dib;
    int m_autoClose = 0;
    std::vector<std::uint8_t> m_spareBitmap;  // memory of a released background
    std::vector<std::unique_ptr<PageElement>> m_retiredElements;
    std::vector<std::unique_ptr<PageElement>> m_elements;
    Bookmarks m_bookmarks;
    std::string m_currentWave;  // empty at program start
    std::filesystem::path m_pageFolder;
};

// Where the view puts a page: the centring offset and the scroll sizes.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

struct ViewSetup {
    Rect background;  // (0, 0, width, height) of the bitmap; zeros without one
    Rect dest;        // where it is painted, in page coordinates
    int totalWidth = 0, totalHeight = 0;  // scroll range
    int pageX = 0, pageY = 0;             // page steps: total / 10
    int lineX = 0, lineY = 0;             // line steps: page / 10
};

// The view's set-up for a client area and a bitmap of the given size: the
// offset truncates toward zero and is never negative.
ViewSetup ComputeViewSetup(int clientWidth, int clientHeight, int bitmapWidth, int bitmapHeight);

// The four pages last opened, full paths, each once, most recent first.
class RecentFileList {
public:
    static constexpr std::size_t kSize = 4;
    void Add(const std::string& path);
    const std::vector<std::string>& Paths() const { return m_paths; }
    void Set(std::vector<std::string> paths);

private:
    std::vector<std::string> m_paths;
};

}  // namespace qm
