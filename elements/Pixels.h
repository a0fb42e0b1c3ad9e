// Decoded pixels seen as a QImage.
#pragma once

#include <QImage>

#include "core/dib.h"

namespace qm {

// No copy is made: `pixels` must outlive the image.
inline QImage WrapDecoded(const DecodedBitmap& pixels)
{
    return QImage(reinterpret_cast<const uchar*>(pixels.pixels.data()), pixels.width, pixels.height,
                  qsizetype(pixels.width) * 4, QImage::Format_RGB32);
}

}  // namespace qm
