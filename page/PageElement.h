// The Qt side of a page element: an object made when its page loads, given
// its window by the view's placement pass, destroyed (window first) when
// its page is released.
#pragma once

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "core/click.h"
#include "core/document.h"
#include "core/trace.h"

namespace qm {

class CHyperBitmapButton;

// Decoded pixels seen as a QImage, without a copy; `pixels` must outlive it.
inline QImage WrapDecoded(const DecodedBitmap& pixels)
{
    return QImage(reinterpret_cast<const uchar*>(pixels.pixels.data()), pixels.width, pixels.height,
                  qsizetype(pixels.width) * 4, QImage::Format_RGB32);
}
struct ButtonImage;

// Pictures decoded for the page being loaded, by full path, so a picture
// several buttons share is read and decoded once.
class ImageCache {
public:
    std::shared_ptr<const ButtonImage> Get(const std::filesystem::path& path);
    void Clear() { m_images.clear(); }

private:
    std::map<std::string, std::shared_ptr<const ButtonImage>> m_images;
};

// What elements need of the player around them.
struct ElementContext {
    const Disc* disc = nullptr;
    Trace* trace = nullptr;
    // A button was clicked: its fields, and where to keep a new target.
    std::function<void(ClickFields, std::function<void(const std::string&)>)> onClick;
    // The view's side of the hover protocol.
    std::function<void(CHyperBitmapButton*)> clearHoverExcept;
    std::shared_ptr<ImageCache> images = std::make_shared<ImageCache>();
    // Through the page-opening operation.
    std::function<void(const std::string&)> openPage;
    // Ends the program, with the trace's reason.
    std::function<void(const char*)> exitProgram;
    // No QuickTime player here: start the installer from the disc and have
    // the program quit once what is already queued has run.
    std::function<void()> startInstaller;
    // Decided once at start-up: can the media backend play QuickTime files?
    bool quickTimeAvailable = true;
};

class CPageElement : public PageElement {
public:
    explicit CPageElement(ElementSettings settings) : m_settings(std::move(settings)) {}
    ~CPageElement() override;

    const ElementSettings& Settings() const override { return m_settings; }

    // Adds the page origin to the element's position and makes its window as
    // a visible child of `parent` with the id. Returns whether a window exists.
    virtual bool CreateInView(QWidget* parent, unsigned id, QPoint origin);

    // The trace's name of the kind: button, text, avi, quicktime.
    const char* KindName() const;
    const std::string& Section() const;
    QRect Rect() const;  // in view client coordinates once created
    unsigned Id() const { return m_id; }
    QWidget* Window() const { return m_window; }

protected:
    // Makes the kind's window; the base makes an empty one that shows
    // nothing and keeps the mouse to itself.
    virtual QWidget* MakeWindow(QWidget* parent);

    ElementSettings m_settings;
    QPoint m_ptPos;  // page position; view client position after CreateInView
    QSize m_size;
    unsigned m_id = 0;
    QPointer<QWidget> m_window;
};

class CElementFactory : public ElementFactory {
public:
    explicit CElementFactory(ElementContext context) : m_context(std::move(context)) {}
    std::unique_ptr<PageElement> Make(const ElementSettings& settings,
                                      const std::filesystem::path& pageFolder) override;
    void BeginPage() override { m_context.images->Clear(); }

private:
    ElementContext m_context;
};

}  // namespace qm
