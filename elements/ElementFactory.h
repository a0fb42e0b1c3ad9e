// Makes the page's element objects as the document loads it.
#pragma once

#include "elements/HyperBitmapButton.h"
#include "elements/ImageCache.h"
#include "elements/PageElement.h"
#include "elements/ScrollText.h"

#include <map>

namespace qm {

class CElementFactory : public ElementFactory {
public:
    explicit CElementFactory(ElementContext context) : m_context(std::move(context)) {}
    std::unique_ptr<PageElement> Make(const ElementSettings& settings,
                                      const std::filesystem::path& pageFolder) override;
    // A picture several buttons of one page share is decoded once; the
    // last page's pictures go when the next one loads.
    void BeginPage() override
    {
        m_images.Clear();
        m_texts.clear();
    }
    // The buttons' pictures read and decoded on any thread, the texts read
    // and laid out on this one, all at once.
    Preparation PrepareFiles(const std::vector<ElementSettings>& elements,
                             const std::filesystem::path& pageFolder) override;

private:
    ElementContext m_context;
    ImageCache m_images;
    std::map<const TextSettings*, PanelFile> m_texts;  // prepared for the page being loaded
    TextPanelWindows m_textWindows;
};

}  // namespace qm
