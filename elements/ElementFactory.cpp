#include "elements/ElementFactory.h"

#include "elements/AVIMovieWnd.h"
#include "elements/QuickTimeMovieWnd.h"
#include "elements/ScrollText.h"

namespace qm {

std::unique_ptr<PageElement> CElementFactory::Make(const ElementSettings& settings,
                                                   const std::filesystem::path& pageFolder)
{
    if (const auto* b = std::get_if<ButtonSettings>(&settings))
        return std::make_unique<CHyperBitmapButton>(*b, pageFolder, m_context, m_images);
    if (const auto* t = std::get_if<TextSettings>(&settings)) {
        auto prepared = m_texts.find(t);
        return std::make_unique<CScrollText>(*t, pageFolder, m_context, &m_textWindows,
                                             prepared != m_texts.end() ? &prepared->second : nullptr);
    }
    const auto& m = std::get<MovieSettings>(settings);
    if (m.isAvi)
        return std::make_unique<CAVIMovieWnd>(m, pageFolder, m_context);
    return std::make_unique<CQuickTimeMovieWnd>(m, pageFolder, m_context);
}

ElementFactory::Preparation CElementFactory::PrepareFiles(const std::vector<ElementSettings>& elements,
                                                          const std::filesystem::path& pageFolder)
{
    Preparation out;
    std::vector<ImageCache::Wanted> pictures;
    for (const ElementSettings& settings : elements) {
        if (const auto* b = std::get_if<ButtonSettings>(&settings)) {
            for (const std::string* name : {&b->up, &b->down, &b->hilite})
                if (!name->empty())
                    if (auto path = m_images.Resolve(*m_context.disc, pageFolder, *name))
                        pictures.push_back({std::move(*path), name == &b->up});
        } else if (const auto* t = std::get_if<TextSettings>(&settings)) {
            // The platform's text engine lays out on the thread it serves.
            PanelFile* file = &m_texts[t];
            out.here.emplace_back([this, t, file, pageFolder] { *file = ReadPanelFile(*t, pageFolder, m_context); });
        }
    }
    out.anywhere = m_images.Prepare(m_context.disc->Files(), pictures);
    return out;
}

}  // namespace qm
