// The Qt side of a page element: an object made when its page loads, given
// its window by the view's placement pass, and owner of that window. The
// window never reaches back into the object: it reports through signals,
// and what it asks for (a click, a movie's tick) is posted to the page
// session.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>

#include "core/click.h"
#include "core/document.h"
#include "core/runstate.h"
#include "core/session.h"
#include "core/trace.h"

namespace qm {

class CPageElement;

// What elements need of the player around them.
struct ElementContext {
    const Disc* disc = nullptr;
    Trace* trace = nullptr;
    RunState* run = nullptr;
    // View pixels per page pixel, for the whole run: windows are placed and
    // drawn this much larger than the page file says.
    double scale = 1;
    // The view's side of the hover protocol: every element but `keep`
    // (may be null) is set not hovered.
    std::function<void(CPageElement* keep)> clearHoverExcept;
    // A request to the page session: a click, a movie's tick or end. It is
    // applied in its turn, never inside the element's own event.
    std::function<void(Request)> post;
    // No QuickTime player here: start the installer from the disc and have
    // the program quit in its turn, after what is already queued.
    std::function<void()> startInstaller;
    // Whether the media backend can play QuickTime files: asked when a page
    // first has a QuickTime movie (the answer loads the whole backend, which
    // start-up need not wait for), the same answer ever after. Unset: yes.
    std::function<bool()> isQuickTimeAvailable;
};

class CPageElement : public QObject, public PageElement {
public:
    CPageElement(ElementSettings settings, const ElementContext& context);
    ~CPageElement() override;

    const ElementSettings& Settings() const override { return m_settings; }

    // Adds the page origin to the element's position and makes its window as
    // a visible child of `parent` with the id. Returns whether a window exists.
    virtual bool CreateInView(QWidget* parent, unsigned id, QPoint origin);
    // Once the window exists: how long the element holds the placement pass
    // before it starts (a movie's WaitBefore), in ms; 0 for no wait.
    virtual int WaitBeforeMs() { return 0; }
    // After that wait: the element starts (a movie's tick and player).
    virtual void Start() {}

    // The trace's name of the kind: button, text, avi, quicktime.
    virtual const char* KindName() const = 0;
    // Buttons take clicks and light up under the mouse; other kinds do neither.
    virtual bool IsButton() const { return false; }
    virtual void SetHover(bool) {}

    const std::string& Section() const;
    QRect Rect() const;  // in page pixels, relative to the view's client area once created
    unsigned Id() const { return m_id; }
    QWidget* Window() const { return m_window; }

protected:
    // Makes the kind's window; the base makes an empty one that shows
    // nothing and keeps the mouse to itself.
    virtual QWidget* MakeWindow(QWidget* parent);
    // A file the element needs cannot be used.
    // `role`: the part the file plays, where the element has several ("up").
    void ReportProblem(ProblemWhat what, std::string_view name, ProblemReason reason, std::string_view detail = {},
                       std::string_view role = {});

    ElementSettings m_settings;
    ElementContext m_context;
    QPoint m_ptPos;  // page position; plus the page origin after CreateInView
    QSize m_size;    // in page pixels; the window is this times the scale
    unsigned m_id = 0;
    QPointer<QWidget> m_window;  // owned: hidden and deleted with the element
};

// The Qt program's elements all come from its factory: the view and the
// script runner see them through the base class.
inline CPageElement& ElementOf(PageElement& element) { return static_cast<CPageElement&>(element); }

}  // namespace qm
