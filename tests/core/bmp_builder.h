// Builds bitmap files byte by byte for tests, fuzz seeds and benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm::test {

inline void Put16(std::string& s, std::uint32_t v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, std::uint32_t v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

struct BmpLayout {
    std::int32_t width = 2;
    std::int32_t height = 2;  // negative: top-down (40-byte header only)
    std::uint16_t bits = 8;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    bool coreHeader = false;
    std::vector<std::uint32_t> palette;  // 0xRRGGBB entries written to the table
    std::vector<std::uint32_t> masks;    // bit fields, written after a 40-byte header
    std::string pixels;                  // raw pixel bytes as stored
};

// The file: 14-byte file header, information or core header, colour
// table, masks, pixels.
inline std::string MakeBmp(const BmpLayout& b)
{
    std::string info;
    if (b.coreHeader) {
        Put32(info, 12);
        Put16(info, std::uint32_t(b.width));
        Put16(info, std::uint32_t(b.height));
        Put16(info, 1);
        Put16(info, b.bits);
    } else {
        Put32(info, 40);
        Put32(info, std::uint32_t(b.width));
        Put32(info, std::uint32_t(b.height));
        Put16(info, 1);
        Put16(info, b.bits);
        Put32(info, b.compression);
        Put32(info, std::uint32_t(b.pixels.size()));
        Put32(info, 2835);
        Put32(info, 2835);
        Put32(info, b.colorsUsed);
        Put32(info, 0);
        for (std::uint32_t m : b.masks)
            Put32(info, m);
    }
    for (std::uint32_t rgb : b.palette) {
        info += char(rgb & 0xFF);
        info += char((rgb >> 8) & 0xFF);
        info += char((rgb >> 16) & 0xFF);
        if (!b.coreHeader)
            info += char(0);
    }
    std::string file = "BM";
    Put32(file, std::uint32_t(14 + info.size() + b.pixels.size()));
    Put32(file, 0);
    Put32(file, std::uint32_t(14 + info.size()));
    return file + info + b.pixels;
}

// A gradient-filled bitmap of any size at 8 or 24 bits (benchmarks, demo).
inline std::string MakeGradientBmp(std::int32_t w, std::int32_t h, std::uint16_t bits)
{
    BmpLayout s;
    s.width = w;
    s.height = h;
    s.bits = bits;
    if (bits == 8)
        for (std::uint32_t i = 0; i < 256; ++i)
            s.palette.push_back((i << 16) | ((255 - i) << 8) | (i / 2));
    const std::size_t stride = ((std::size_t(w) * bits + 31) / 32) * 4;
    s.pixels.assign(stride * std::size_t(h), '\0');
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            char* row = s.pixels.data() + stride * std::size_t(y);
            if (bits == 8) {
                row[x] = char((x + y) & 0xFF);
            } else {
                row[3 * x] = char(x & 0xFF);
                row[3 * x + 1] = char(y & 0xFF);
                row[3 * x + 2] = char((x ^ y) & 0xFF);
            }
        }
    return MakeBmp(s);
}

}  // namespace qm::test
