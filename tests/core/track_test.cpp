// The data track as the sheets and footers describe it: cdrdao tables of
// contents, CUE sheets, Nero footers and their chunks, and the layout of the
// sectors in their files. Images played whole are tested with the images
// the scripts make (discfiles_test, the player and check tests); here the
// readers meet what no script writes: every statement, every bound.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/posix/nrg.h"
#include "core/posix/sheets.h"
#include "core/posix/track.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

TEST(TrackMap, SectorsHeldAndWhereTheyLie)
{
    struct Case {
        const char* what;
        DataTrack track;
        std::uint32_t frame;
        std::vector<std::uint64_t> files;
        std::uint64_t sectors, held;
        std::uint64_t lsn;                        // one sector looked up
        std::optional<TrackMap::Place> place;     // where it lies
        std::uint64_t run;                        // sectors read at once from it
    };
    const TrackPiece whole{0, 0, kToFileEnd, 0};
    const std::vector<Case> cases = {
        {"a whole file", {{}, {kCookedFraming}, {whole}}, 2048, {10 * 2048}, 10, 10, 3, {{0, 3 * 2048, 2048}}, 7},
        {"a part sector at its end is no sector", {{}, {kCookedFraming}, {whole}}, 2048, {10 * 2048 + 100}, 10, 10,
         10, std::nullopt, 0},
        {"a length the file falls short of", {{}, {kCookedFraming}, {{0, 0, 10 * 2048, 0}}}, 2048, {9 * 2048 + 5}, 10,
         9, 9, std::nullopt, 0},
        {"a length ending inside a sector", {{}, {kRawMode1Framing}, {{0, 100, 2 * 2352 + 40, 0}}}, 2352, {1 << 20},
         3, 3, 2, {{0, 100 + 2 * 2352, 40}}, 0},
        {"a pre-gap of zeros skipped", {{}, {kCookedFraming}, {{-1, 0, 0, 150}, {0, 7, kToFileEnd, 0}}, 1}, 2048,
         {7 + 4 * 2048}, 4, 4, 0, {{0, 7, 2048}}, 4},
        {"zeros inside the volume", {{}, {kCookedFraming}, {{0, 0, 2048, 0}, {-1, 0, 0, 5}, whole}}, 2048, {2048}, 7, 7,
         3, {{-1, 0, 0}}, 0},
        {"index 1 inside the file", {{}, {kRawMode1Framing}, {whole}, 0, 150}, 2352, {160 * 2352}, 10, 10, 0,
         {{0, 150 * 2352, 2352}}, 10},
        {"a short first file holds back the second", {{}, {kCookedFraming}, {{0, 0, 4 * 2048, 0}, {1, 0, kToFileEnd, 0}}},
         2048, {2 * 2048, 3 * 2048}, 7, 2, 2, std::nullopt, 0},
        {"an offset past the file's end", {{}, {kCookedFraming}, {{0, 1 << 30, 2048, 0}}}, 2048, {4096}, 1, 0, 0,
         std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const std::optional<TrackMap> map = TrackMap::Make(c.track, c.frame, c.files, error);
        ASSERT_TRUE(map) << error;
        EXPECT_EQ(map->Sectors(), c.sectors);
        EXPECT_EQ(map->Held(), c.held);
        const auto place = map->Locate(c.lsn);
        ASSERT_EQ(place.has_value(), c.place.has_value());
        if (place) {
            EXPECT_EQ(place->file, c.place->file);
            EXPECT_EQ(place->offset, c.place->offset);
            EXPECT_EQ(place->bytes, c.place->bytes);
        }
        EXPECT_EQ(map->RunFrom(c.lsn), c.run);
    }

    // Pieces that add up to more than a disc holds, or name no file.
    std::string error;
    DataTrack huge{{}, {kCookedFraming}, {{-1, 0, 0, 0xFFFFFFFFull}, {-1, 0, 0, 2}}};
    EXPECT_FALSE(TrackMap::Make(huge, 2048, {}, error));
    EXPECT_NE(error.find("more sectors than any disc"), std::string::npos) << error;
    DataTrack noFile{{}, {kCookedFraming}, {{3, 0, kToFileEnd, 0}}};
    EXPECT_FALSE(TrackMap::Make(noFile, 2048, {100}, error));
}

// The track a table of contents gives, in the words of cdrdao's manual.
TEST(TocSheet, StatementsOfTheFirstTrack)
{
    static const fs::path toc = "/discs/game/game.toc";
    static const fs::path bin = "/discs/game/data.bin";
    struct Case {
        const char* what;
        const char* text;
        std::vector<SectorFraming> framings;
        std::vector<TrackPiece> pieces;
        std::size_t skipPieces = 0;
        std::uint64_t skipSectors = 0;
        std::vector<fs::path> files{bin};
    };
    const std::vector<Case> cases = {
        {"read-cd's own", "CD_ROM\n\n// Track 1\nTRACK MODE1\nNO COPY\nDATAFILE \"data.bin\" 00:40:56 // length\n",
         {kCookedFraming}, {{0, 0, 3056 * 2048, 0}}},
        {"no length: the whole file", "TRACK MODE1_RAW\nDATAFILE \"data.bin\"\n", {kRawMode1Framing},
         {{0, 0, kToFileEnd, 0}}},
        {"an offset and a length in bytes", "TRACK MODE2_RAW\nDATAFILE \"data.bin\" #4096 235200\n",
         {kRawMode2Framing}, {{0, 4096, 235200, 0}}},
        {"sub-channel data after each sector", "TRACK MODE1_RAW RW_RAW\nDATAFILE \"data.bin\"\n",
         {{2448, 16}}, {{0, 0, kToFileEnd, 0}}},
        {"mode 2 of 2336 bytes, sub-header or not", "CD_ROM_XA\nTRACK MODE2\nDATAFILE \"data.bin\"\n",
         {kMode2Framing, {2336, 0}}, {{0, 0, kToFileEnd, 0}}},
        {"mode 2 form 1: the data alone", "TRACK MODE2_FORM1\nDATAFILE \"data.bin\"\n", {kCookedFraming},
         {{0, 0, kToFileEnd, 0}}},
        {"a pre-gap of zeros, then START", "TRACK MODE1\nZERO 00:02:00\nSTART\nDATAFILE \"data.bin\"\n",
         {kCookedFraming}, {{-1, 0, 0, 150}, {0, 0, kToFileEnd, 0}}, 1},
        {"PREGAP", "TRACK MODE1\nPREGAP 0:2:0\nDATAFILE \"data.bin\"\n", {kCookedFraming},
         {{-1, 0, 0, 150}, {0, 0, kToFileEnd, 0}}, 1},
        {"START at a time: the pre-gap in the file", "TRACK MODE1\nDATAFILE \"data.bin\"\nSTART 00:02:00\n",
         {kCookedFraming}, {{0, 0, kToFileEnd, 0}}, 0, 150},
        {"ZERO with its modes", "TRACK MODE1\nZERO MODE1 RW 4096\nDATAFILE \"data.bin\"\n", {kCookedFraming},
         {{-1, 0, 0, 2}, {0, 0, kToFileEnd, 0}}},
        {"FILE: an offset, where it starts, its length", "TRACK MODE1\nFILE \"data.bin\" #10 2048 0:0:3\n",
         {kCookedFraming}, {{0, 2058, 3 * 2048, 0}}},
        {"the header's CD-Text, flags and comments passed over",
         "CD_ROM CATALOG \"0123456789012\"\nCD_TEXT { LANGUAGE_MAP { 0 : EN }\n LANGUAGE 0 { TITLE \"A {b}\" "
         "TOC_INFO1 { 0, 1, 255 } } }\nTRACK MODE1 // the data\nCOPY PRE_EMPHASIS TWO_CHANNEL_AUDIO ISRC "
         "\"DEA123456789\"\nCD_TEXT { LANGUAGE 0 { TITLE \"x\" } }\nDATAFILE \"data.bin\"\nINDEX 00:10:00\n",
         {kCookedFraming}, {{0, 0, kToFileEnd, 0}}},
        {"a name's folders dropped", "TRACK MODE1\nDATAFILE \"../../elsewhere/data.bin\"\n", {kCookedFraming},
         {{0, 0, kToFileEnd, 0}}},
        {"escapes in names", "TRACK MODE1\nDATAFILE \"d\\\"a\\164a.bin\"\n", {kCookedFraming},
         {{0, 0, kToFileEnd, 0}}, 0, 0, {"/discs/game/d\"ata.bin"}},
        {"two files, one piece each, the later tracks not read",
         "TRACK MODE1\nDATAFILE \"data.bin\" 2048\nDATAFILE \"more.bin\"\nTRACK AUDIO\nFILE \"x.wav\" 0\n",
         {kCookedFraming}, {{0, 0, 2048, 0}, {1, 0, kToFileEnd, 0}}, 0, 0, {bin, "/discs/game/more.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const std::optional<DataTrack> track = ReadTocSheet(toc, c.text, error);
        ASSERT_TRUE(track) << error;
        EXPECT_EQ(track->framings, c.framings);
        ASSERT_EQ(track->pieces.size(), c.pieces.size());
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_EQ(track->pieces[i].file, c.pieces[i].file) << i;
            EXPECT_EQ(track->pieces[i].offset, c.pieces[i].offset) << i;
            EXPECT_EQ(track->pieces[i].bytes, c.pieces[i].bytes) << i;
            EXPECT_EQ(track->pieces[i].sectors, c.pieces[i].sectors) << i;
        }
        EXPECT_EQ(track->skipPieces, c.skipPieces);
        EXPECT_EQ(track->skipSectors, c.skipSectors);
        EXPECT_EQ(track->files, c.files);
    }
}

TEST(TocSheet, WhatIsNoTableOfContentsIsToldWhereItIs)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "it names no track"},
        {"CD_ROM // only a header\n", "it names no track"},
        {"TRACK AUDIO\nFILE \"a.wav\" 0\n", "line 1: it starts with a track in mode AUDIO; only data tracks"},
        {"TRACK MODE2_FORM2\nDATAFILE \"v.bin\"\n", "in mode MODE2_FORM2"},
        {"TRACK MODE9\n", "the mode MODE9, which cdrdao does not know"},
        {"TRACK\n", "has no mode"},
        {"TRACK MODE1\nZERO 00:02:00\n", "it names no data file"},
        {"TRACK MODE1\nDATAFILE \"\"\n", "it names no data file"},
        {"TRACK MODE1\nDATAFILE data.bin\n", "line 2: a file statement without the file's name in quotes"},
        {"TRACK MODE1\nFIFO \"/tmp/f\" 100\n", "FIFO"},
        {"TRACK MODE1\n\nDATAFILE \"data.bin\nx\"\n", "line 3: a string without its closing quote"},
        {"CD_TEXT { { {\n", "a CD-Text block without its closing }"},
        {"CD_TEXT " + std::string(40, '{'), "nested deeper"},
        {"}\nTRACK MODE1\n", "a } without its {"},
        {"TRACK MODE1\nDATAFILE \"d.bin\" 99999999999999999999\n", "larger than any disc"},
        {"TRACK MODE1\nDATAFILE \"d.bin\" 1:99:0\n", "1:99:0 is no length"},
        {"TRACK MODE1\nDATAFILE \"d.bin\" #\n", "a # without the offset"},
        {"TRACK MODE1\nSTART\nSTART\nDATAFILE \"d.bin\"\n", "a second START"},
        {"TRACK MODE1\nDATAFILE \"d.bin\"\nBOGUS\n", "line 3: BOGUS is no statement of a track"},
        {"TRACK MODE1\n\x01\n", "line 2: a character no table of contents holds"},
    };
    for (const auto& [text, words] : cases) {
        std::string error;
        EXPECT_FALSE(ReadTocSheet("/discs/x.toc", text, error)) << text;
        EXPECT_NE(error.find(words), std::string::npos) << text << ": " << error;
        EXPECT_EQ(error.rfind("the table of contents /discs/x.toc", 0), 0u) << error;
    }
}

TEST(CueSheet, ModesAndWhereIndexOneIs)
{
    struct Case {
        const char* text;
        std::vector<SectorFraming> framings;
        std::uint64_t skipSectors;
    };
    const std::vector<Case> cases = {
        {"FILE \"d.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n", {kRawMode1Framing}, 0},
        {"FILE d.iso BINARY\nTRACK 01 MODE1/2048\n", {kCookedFraming}, 0},
        {"FILE \"d.bin\" BINARY\nTRACK 1 MODE2/2352\nINDEX 00 00:00:00\nINDEX 01 00:02:00\nTRACK 2 AUDIO\n"
         "INDEX 01 10:00:00\n",
         {kRawMode2Framing}, 150},
        {"file \"d.bin\" binary\ntrack 01 mode2/2336\n", {kMode2Framing, {2336, 0}}, 0},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto track = ReadCueSheet("/discs/d.cue", c.text, error);
        ASSERT_TRUE(track) << c.text << ": " << error;
        EXPECT_EQ(track->framings, c.framings) << c.text;
        EXPECT_EQ(track->skipSectors, c.skipSectors) << c.text;
        ASSERT_EQ(track->files.size(), 1u);
        EXPECT_EQ(track->files[0].parent_path(), fs::path("/discs"));
    }
}

// A Nero image: data, chunks, footer, as the writer lays them out.
class NeroImage {
public:
    explicit NeroImage(std::string data) : m_bytes(std::move(data)) {}
    NeroImage& Chunk(const std::string& id, const std::string& body)
    {
        m_chunks += id + Be(body.size(), 4) + body;
        return *this;
    }
    static std::string Be(std::uint64_t v, int bytes)
    {
        std::string s(std::size_t(bytes), '\0');
        for (int i = bytes - 1; i >= 0; --i, v >>= 8)
            s[std::size_t(i)] = char(v & 0xFF);
        return s;
    }
    // The footer pointing `shift` bytes away from the first chunk.
    std::string Bytes(bool v2 = true, std::int64_t shift = 0) const
    {
        const std::uint64_t chain = m_bytes.size() + shift;
        return m_bytes + m_chunks + "END!" + Be(0, 4) + (v2 ? "NER5" + Be(chain, 8) : "NERO" + Be(chain, 4));
    }

private:
    std::string m_bytes, m_chunks;
};

std::string DaoEntry(bool wide, std::uint16_t size, std::uint8_t mode, std::uint64_t i0, std::uint64_t i1,
                     std::uint64_t end)
{
    const int w = wide ? 8 : 4;
    return std::string(12, '\0') + NeroImage::Be(size, 2) + char(mode) + std::string("\0\0\1", 3) +
           NeroImage::Be(i0, w) + NeroImage::Be(i1, w) + NeroImage::Be(end, w);
}

std::string Dao(const std::string& entries, int tracks = 1)
{
    return std::string(4, '\0') + std::string(14, '\0') + std::string(2, '\0') + char(1) + char(tracks) + entries;
}

std::string Cue(std::uint8_t control) { return std::string{char(control), 0x01, 0x01, 0} + NeroImage::Be(0, 4); }

std::string Etn(bool wide, std::uint64_t offset, std::uint64_t bytes, std::uint32_t mode)
{
    const int w = wide ? 8 : 4;
    return NeroImage::Be(offset, w) + NeroImage::Be(bytes, w) + NeroImage::Be(mode, 4) + NeroImage::Be(0, 4) +
           NeroImage::Be(0, w);
}

TEST(NeroFooter, TheFirstTrackAndItsFraming)
{
    const std::string data(20 * 2352, 'd');
    struct Case {
        const char* what;
        std::string image;
        std::vector<SectorFraming> framings;
        std::uint64_t offset, bytes;
    };
    const std::vector<Case> cases = {
        {"disc-at-once, 64-bit", NeroImage(data).Chunk("CUEX", Cue(0x41)).Chunk("DAOX", Dao(DaoEntry(true, 2352, 5, 0, 2352, 20 * 2352))).Bytes(),
         {kRawMode1Framing, kRawMode2Framing}, 2352, 19 * 2352},
        {"disc-at-once, 32-bit", NeroImage(data).Chunk("CUES", Cue(0x41)).Chunk("DAOI", Dao(DaoEntry(false, 2048, 0, 0, 0, 4096))).Bytes(false),
         {kCookedFraming}, 0, 4096},
        {"track-at-once, 64-bit", NeroImage(data).Chunk("ETN2", Etn(true, 100, 2336 * 3, 3)).Bytes(),
         {kMode2Framing, {2336, 0}}, 100, 2336 * 3},
        {"track-at-once, 32-bit, raw mode 2", NeroImage(data).Chunk("ETNF", Etn(false, 0, 2352 * 2, 6)).Bytes(false),
         {kRawMode2Framing}, 0, 2352 * 2},
        {"other chunks passed over", NeroImage(data).Chunk("CDTX", std::string(36, 't')).Chunk("SINF", NeroImage::Be(1, 4)).Chunk("ETN2", Etn(true, 0, 2448, 0x0F)).Bytes(),
         {{2448, 16}}, 0, 2448},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ImageBytes read = [&](std::uint64_t at, char* out, std::size_t n) {
            if (at > c.image.size() || n > c.image.size() - at)
                return false;
            std::memcpy(out, c.image.data() + at, n);
            return true;
        };
        ASSERT_TRUE(HasNrgFooter(read, c.image.size()));
        std::string error;
        const std::optional<DataTrack> track = ReadNrgTrack(read, c.image.size(), error);
        ASSERT_TRUE(track) << error;
        EXPECT_TRUE(track->files.empty());
        EXPECT_EQ(track->framings, c.framings);
        ASSERT_EQ(track->pieces.size(), 1u);
        EXPECT_EQ(track->pieces[0].file, 0);
        EXPECT_EQ(track->pieces[0].offset, c.offset);
        EXPECT_EQ(track->pieces[0].bytes, c.bytes);
    }
}

TEST(NeroFooter, HostileFootersAndChunksAreRefusedWithAReason)
{
    const std::string data(8 * 2048, 'd');
    const std::string good = DaoEntry(true, 2048, 0, 0, 0, 8 * 2048);
    std::string tooLong = NeroImage(data).Chunk("SINF", NeroImage::Be(1, 4)).Bytes();
    tooLong.replace(data.size() + 4, 4, NeroImage::Be(0xFFFFFF, 4));  // its size runs on past the footer
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"no footer at all" + std::string(100, 'x'), "no Nero footer"},
        {NeroImage(data).Chunk("DAOX", Dao(good)).Bytes(true, 1 << 30), "its footer points outside the file"},
        {NeroImage(std::string(2 << 20, 'd')).Chunk("DAOX", Dao(good)).Bytes(true, -(2 << 20)),
         "more chunks than any Nero image"},
        {NeroImage(data).Chunk("DAOX", std::string(30, '\0')).Bytes(), "describes no track"},
        {NeroImage(data).Chunk("DAOX", Dao(good, 0)).Bytes(), "describes no track"},
        {NeroImage(data).Chunk("DAOX", Dao(DaoEntry(true, 1234, 0, 0, 0, 8 * 2048))).Bytes(),
         "sectors are 1234 bytes each"},
        {NeroImage(data).Chunk("DAOX", Dao(DaoEntry(true, 2048, 0, 0, 4096, 2048))).Bytes(),
         "ends before it starts"},
        {NeroImage(data).Chunk("DAOX", Dao(DaoEntry(true, 2048, 0, 0, 0, 9 * 2048))).Bytes(),
         "runs into the chunks"},
        {NeroImage(data).Chunk("DAOX", Dao(DaoEntry(true, 2048, 0, 0, 0, ~0ull))).Bytes(), "runs into the chunks"},
        {NeroImage(data).Chunk("CUEX", Cue(0x01)).Chunk("DAOX", Dao(good)).Bytes(), "first track is audio"},
        {NeroImage(data).Chunk("DAOX", Dao(DaoEntry(true, 2352, 7, 0, 0, 2352))).Bytes(), "first track is audio"},
        {NeroImage(data).Chunk("ETN2", Etn(true, 0, 2048, 0x42)).Bytes(), "mode (66) is none the player reads"},
        {NeroImage(data).Chunk("ETN2", std::string(10, '\0')).Bytes(), "describes no track"},
        {NeroImage(data).Chunk("SINF", NeroImage::Be(1, 4)).Bytes(), "its chunks describe no track"},
        {tooLong, "a chunk runs past the end of the file"},
    };
    for (const auto& [image, words] : cases) {
        const ImageBytes read = [&image = image](std::uint64_t at, char* out, std::size_t n) {
            if (at > image.size() || n > image.size() - at)
                return false;
            std::memcpy(out, image.data() + at, n);
            return true;
        };
        std::string error;
        EXPECT_FALSE(ReadNrgTrack(read, image.size(), error)) << words;
        EXPECT_NE(error.find(words), std::string::npos) << words << ": " << error;
    }
}

}  // namespace
}  // namespace qm
