// Bitmap files from anywhere: read, measure, build the palette, decode.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/dib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    qm::DibHandle dib = qm::ReadBitmapFile(bytes);
    if (!dib)
        return 0;
    (void)qm::MakeBitmapPalette(dib.get());
    qm::DecodedBitmap out;
    qm::DecodeBitmap(*dib, out);
    return 0;
}
