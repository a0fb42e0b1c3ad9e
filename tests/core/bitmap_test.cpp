#include "core/dib.h"
#include "core/dib_part.h"

#include <gtest/gtest.h>

#include "bmp_builder.h"

namespace qm {
namespace {

using test::BmpLayout;
using test::MakeBmp;

constexpr std::uint32_t kBlack = 0xFF000000;
std::uint32_t Px(std::uint32_t rgb) { return 0xFF000000 | rgb; }

DibHandle Read(const BmpLayout& layout) { return ReadBitmapFile(MakeBmp(layout)); }

std::vector<std::uint32_t> Decode(const BmpLayout& layout)
{
    DibHandle dib = Read(layout);
    EXPECT_TRUE(dib) << "no bitmap";
    if (!dib)
        return {};
    DecodedBitmap out;
    DecodeBitmap(*dib, out);
    return out.pixels;
}

std::vector<std::uint32_t> Gray(int n)
{
    std::vector<std::uint32_t> p;
    for (int i = 0; i < n; ++i)
        p.push_back(std::uint32_t(i) * 0x010101u);
    return p;
}

TEST(Dib, MeasuresOfTheHeaderForms)
{
    struct Case {
        const char* what;
        BmpLayout layout;
        std::uint16_t colors, tableSize;
        std::size_t pixelOffset;
    } cases[] = {
        {"8-bit, colours used 0", {4, 2, 8, 0, 0, false, Gray(256), {}, std::string(8, '\0')}, 256, 1024, 40 + 1024},
        {"8-bit, 16 colours used", {4, 2, 8, 0, 16, false, Gray(16), {}, std::string(8, '\0')}, 16, 64, 40 + 64},
        {"4-bit core header", {8, 2, 4, 0, 0, true, Gray(16), {}, std::string(8, '\0')}, 16, 48, 12 + 48},
        {"1-bit", {8, 2, 1, 0, 0, false, Gray(2), {}, std::string(8, '\0')}, 2, 8, 40 + 8},
        {"24-bit", {2, 2, 24, 0, 0, false, {}, {}, std::string(16, '\0')}, 0, 0, 40},
    };
    for (const Case& c : cases) {
        DibHandle d = Read(c.layout);
        ASSERT_TRUE(d) << c.what;
        EXPECT_EQ(GetBitmapWidth(*d), c.layout.width) << c.what;
        EXPECT_EQ(GetBitmapHeight(*d), c.layout.height) << c.what;
        EXPECT_EQ(GetColorCount(*d), c.colors) << c.what;
        EXPECT_EQ(GetColorTableSize(*d), c.tableSize) << c.what;
        EXPECT_EQ(d->PixelOffset(), c.pixelOffset) << c.what;
        EXPECT_EQ(GetPixelBits(*d), d->Packed().data() + c.pixelOffset) << c.what;
    }
}

TEST(Dib, Palette)
{
    BmpLayout s{4, 2, 8, 0, 16, false, Gray(16), {}, std::string(8, '\0')};
    s.palette[3] = 0x102030;
    DibHandle d = Read(s);
    auto pal = MakeBitmapPalette(d.get());
    ASSERT_TRUE(pal);
    ASSERT_EQ(pal->size(), 16u);
    EXPECT_EQ((*pal)[3], (RgbEntry{0x10, 0x20, 0x30}));

    BmpLayout core{8, 1, 4, 0, 0, true, Gray(16), {}, std::string(4, '\0')};
    core.palette[15] = 0xABCDEF;
    auto corePal = MakeBitmapPalette(Read(core).get());
    ASSERT_TRUE(corePal);
    EXPECT_EQ((*corePal)[15], (RgbEntry{0xAB, 0xCD, 0xEF}));

    EXPECT_FALSE(MakeBitmapPalette(Read({2, 2, 24, 0, 0, false, {}, {}, std::string(16, '\0')}).get()));
    EXPECT_FALSE(MakeBitmapPalette(nullptr));
}

TEST(Dib, DecodesRowsBottomUpAndTopDown)
{
    // 2 x 2, 24-bit; rows are padded to 4 bytes. The first stored row is the
    // bottom one.
    std::string rows = std::string("\x00\x00\xFF" "\x00\xFF\x00" "\x00\x00", 8) +  // red, green
                       std::string("\xFF\x00\x00" "\xFF\xFF\xFF" "\x00\x00", 8);   // blue, white
    EXPECT_EQ(Decode({2, 2, 24, 0, 0, false, {}, {}, rows}),
              (std::vector<std::uint32_t>{Px(0x0000FF), Px(0xFFFFFF), Px(0xFF0000), Px(0x00FF00)}));
    EXPECT_EQ(Decode({2, -2, 24, 0, 0, false, {}, {}, rows}),
              (std::vector<std::uint32_t>{Px(0xFF0000), Px(0x00FF00), Px(0x0000FF), Px(0xFFFFFF)}));
}

TEST(Dib, DecodesEveryPixelDepth)
{
    const std::vector<std::uint32_t> pal = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    // 1-bit: 10 pixels in one row, bits from the high end.
    EXPECT_EQ(Decode({10, 1, 1, 0, 0, false, {0x000000, 0xFFFFFF}, {}, std::string("\xA0\x40\x00\x00", 4)}),
              (std::vector<std::uint32_t>{Px(0xFFFFFF), kBlack, Px(0xFFFFFF), kBlack, kBlack, kBlack, kBlack,
                                          kBlack, kBlack, Px(0xFFFFFF)}));
    // 4-bit: high nibble first.
    BmpLayout four{3, 1, 4, 0, 4, false, pal, {}, std::string("\x12\x30\x00\x00", 4)};
    EXPECT_EQ(Decode(four), (std::vector<std::uint32_t>{Px(0xFF0000), Px(0x00FF00), Px(0x0000FF)}));
    // 8-bit with a short table: indices past it are black.
    BmpLayout eight{3, 1, 8, 0, 4, false, pal, {}, std::string("\x03\x09\x01\x00", 4)};
    EXPECT_EQ(Decode(eight), (std::vector<std::uint32_t>{Px(0x0000FF), kBlack, Px(0xFF0000)}));
    // 16-bit 5-5-5 by default, 5-6-5 with bit fields.
    EXPECT_EQ(Decode({2, 1, 16, 0, 0, false, {}, {}, std::string("\x00\x7C\x1F\x00", 4)}),
              (std::vector<std::uint32_t>{Px(0xFF0000), Px(0x0000FF)}));
    EXPECT_EQ(Decode({2, 1, 16, 3, 0, false, {}, {0xF800, 0x07E0, 0x001F}, std::string("\xE0\x07\x00\xF8", 4)}),
              (std::vector<std::uint32_t>{Px(0x00FF00), Px(0xFF0000)}));
    // 32-bit BGRx.
    EXPECT_EQ(Decode({1, 1, 32, 0, 0, false, {}, {}, std::string("\x30\x20\x10\x00", 4)}),
              (std::vector<std::uint32_t>{Px(0x102030)}));
}

TEST(Dib, DecodesRunLengthData)
{
    const std::vector<std::uint32_t> pal = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    // RLE8, 4 x 2: bottom row "run of 3 x index1, then absolute 2", end of
    // line, then a delta past the top row's first pixel, index 3, end.
    std::string rle8("\x03\x01\x00\x03\x02\x02\x02\x00" "\x00\x00" "\x00\x02\x01\x00" "\x01\x03" "\x00\x01", 18);
    // The absolute run of three is clipped at the row's end after one pixel.
    auto px = Decode({4, 2, 8, 1, 4, false, pal, {}, rle8});
    EXPECT_EQ(px, (std::vector<std::uint32_t>{kBlack, Px(0x0000FF), kBlack, kBlack,  // top row
                                              Px(0xFF0000), Px(0xFF0000), Px(0xFF0000), Px(0x00FF00)}));
    // RLE4, 4 x 1: a run of 4 alternating indices 1 and 2.
    auto px4 = Decode({4, 1, 4, 2, 4, false, pal, {}, std::string("\x04\x12\x00\x01", 4)});
    EXPECT_EQ(px4, (std::vector<std::uint32_t>{Px(0xFF0000), Px(0x00FF00), Px(0xFF0000), Px(0x00FF00)}));
}

TEST(Dib, RunLengthDataCannotWriteOutsideTheImage)
{
    // Runs and deltas far past the edges, and data that stops mid-command.
    std::string hostile("\xFF\x01\x00\x02\xFF\xFF\xFF\x01\x00\x00\x00\xFF\x01", 13);
    auto px = Decode({2, 2, 8, 1, 0, false, Gray(256), {}, hostile});
    EXPECT_EQ(px.size(), 4u);
}

TEST(Dib, NotABitmap)
{
    const std::string good = MakeBmp({2, 2, 24, 0, 0, false, {}, {}, std::string(16, '\0')});
    auto withHeaderField = [&](std::size_t offset, std::uint32_t value) {
        std::string s = good;
        for (int i = 0; i < 4; ++i)
            s[offset + i] = char((value >> (8 * i)) & 0xFF);
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"13 bytes", good.substr(0, 13)},
        {"exactly 14 bytes", good.substr(0, 14)},
        {"not BM", "XY" + good.substr(2)},
        {"header larger than the file", withHeaderField(14, 4000)},
        {"header size below 12", withHeaderField(14, 8)},
        {"zero width", withHeaderField(18, 0)},
        {"negative width", withHeaderField(18, 0xFFFFFFFF)},
        {"zero height", withHeaderField(22, 0)},
        {"gigantic width", withHeaderField(18, 0x7FFFFFFF)},
        {"height far beyond the data", withHeaderField(22, 30000)},
        {"pixels truncated", good.substr(0, good.size() - 1)},
        {"unknown compression", withHeaderField(30, 4)},
        {"colour count beyond the file", withHeaderField(46, 200)},
        // 49156 entries: 196624 bytes, whose low 16 bits (16) would fit.
        {"colour table size beyond 16 bits", withHeaderField(46, 0xC004)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadBitmapFile(c.bytes), nullptr) << c.what;

    BmpLayout bad16{2, 1, 12, 0, 0, false, {}, {}, std::string(4, '\0')};
    EXPECT_EQ(Read(bad16), nullptr) << "bit count 12";
    BmpLayout rle8WithWrongBits{2, 1, 4, 1, 0, false, Gray(16), {}, std::string(4, '\0')};
    EXPECT_EQ(Read(rle8WithWrongBits), nullptr) << "RLE8 at 4 bits";
    BmpLayout topDownRle{2, -1, 8, 1, 0, false, Gray(256), {}, std::string("\x00\x01", 2)};
    EXPECT_EQ(Read(topDownRle), nullptr) << "top-down RLE";
    BmpLayout huge{30000, 30000, 8, 1, 0, false, Gray(256), {}, std::string("\x00\x01", 2)};
    EXPECT_EQ(Read(huge), nullptr) << "30000 x 30000 in two bytes of RLE";
}

TEST(Dib, DecodeReusesTheBuffer)
{
    DibHandle big = ReadBitmapFile(test::MakeGradientBmp(64, 64, 24));
    DibHandle small = ReadBitmapFile(test::MakeGradientBmp(8, 8, 8));
    ASSERT_TRUE(big && small);
    DecodedBitmap out;
    DecodeBitmap(*big, out);
    const std::uint32_t* buffer = out.pixels.data();
    DecodeBitmap(*small, out);
    EXPECT_EQ(out.pixels.data(), buffer);
    EXPECT_EQ(out.width, 8);
    EXPECT_EQ(out.pixels.size(), 64u);
}

// A part decoded where it is shown holds the whole decode's pixels there,
// for every depth and row order; what lies outside the bitmap is left as it
// was; run-length data is decoded whole only.
TEST(Dib, DecodesAPartStraightIntoItsPlace)
{
    const std::vector<std::uint32_t> pal = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    std::string gradient4(4 * 5, '\0');
    for (std::size_t i = 0; i < gradient4.size(); ++i)
        gradient4[i] = char(i * 37);
    struct Case {
        const char* name;
        std::string file;
    } cases[] = {
        {"1-bit", MakeBmp({10, 3, 1, 0, 0, false, {0x000000, 0xFFFFFF}, {}, std::string("\xA0\x40\x00\x00\x5F\xC0\x00\x00\xFF\x80\x00\x00", 12)})},
        {"4-bit", MakeBmp({7, 5, 4, 0, 4, false, pal, {}, gradient4})},
        {"8-bit", test::MakeGradientBmp(13, 9, 8)},
        {"8-bit top-down", MakeBmp({3, -2, 8, 0, 4, false, pal, {}, std::string("\x03\x09\x01\x00\x02\x01\x00\x00", 8)})},
        {"16-bit fields", MakeBmp({2, 1, 16, 3, 0, false, {}, {0xF800, 0x07E0, 0x001F}, std::string("\xE0\x07\x00\xF8", 4)})},
        {"24-bit", test::MakeGradientBmp(11, 7, 24)},
        {"32-bit", MakeBmp({1, 2, 32, 0, 0, false, {}, {}, std::string("\x30\x20\x10\x00\x01\x02\x03\x00", 8)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DibHandle dib = ReadBitmapFile(c.file);
        ASSERT_TRUE(dib);
        ASSERT_TRUE(DecodesByParts(*dib));
        DecodedBitmap whole;
        DecodeBitmap(*dib, whole);
        const int w = whole.width, h = whole.height;
        // Parts inside, along the edges and reaching past them, into a
        // target wider than the bitmap with a margin round it.
        const int parts[][4] = {{0, 0, w, h}, {1, 1, w - 1, h - 1}, {w / 2, 0, 1, h}, {-2, -1, w + 4, h + 3},
                                {0, h - 1, w, 1}, {w, h, 3, 3}};
        for (const auto& part : parts) {
            const int stride = w + 10;
            std::vector<std::uint32_t> target(std::size_t(stride) * std::size_t(h + 10), 0x12345678u);
            const int ox = 4, oy = 4;  // where the bitmap's origin is in the target
            DecodeBitmapPart(*dib, part[0], part[1], part[2], part[3],
                             target.data() + (oy + part[1]) * stride + ox + part[0], std::size_t(stride));
            for (int y = 0; y < h + 10; ++y)
                for (int x = 0; x < stride; ++x) {
                    const int bx = x - ox, by = y - oy;
                    const bool in = bx >= std::max(0, part[0]) && bx < std::min(w, part[0] + part[2]) &&
                                    by >= std::max(0, part[1]) && by < std::min(h, part[1] + part[3]);
                    const std::uint32_t want = in ? whole.pixels[std::size_t(by) * std::size_t(w) + std::size_t(bx)]
                                                  : 0x12345678u;
                    ASSERT_EQ(target[std::size_t(y) * std::size_t(stride) + std::size_t(x)], want)
                        << "part " << part[0] << "," << part[1] << " " << part[2] << "x" << part[3] << " at " << x
                        << "," << y;
                }
        }
    }
    const std::vector<std::uint32_t> rlePal = {0x000000, 0xFF0000};
    DibHandle rle = ReadBitmapFile(MakeBmp({2, 1, 8, 1, 2, false, rlePal, {}, std::string("\x02\x01\x00\x01", 4)}));
    ASSERT_TRUE(rle);
    EXPECT_FALSE(DecodesByParts(*rle));
}

}  // namespace
}  // namespace qm
