// Pictures of pages as the player shows them, drawn offscreen by the
// player's own view: the background, the buttons in their normal state and
// the text panels; a movie is drawn as a labelled frame, never played.
#pragma once

#include <QImage>

#include <memory>

#include "core/check.h"
#include "core/disc.h"

namespace qm {

class PagePictures {
public:
    explicit PagePictures(const Disc& disc);
    ~PagePictures();

    // The page at its own size (its background's; a default frame without
    // one). A null image when the page cannot be read.
    QImage Draw(const CheckedPage& page);

private:
    struct Parts;
    std::unique_ptr<Parts> m;
};

}  // namespace qm
