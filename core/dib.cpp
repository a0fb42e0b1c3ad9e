#include "core/dib.h"
#include "core/dib_part.h"
#include "core/parallel.h"

#include <algorithm>
#include <cstring>

namespace qm {
namespace {

std::uint16_t U16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t U32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
std::int32_t I32(const std::uint8_t* p) { return static_cast<std::int32_t>(U32(p)); }

constexpr std::uint32_t kOpaque = 0xFF000000u;

std::uint32_t Argb(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return kOpaque | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b;
}

// How one colour channel sits in a bit-field pixel.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;  // largest value after shifting

    explicit Channel(std::uint32_t m) : mask(m)
    {
        if (m == 0)
            return;
        while (((m >> shift) & 1u) == 0)
            ++shift;
        max = m >> shift;
    }
    std::uint8_t Expand(std::uint32_t pixel) const
    {
        if (max == 0)
            return 0;
        std::uint64_t v = (pixel & mask) >> shift;
        return static_cast<std::uint8_t>(v * 255u / max);
    }
};

std::size_t Stride(std::int32_t width, std::uint16_t bits)
{
    return ((std::size_t(width) * bits + 31) / 32) * 4;
}

}  // namespace

std::shared_ptr<const Dib> Dib::FromPacked(std::vector<std::uint8_t> packed, std::size_t base)
{
    if (base > packed.size())
        return nullptr;
    const std::size_t size = packed.size() - base;
    if (size < 12)
        return nullptr;
    const std::uint8_t* p = packed.data() + base;
    std::shared_ptr<Dib> dib(new Dib());
    Dib& d = *dib;
    d.m_headerSize = U32(p);
    if (d.m_headerSize < 12 || d.m_headerSize > size)
        return nullptr;

    std::size_t entrySize = 0;
    std::uint32_t colorsUsed = 0;
    if (d.m_headerSize < 40) {
        // The core header (12 bytes); other small sizes are read as it.
        d.m_width = U16(p + 4);
        d.m_height = U16(p + 6);
        d.m_bitCount = U16(p + 10);
        entrySize = 3;
        if (d.m_bitCount != 1 && d.m_bitCount != 4 && d.m_bitCount != 8 && d.m_bitCount != 24)
            return nullptr;
    } else {
        d.m_width = I32(p + 4);
        d.m_height = I32(p + 8);
        d.m_bitCount = U16(p + 14);
        d.m_compression = static_cast<DibCompression>(U32(p + 16));
        colorsUsed = U32(p + 32);
        entrySize = 4;
        switch (d.m_compression) {
        case DibCompression::Rgb:
            if (d.m_bitCount != 1 && d.m_bitCount != 4 && d.m_bitCount != 8 && d.m_bitCount != 16 &&
                d.m_bitCount != 24 && d.m_bitCount != 32)
                return nullptr;
            break;
        case DibCompression::Rle8:
            if (d.m_bitCount != 8 || d.m_height < 0)
                return nullptr;
            break;
        case DibCompression::Rle4:
            if (d.m_bitCount != 4 || d.m_height < 0)
                return nullptr;
            break;
        case DibCompression::BitFields:
            if (d.m_bitCount != 16 && d.m_bitCount != 32)
                return nullptr;
            break;
        default:
            return nullptr;  // JPEG, PNG and unknown schemes
        }
    }

    // Measures first: nothing below may be trusted before these hold.
    if (d.m_width <= 0 || d.m_width > kMaxBitmapSide || d.m_height == 0 || d.m_height < -kMaxBitmapSide ||
        d.m_height > kMaxBitmapSide)
        return nullptr;
    const std::int64_t rows = d.m_height < 0 ? -std::int64_t(d.m_height) : d.m_height;
    if (std::int64_t(d.m_width) * rows > kMaxBitmapPixels)
        return nullptr;

    if (entrySize == 4 && colorsUsed != 0)
        d.m_colorCount = static_cast<std::uint16_t>(colorsUsed);
    else
        d.m_colorCount = d.m_bitCount == 1 ? 2 : d.m_bitCount == 4 ? 16 : d.m_bitCount == 8 ? 256 : 0;
    // A table whose size does not fit 16 bits would be measured short and
    // read past its end: no bitmap has one that large.
    const std::size_t tableSize = std::size_t(d.m_colorCount) * entrySize;
    if (tableSize > 0xFFFF)
        return nullptr;
    d.m_colorTableSize = static_cast<std::uint16_t>(tableSize);

    std::size_t tableStart = d.m_headerSize;
    if (d.m_compression == DibCompression::BitFields) {
        // The masks follow a 40-byte header and sit inside the larger ones.
        if (d.m_headerSize == 40)
            tableStart += 12;
        if (size < 52)
            return nullptr;
        const std::uint8_t* m = p + 40;
        d.m_masks[0] = U32(m);
        d.m_masks[1] = U32(m + 4);
        d.m_masks[2] = U32(m + 8);
    } else if (d.m_bitCount == 16) {
        d.m_masks[0] = 0x7C00;
        d.m_masks[1] = 0x03E0;
        d.m_masks[2] = 0x001F;
    } else if (d.m_bitCount == 32) {
        d.m_masks[0] = 0x00FF0000;
        d.m_masks[1] = 0x0000FF00;
        d.m_masks[2] = 0x000000FF;
    }
    d.m_pixelOffset = tableStart + d.m_colorTableSize;
    if (d.m_pixelOffset > size)
        return nullptr;

    if (d.m_compression == DibCompression::Rgb || d.m_compression == DibCompression::BitFields) {
        const std::size_t need = Stride(d.m_width, d.m_bitCount) * std::size_t(rows);
        if (size - d.m_pixelOffset < need)
            return nullptr;  // truncated or lying about its size
    }
    d.m_packed = std::move(packed);
    d.m_base = base;
    return dib;
}

std::vector<RgbEntry> Dib::ColorTable() const
{
    std::vector<RgbEntry> out;
    const std::size_t entry = IsCoreHeader() || m_headerSize < 40 ? 3 : 4;
    const std::size_t start = m_pixelOffset - m_colorTableSize;
    out.reserve(m_colorCount);
    for (std::size_t i = 0; i < m_colorCount; ++i) {
        const std::uint8_t* e = Packed().data() + start + i * entry;
        out.push_back(RgbEntry{e[2], e[1], e[0]});
    }
    return out;
}

std::vector<std::uint8_t> Dib::Recycle(std::shared_ptr<const Dib>&& dib)
{
    std::vector<std::uint8_t> storage;
    if (dib && dib.use_count() == 1) {
        // Made non-const by FromPacked, and about to go: its bytes may move.
        storage = std::move(const_cast<Dib&>(*dib).m_packed);
    }
    dib.reset();
    return storage;
}

DibHandle ReadBitmapFile(std::string_view file)
{
    return ReadBitmapFile(std::vector<std::uint8_t>(file.begin(), file.end()));
}

DibHandle ReadBitmapFile(std::vector<std::uint8_t>&& file)
{
    // The file header: "BM", then nothing the player needs.
    if (file.size() < 14 || U16(file.data()) != 0x4D42)
        return nullptr;
    return Dib::FromPacked(std::move(file), 14);
}

std::optional<std::vector<RgbEntry>> MakeBitmapPalette(const Dib* dib)
{
    if (dib == nullptr || dib->ColorCount() == 0)
        return std::nullopt;
    return dib->ColorTable();
}

namespace {

void DecodeRle(const Dib& dib, DecodedBitmap& out, const std::uint32_t* lut)
{
    const bool rle4 = dib.Compression() == DibCompression::Rle4;
    const std::uint8_t* p = dib.GetPixelBits();
    const std::uint8_t* end = p + dib.PixelBytes();
    const std::int32_t w = out.width, h = out.height;
    std::int64_t x = 0, y = 0;  // y counts rows from the bottom
    auto put = [&](std::uint8_t index) {
        if (x < w && y < h)
            out.pixels[std::size_t(h - 1 - y) * std::size_t(w) + std::size_t(x)] = lut[index];
        ++x;
    };
    while (end - p >= 2 && y < h) {
        const std::uint8_t count = p[0], value = p[1];
        p += 2;
        if (count > 0) {
            for (int i = 0; i < count && x < w; ++i)
                put(rle4 ? ((i & 1) ? (value & 0x0F) : (value >> 4)) : value);
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            break;
        } else if (value == 2) {  // delta
            if (end - p < 2)
                break;
            x += p[0];
            y += p[1];
            p += 2;
        } else {  // absolute run of `value` pixels, padded to 16 bits
            const std::size_t bytes = rle4 ? (std::size_t(value) + 1) / 2 : value;
            const std::size_t padded = (bytes + 1) & ~std::size_t(1);
            if (std::size_t(end - p) < bytes)
                break;
            for (int i = 0; i < value; ++i)
                put(rle4 ? ((i & 1) ? (p[i / 2] & 0x0F) : (p[i / 2] >> 4)) : p[i]);
            p += std::min<std::size_t>(padded, std::size_t(end - p));
        }
    }
}

}  // namespace

namespace {

void FillLookup(const Dib& dib, std::uint32_t (&lut)[256])
{
    std::fill(std::begin(lut), std::end(lut), kOpaque);
    if (dib.BitCount() <= 8) {
        const std::vector<RgbEntry> table = dib.ColorTable();
        for (std::size_t i = 0; i < table.size() && i < 256; ++i)
            lut[i] = Argb(table[i].red, table[i].green, table[i].blue);
    }
}

void DecodeRows(const Dib& dib, const std::uint32_t* lut, std::int32_t x0, std::int32_t y0, std::int32_t w,
                std::int32_t h, std::uint32_t* out, std::size_t outStride)
{
    const bool bottomUp = dib.Height() > 0;
    const std::int32_t height = bottomUp ? dib.Height() : -dib.Height();
    const std::size_t stride = Stride(dib.Width(), dib.BitCount());
    const std::uint8_t* bits = dib.GetPixelBits();
    const Channel red(dib.Mask(0));
    const Channel green(dib.Mask(1));
    const Channel blue(dib.Mask(2));
    const std::int32_t x1 = x0 + w;
    for (std::int32_t row = y0; row < y0 + h; ++row) {
        const std::uint8_t* src = bits + stride * std::size_t(bottomUp ? height - 1 - row : row);
        std::uint32_t* dst = out + std::size_t(row - y0) * outStride;
        switch (dib.BitCount()) {
        case 1:
            for (std::int32_t x = x0; x < x1; ++x)
                dst[x - x0] = lut[(src[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        case 4:
            for (std::int32_t x = x0; x < x1; ++x)
                dst[x - x0] = lut[(x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4)];
            break;
        case 8:
            for (std::int32_t x = x0; x < x1; ++x)
                dst[x - x0] = lut[src[x]];
            break;
        case 16:
            for (std::int32_t x = x0; x < x1; ++x) {
                const std::uint32_t v = U16(src + 2 * x);
                dst[x - x0] = Argb(red.Expand(v), green.Expand(v), blue.Expand(v));
            }
            break;
        case 24:
            for (std::int32_t x = x0; x < x1; ++x) {
                const std::uint8_t* p = src + 3 * std::size_t(x);
                dst[x - x0] = Argb(p[2], p[1], p[0]);
            }
            break;
        case 32:
            for (std::int32_t x = x0; x < x1; ++x) {
                const std::uint32_t v = U32(src + 4 * x);
                dst[x - x0] = Argb(red.Expand(v), green.Expand(v), blue.Expand(v));
            }
            break;
        default:
            break;
        }
    }
}

}  // namespace

void DecodeBitmap(const Dib& dib, DecodedBitmap& out)
{
    const std::int32_t w = dib.Width();
    const std::int32_t h = dib.Height() > 0 ? dib.Height() : -dib.Height();
    out.width = w;
    out.height = h;
    out.pixels.resize(std::size_t(w) * std::size_t(h));

    std::uint32_t lut[256];
    FillLookup(dib, lut);
    if (!DecodesByParts(dib)) {
        std::fill(out.pixels.begin(), out.pixels.end(), kOpaque);
        DecodeRle(dib, out, lut);
        return;
    }
    DecodeRows(dib, lut, 0, 0, w, h, out.pixels.data(), std::size_t(w));
}

bool DecodesByParts(const Dib& dib)
{
    return dib.Compression() != DibCompression::Rle8 && dib.Compression() != DibCompression::Rle4;
}

void DecodeBitmapPart(const Dib& dib, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                      std::uint32_t* dst, std::size_t dstStride)
{
    const std::int32_t height = dib.Height() > 0 ? dib.Height() : -dib.Height();
    // Kept inside the bitmap whatever is asked.
    const std::int32_t x0 = std::clamp(x, 0, dib.Width()), y0 = std::clamp(y, 0, height);
    const std::int32_t x1 = std::clamp(std::int64_t(x) + w, std::int64_t(x0), std::int64_t(dib.Width()));
    const std::int32_t y1 = std::clamp(std::int64_t(y) + h, std::int64_t(y0), std::int64_t(height));
    if (x1 <= x0 || y1 <= y0 || !DecodesByParts(dib))
        return;
    std::uint32_t lut[256];
    FillLookup(dib, lut);
    dst += std::size_t(y0 - y) * dstStride + std::size_t(x0 - x);
    // A whole background is cut into bands of rows, decoded at once on the
    // machine's cores: each writes rows of its own.
    constexpr std::int64_t kPixelsPerPart = 1 << 17;
    const std::int32_t rows = y1 - y0;
    const int parts = int(std::clamp<std::int64_t>(std::int64_t(x1 - x0) * rows / kPixelsPerPart, 1,
                                                   std::min(ParallelParts(), rows)));
    RunInParallel(parts, [&](int i) {
        const std::int32_t from = y0 + std::int32_t(std::int64_t(rows) * i / parts);
        const std::int32_t to = y0 + std::int32_t(std::int64_t(rows) * (i + 1) / parts);
        DecodeRows(dib, lut, x0, from, x1 - x0, to - from, dst + std::size_t(from - y0) * dstStride, dstStride);
    });
}

}  // namespace qm
