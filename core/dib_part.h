// Decoding a part of a bitmap straight where it is shown.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/dib.h"

namespace qm {

// Whether DecodeBitmapPart can decode this bitmap a part at a time: every
// kind but the run-length encoded ones, whose rows depend on those before.
bool DecodesByParts(const Dib& dib);
// Decodes the part of `w` x `h` pixels at `x`, `y` (top row first, inside
// the bitmap) into `dst`, each row `dstStride` pixels after the one before:
// the same pixels DecodeBitmap gives there, written where they are shown.
void DecodeBitmapPart(const Dib& dib, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                      std::uint32_t* dst, std::size_t dstStride);

}  // namespace qm
