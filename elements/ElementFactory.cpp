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
    if (const auto* t = std::get_if<TextSettings>(&settings))
        return std::make_unique<CScrollText>(*t, pageFolder, m_context, &m_textWindows);
    const auto& m = std::get<MovieSettings>(settings);
    if (m.isAvi)
        return std::make_unique<CAVIMovieWnd>(m, pageFolder, m_context);
    return std::make_unique<CQuickTimeMovieWnd>(m, pageFolder, m_context);
}

}  // namespace qm
