// Device-independent bitmaps: Windows bitmap files held as packed bitmaps
// (the bytes after the 14-byte file header), their measures and palette,
// and their decoding into 32-bit pixels for painting.
//
// The packed form is checked once, when it is read: every measure the header
// states must fit the block before anything reads pixels or allocates for
// them. A bitmap that fails is no bitmap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <span>
#include <vector>

namespace qm {

// Limits for what a disc may ask to be decoded.
inline constexpr std::int32_t kMaxBitmapSide = 32767;
inline constexpr std::int64_t kMaxBitmapPixels = std::int64_t(1) << 25;  // 32 Mpixel, 128 MB at 32 bits

struct RgbEntry {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const RgbEntry&) const = default;
};

enum class DibCompression : std::uint32_t { Rgb = 0, Rle8 = 1, Rle4 = 2, BitFields = 3 };

// A checked packed bitmap. Shared and immutable once read.
class Dib {
public:
    // The header's own size (its first field): 40 and larger for the
    // Windows information headers, 12 for the core header.
    bool IsCoreHeader() const { return m_headerSize == 12; }

    // Width and height as the header states them (a top-down 40-byte
    // header's height is negative).
    std::int32_t Width() const { return m_width; }
    std::int32_t Height() const { return m_height; }
    std::uint16_t BitCount() const { return m_bitCount; }
    DibCompression Compression() const { return m_compression; }

    // Colour-table entries: the header's number of colours used where it
    // gives one (low 16 bits), otherwise 2, 16 or 256 by bit count, or 0.
    std::uint16_t ColorCount() const { return m_colorCount; }
    // Bytes of the colour table: 4 per entry, 3 for the core header.
    std::uint16_t ColorTableSize() const { return m_colorTableSize; }
    // Offset of the pixel bits in the packed block: right after the colour
    // table (and the masks of a bit-field bitmap); the file header's own
    // offset is not used.
    std::size_t PixelOffset() const { return m_pixelOffset; }

    // Red, green and blue masks of 16- and 32-bit pixels.
    std::uint32_t Mask(int channel) const { return m_masks[channel]; }

    std::span<const std::uint8_t> Packed() const { return {m_packed.data() + m_base, m_packed.size() - m_base}; }
    const std::uint8_t* GetPixelBits() const { return Packed().data() + m_pixelOffset; }
    std::size_t PixelBytes() const { return Packed().size() - m_pixelOffset; }

    // The colour table as palette entries; empty when there is none.
    std::vector<RgbEntry> ColorTable() const;

    // Checks a packed bitmap; nullptr when it is none or cannot be shown.
    // The packed bitmap starts `base` bytes into `bytes` (14 for a whole
    // bitmap file, whose bytes are then kept as they are, uncopied).
    static std::shared_ptr<const Dib> FromPacked(std::vector<std::uint8_t> bytes, std::size_t base = 0);
    // The memory of a bitmap nobody else holds, with its bytes as they are,
    // for the next one to read into: a page change then touches no fresh
    // memory. Empty when another holder keeps the bitmap.
    static std::vector<std::uint8_t> Recycle(std::shared_ptr<const Dib>&& dib);

private:
    Dib() = default;

    std::vector<std::uint8_t> m_packed;
    std::size_t m_base = 0;  // where the packed bitmap starts in m_packed
    std::uint32_t m_headerSize = 0;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::uint16_t m_bitCount = 0;
    DibCompression m_compression = DibCompression::Rgb;
    std::uint16_t m_colorCount = 0;
    std::uint16_t m_colorTableSize = 0;
    std::size_t m_pixelOffset = 0;
    std::uint32_t m_masks[3] = {0, 0, 0};  // red, green, blue of bit fields
};

using DibHandle = std::shared_ptr<const Dib>;

// Reads a whole bitmap file: at least 14 bytes starting with "BM", then the
// packed bitmap, checked. Null when it is no bitmap.
DibHandle ReadBitmapFile(std::string_view fileBytes);
// The same, keeping the file's bytes themselves.
DibHandle ReadBitmapFile(std::vector<std::uint8_t>&& fileBytes);

// The measures by the names the rest of the player uses.
inline std::int32_t GetBitmapWidth(const Dib& d) { return d.Width(); }
inline std::int32_t GetBitmapHeight(const Dib& d) { return d.Height(); }
inline std::uint16_t GetColorCount(const Dib& d) { return d.ColorCount(); }
inline std::uint16_t GetColorTableSize(const Dib& d) { return d.ColorTableSize(); }
inline const std::uint8_t* GetPixelBits(const Dib& d) { return d.GetPixelBits(); }

// The page palette: one entry per colour-table entry, or nullopt when the
// bitmap is null or has no colour table.
std::optional<std::vector<RgbEntry>> MakeBitmapPalette(const Dib* dib);

// Decoded pixels, top row first, 0xFFRRGGBB each.
struct DecodedBitmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> pixels;
};

// Decodes into `out`, reusing its buffer. Pixels that RLE data skips or
// never reaches stay black, and indices past the colour table are black.
void DecodeBitmap(const Dib& dib, DecodedBitmap& out);

}  // namespace qm
