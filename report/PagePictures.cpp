#include "report/PagePictures.h"

#include <QApplication>
#include <QLabel>

#include <algorithm>

#include "core/runstate.h"
#include "core/trace.h"
#include "elements/HyperBitmapButton.h"
#include "elements/ImageCache.h"
#include "elements/ScrollText.h"
#include "view/QuillmarkView.h"

namespace qm {
namespace {

// A page without a background is drawn in the frame discs were made for.
constexpr int kDefaultWidth = 640, kDefaultHeight = 480;
// Larger pages are drawn up to this size.
constexpr int kMaxSide = 4096;

class Silence : public SoundPlayer {
public:
    void Stop() override {}
    std::optional<FileProblem> Play(const DiscFiles&, const std::filesystem::path&, bool) override { return std::nullopt; }
};

// Where a movie would play: a dark frame with its file name.
class MovieFrame : public CPageElement {
public:
    MovieFrame(const MovieSettings& s, const ElementContext& context) : CPageElement(s, context) {}
    const char* KindName() const override { return "movie"; }

protected:
    QWidget* MakeWindow(QWidget* parent) override
    {
        const auto& m = std::get<MovieSettings>(m_settings);
        auto* label = new QLabel(QString::fromStdString("\u25B6 " + m_context.disc->Decoder()(m.path)), parent);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("background:#202830;color:#e0e6ee;border:1px solid #8090a0;"));
        return label;
    }
};

// The player's buttons and text panels; movies as frames.
class PictureFactory : public ElementFactory {
public:
    explicit PictureFactory(ElementContext context) : m_context(std::move(context)) {}
    std::unique_ptr<PageElement> Make(const ElementSettings& settings, const std::filesystem::path& folder) override
    {
        if (const auto* b = std::get_if<ButtonSettings>(&settings))
            return std::make_unique<CHyperBitmapButton>(*b, folder, m_context, m_images);
        if (const auto* t = std::get_if<TextSettings>(&settings))
            return std::make_unique<CScrollText>(*t, folder, m_context);
        return std::make_unique<MovieFrame>(std::get<MovieSettings>(settings), m_context);
    }
    void BeginPage() override { m_images.Clear(); }

private:
    ElementContext m_context;
    ImageCache m_images;
};

}  // namespace

struct PagePictures::Parts {
    explicit Parts(const Disc& d) : disc(d), factory(Context()), doc(disc, sound, factory, trace), view(doc, trace, run, nullptr)
    {
        view.setAttribute(Qt::WA_DontShowOnScreen);
    }
    ElementContext Context()
    {
        ElementContext c;
        c.disc = &disc;
        c.trace = &trace;
        c.run = &run;
        // Nothing is clicked or played here.
        c.post = [](Request) {};
        c.clearHoverExcept = [](CPageElement*) {};
        c.startInstaller = [] {};
        return c;
    }

    const Disc& disc;
    Trace trace;  // off
    RunState run;
    Silence sound;
    PictureFactory factory;
    PageDocument doc;
    CQuillmarkView view;
};

PagePictures::PagePictures(const Disc& disc) : m(std::make_unique<Parts>(disc)) {}

PagePictures::~PagePictures()
{
    // The elements' windows are children of the view: they go first.
    m->doc.DeleteContents();
    m->doc.ReleaseRetired();
}

QImage PagePictures::Draw(const CheckedPage& page)
{
    std::string bytes;
    if (!page.readable || m->disc.ReadFile(page.path, bytes) != FileError::None)
        return {};
    const int w = page.width > 0 ? std::min(page.width, kMaxSide) : kDefaultWidth;
    const int h = page.height > 0 ? std::min(page.height, kMaxSide) : kDefaultHeight;
    m->view.resize(w, h);
    m->view.show();
    m->doc.DeleteContents();
    if (!bytes.empty())
        m->doc.Serialize(page.path, bytes);
    m->view.OnInitialUpdate();
    QCoreApplication::processEvents();
    QImage image = m->view.grab().toImage();
    m->view.hide();
    return image;
}

}  // namespace qm
