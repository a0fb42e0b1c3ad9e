// The movie source on its own, with no display and no sound device: what
// it reads from each movie of scripts/make_movies.py (sizes, lengths,
// pictures and their colours, palette changes, sound), looping, seeking,
// and files it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "media/source/MovieSource.h"
#include "temp_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace qm {
namespace {

// make_movies.py's movies: 64 x 48, 10 pictures a second; four quarters
// in one set of colours for the first half, another for the second. The
// top-left quarter's colour in each half:
constexpr std::uint32_t kScene0 = 0xC82030;  // (200, 32, 48)
constexpr std::uint32_t kScene1 = 0xB030B8;  // (176, 48, 184)
constexpr int kSeconds = 3;

// Bytes held in memory: the source reads bytes, wherever they lie.
class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string bytes) : m_bytes(std::move(bytes)) {}
    std::uint64_t Size() const override { return m_bytes.size(); }
    std::int64_t ReadAt(std::uint64_t offset, void* out, std::size_t n) override
    {
        if (offset >= m_bytes.size())
            return 0;
        n = std::min<std::size_t>(n, m_bytes.size() - offset);
        std::memcpy(out, m_bytes.data() + offset, n);
        return std::int64_t(n);
    }

private:
    std::string m_bytes;
};

// The same, going away once `budget` bytes have been read (a disc
// ejected while it plays): every read after that fails, as the file
// system's do.
class FailingSource : public MemorySource {
public:
    FailingSource(std::string bytes, std::uint64_t budget) : MemorySource(std::move(bytes)), m_left(budget) {}
    std::int64_t ReadAt(std::uint64_t offset, void* out, std::size_t n) override
    {
        if (m_left == 0)
            return -1;
        const std::int64_t got = MemorySource::ReadAt(offset, out, std::min<std::uint64_t>(n, m_left));
        m_left -= std::uint64_t(std::max<std::int64_t>(got, 0));
        return got;
    }

private:
    std::uint64_t m_left;
};

class MovieSourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_tree = new test::TempTree;
        const std::string cmd = std::string("python3 '") + QM_SCRIPTS + "/make_movies.py' '" +
                                s_tree->Root().string() + "' " + std::to_string(kSeconds) + " > /dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    static void TearDownTestSuite()
    {
        delete s_tree;
        s_tree = nullptr;
    }

    static std::string Bytes(const char* name)
    {
        std::ifstream in(s_tree->Root() / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static MovieOpening Open(const char* name)
    {
        return OpenMovie(std::make_unique<MemorySource>(Bytes(name)), name);
    }

    // The top-left quarter's colour of the picture last decoded.
    static std::uint32_t TopLeft(MovieSource& source)
    {
        const MovieSource::Picture& p = source.CurrentPicture();
        std::vector<std::uint32_t> pixels(std::size_t(p.width) * std::size_t(p.height));
        if (!source.ConvertPicture({pixels.data(), std::ptrdiff_t(p.width) * 4, p.width, p.height}))
            return 0xDEAD;
        return pixels[std::size_t(p.height / 4) * std::size_t(p.width) + std::size_t(p.width / 4)];
    }
    static ::testing::AssertionResult Near(std::uint32_t got, std::uint32_t want, int tolerance)
    {
        if ((got >> 24) != 0xFF)
            return ::testing::AssertionFailure() << std::hex << got << " is not opaque";
        int off = 0;
        for (int shift : {0, 8, 16})
            off = std::max(off, std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)));
        if (off <= tolerance)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << std::hex << (got & 0xFFFFFF) << " is not " << want;
    }

    static test::TempTree* s_tree;
};

test::TempTree* MovieSourceTest::s_tree = nullptr;

struct MovieCase {
    const char* name;
    int tolerance;        // how far a colour channel may be off (lossy codecs)
    int soundRate;        // 0: no sound
    int paletteChanges;   // from one picture to the next, played once
};

// Every movie the codec table names, played once from its start.
const MovieCase kMovies[] = {
    {"cinepak_pcm.avi", 40, 11025, 0},   {"msvideo1_ima.avi", 10, 22050, 0}, {"msvideo1_8.avi", 0, 0, 0},
    {"msrle8.avi", 0, 0, 0},             {"msrle4.avi", 0, 0, 0},           {"msrle8_palchange.avi", 0, 0, 1},
    {"raw8.avi", 0, 0, 0},               {"raw16_msadpcm.avi", 10, 22050, 0}, {"raw24_pcm.avi", 0, 22050, 0},
    {"cinepak_pcm.mov", 40, 22050, 0},   {"qtrle_ima.mov", 0, 22050, 0},    {"qtrle16_pcm8.mov", 10, 11025, 0},
    {"qtrle32.mov", 0, 0, 0},            {"qtrle8.mov", 0, 0, 0},           {"smc.mov", 0, 0, 0},
    {"smc_mace3.mov", 0, 22050, 0},      {"smc_mace6.mov", 0, 22050, 0},    {"rpza_pcm.mov", 10, 22050, 0},
};

TEST_F(MovieSourceTest, ReadsEveryMovieOnceWithItsSizesTimesColoursAndSound)
{
    for (const MovieCase& c : kMovies) {
        SCOPED_TRACE(c.name);
        MovieOpening opened = Open(c.name);
        ASSERT_TRUE(opened.source) << (opened.problem ? opened.problem->detail : "");
        MovieSource& s = *opened.source;
        const MovieInfo& info = s.Info();
        EXPECT_TRUE(info.playable);
        EXPECT_EQ(info.width, 64);
        EXPECT_EQ(info.height, 48);
        // (A sound in blocks, IMA 4:1 say, may run to the end of its last block.)
        EXPECT_NEAR(double(s.DurationMs()), kSeconds * 1000, 5);
        EXPECT_FALSE(info.container.empty());
        EXPECT_FALSE(info.video.empty());
        EXPECT_EQ(info.audio.empty(), c.soundRate == 0) << info.audio;
        EXPECT_EQ(s.HasSound(), c.soundRate != 0);
        if (c.soundRate) {
            EXPECT_EQ(s.SoundRate(), c.soundRate);
        }

        // Every picture, in time order, each scene in its colours.
        int pictures = 0;
        std::int64_t last = -1;
        while (s.NextPicture()) {
            const MovieSource::Picture& p = s.CurrentPicture();
            EXPECT_EQ(p.width, 64);
            EXPECT_EQ(p.height, 48);
            EXPECT_GT(p.ms, last);
            last = p.ms;
            if (pictures == 0 || pictures == kSeconds * 10 - 1) {
                EXPECT_TRUE(Near(TopLeft(s), pictures == 0 ? kScene0 : kScene1, c.tolerance)) << pictures;
            }
            ++pictures;
        }
        EXPECT_EQ(pictures, kSeconds * 10);
        EXPECT_EQ(last, kSeconds * 1000 - 100);
        EXPECT_EQ(s.PaletteChanges(), c.paletteChanges);

        // The sound, read after the pictures from the one demuxer: all of it.
        std::int64_t frames = 0;
        while (const std::optional<MovieSource::Sound> sound = s.NextSound()) {
            EXPECT_GT(sound->frames, 0);
            frames += sound->frames;
        }
        if (c.soundRate) {
            const double seconds = double(frames) / c.soundRate;
            EXPECT_NEAR(seconds, kSeconds, kSeconds * 0.05);
        } else {
            EXPECT_EQ(frames, 0);
        }
    }
}

TEST_F(MovieSourceTest, GoesRoundWithTimesGoingOnAndTheFilesOwnPaletteEachLap)
{
    MovieOpening opened = Open("msrle8_palchange.avi");
    ASSERT_TRUE(opened.source);
    MovieSource& s = *opened.source;
    s.SetLoop(true);
    // Three laps: each starts on the file's own palette, the second scene
    // from the palette change, times going on from the lap's length.
    for (int lap = 0; lap < 3; ++lap) {
        for (int i = 0; i < kSeconds * 10; ++i) {
            SCOPED_TRACE(testing::Message() << "lap " << lap << " picture " << i);
            ASSERT_TRUE(s.NextPicture());
            EXPECT_EQ(s.CurrentPicture().ms, lap * kSeconds * 1000 + i * 100);
            if (i == 0 || i == kSeconds * 10 - 1) {
                EXPECT_EQ(TopLeft(s) & 0xFFFFFF, i == 0 ? kScene0 : kScene1);
            }
        }
    }
    // One change within each lap, one back at each new lap's start.
    EXPECT_EQ(s.PaletteChanges(), 5);

    // The sound goes round without a gap as well, its times going on.
    MovieOpening sounded = Open("cinepak_pcm.mov");
    ASSERT_TRUE(sounded.source);
    MovieSource& m = *sounded.source;
    m.SetLoop(true);
    std::int64_t frames = 0, lastMs = -1;
    while (frames < std::int64_t(m.SoundRate()) * kSeconds * 2 + m.SoundRate() / 2) {
        const std::optional<MovieSource::Sound> sound = m.NextSound();
        ASSERT_TRUE(sound);
        // Each stretch starts where the samples before it end.
        EXPECT_NEAR(double(sound->ms), double(frames) * 1000 / m.SoundRate(), 1.0);
        EXPECT_GT(sound->ms, lastMs);
        lastMs = sound->ms;
        frames += sound->frames;
    }
    // Pictures still to be read come in their laps too.
    ASSERT_TRUE(m.NextPicture());
    EXPECT_EQ(m.CurrentPicture().ms, 0);
}

TEST_F(MovieSourceTest, SeeksBackToTheBeginningWithTheFilesOwnPalette)
{
    for (const char* name : {"msrle8_palchange.avi", "smc.mov", "qtrle8.mov", "cinepak_pcm.avi"}) {
        SCOPED_TRACE(name);
        MovieOpening opened = Open(name);
        ASSERT_TRUE(opened.source);
        MovieSource& s = *opened.source;
        while (s.NextPicture()) {
        }
        s.Seek(0);
        ASSERT_TRUE(s.NextPicture());
        EXPECT_EQ(s.CurrentPicture().ms, 0);
        EXPECT_TRUE(Near(TopLeft(s), kScene0, 40));
        // Into the second half: its colours, at the picture due there.
        s.Seek(2200);
        ASSERT_TRUE(s.NextPicture());
        while (s.CurrentPicture().ms < 2200)
            ASSERT_TRUE(s.NextPicture());
        EXPECT_EQ(s.CurrentPicture().ms, 2200);
        EXPECT_TRUE(Near(TopLeft(s), kScene1, 40));
    }
}

TEST_F(MovieSourceTest, SaysWhyAFileCannotBePlayed)
{
    struct Refused {
        std::string name, bytes;
        ProblemReason reason;
        const char* detail;  // the start of what it says
        bool container;      // the container was recognised
    };
    const Refused cases[] = {
        {"unknown.avi", Bytes("unknown.avi"), ProblemReason::Unsupported, "no decoder here for the picture", true},
        {"unknown.mov", Bytes("unknown.mov"), ProblemReason::Unsupported, "no decoder here for the picture", true},
        {"junk.avi", "RIFF but nothing more", ProblemReason::Invalid, "not a movie", false},
        {"empty.avi", "", ProblemReason::Invalid, "not a movie", false},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        MovieOpening opened = OpenMovie(std::make_unique<MemorySource>(c.bytes), c.name);
        ASSERT_FALSE(opened.source);
        ASSERT_TRUE(opened.problem);
        EXPECT_EQ(opened.problem->reason, c.reason) << opened.problem->detail;
        EXPECT_EQ(opened.problem->detail.rfind(c.detail, 0), 0u) << opened.problem->detail;
        EXPECT_FALSE(opened.info.playable);
        EXPECT_EQ(opened.info.detail, opened.problem->detail);
        EXPECT_EQ(!opened.info.container.empty(), c.container) << opened.info.container;
    }
}

TEST_F(MovieSourceTest, ACutFileOpensOrNotAndEndsWithoutHarm)
{
    // Cut anywhere: refused, or played to where its bytes end, looping too.
    for (const char* name : {"msrle8_palchange.avi", "cinepak_pcm.mov", "smc_mace3.mov"}) {
        const std::string whole = Bytes(name);
        for (std::size_t cut = 0; cut < whole.size(); cut += whole.size() / 23 + 1) {
            SCOPED_TRACE(testing::Message() << name << " cut at " << cut);
            MovieOpening opened = OpenMovie(std::make_unique<MemorySource>(whole.substr(0, cut)), name);
            if (!opened.source) {
                EXPECT_TRUE(opened.problem);
                continue;
            }
            opened.source->SetLoop(true);
            int pictures = 0;
            while (pictures < 200 && opened.source->NextPicture())
                ++pictures;
            int sounds = 0;
            while (sounds < 2000 && opened.source->NextSound())
                ++sounds;
        }
    }
}

// Where a stretch of sound goes against the samples so far: at 22050 Hz
// the 20 ms let be are 441 frames, a gap is filled with at most a second.
TEST(FitSound, FillsGapsLetsGoOverlapsAndLetsSmallDifferencesBe)
{
    struct Case {
        const char* what;
        std::int64_t ms, soFar, startMs;
        int frames;
        std::int64_t gap, skip;
    } cases[] = {
        {"no time: right after the last", -1, 1000, 0, 500, 0, 0},
        {"where the last left off", 1000, 22050, 0, 500, 0, 0},
        {"a little late: let be", 1019, 22050, 0, 500, 0, 0},
        {"late: silence first", 1100, 22050, 0, 500, 2205, 0},
        {"a gap of minutes: one second of silence", 200000, 22050, 0, 500, 22050, 0},
        {"a little early: let be", 981, 22050, 0, 500, 0, 0},
        {"early: the overlap let go", 900, 22050, 0, 5000, 0, 2205},
        {"wholly before: all let go", 0, 22050, 0, 500, 0, 500},
        {"from a later start", 1100, 0, 1000, 500, 2205, 0},
    };
    for (const Case& c : cases) {
        const MovieSource::Sound sound{nullptr, c.frames, c.ms};
        const SoundFit fit = FitSound(sound, c.soFar, 22050, c.startMs);
        EXPECT_EQ(fit.gap, c.gap) << c.what;
        EXPECT_EQ(fit.skip, c.skip) << c.what;
    }
}

TEST_F(MovieSourceTest, AReadThatFailsEndsTheMovieThereAndSaysSo)
{
    // Gone before the file could be opened, it is refused as unreadable;
    // gone later, it plays up to there and says where reading stopped,
    // looping or not, and never reads on past a failed read.
    struct Case {
        const char* name;
        double from;  // the share of the file's size read before it goes
        bool loop;
    };
    const Case cases[] = {
        {"raw24_pcm.avi", 0.0, false},   {"raw24_pcm.avi", 0.5, false}, {"raw24_pcm.avi", 0.5, true},
        {"cinepak_pcm.mov", 0.0, false}, {"cinepak_pcm.mov", 0.6, true}, {"raw24_pcm.avi", 1.3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " failing from " << c.from << (c.loop ? ", looping" : ""));
        const std::string whole = Bytes(c.name);
        const auto from = std::uint64_t(double(whole.size()) * c.from);
        MovieOpening opened = OpenMovie(std::make_unique<FailingSource>(whole, from), c.name);
        if (c.from == 0.0) {
            ASSERT_FALSE(opened.source);
            ASSERT_TRUE(opened.problem);
            EXPECT_EQ(opened.problem->reason, ProblemReason::Unreadable) << opened.problem->detail;
            continue;
        }
        ASSERT_TRUE(opened.source) << (opened.problem ? opened.problem->detail : "");
        MovieSource& source = *opened.source;
        source.SetLoop(c.loop);
        EXPECT_FALSE(source.ReadFailedAt());
        std::int64_t lastMs = 0;
        int pictures = 0;
        while (pictures < 500 && source.NextPicture()) {
            lastMs = source.CurrentPicture().ms;
            ++pictures;
        }
        while (source.NextSound()) {
        }
        ASSERT_TRUE(source.ReadFailedAt());
        EXPECT_GT(pictures, 0);
        EXPECT_LT(pictures, 500) << "went round past the failed read";
        if (c.from < 1) {
            EXPECT_LT(lastMs, source.DurationMs()) << "played on past the failed read";
        }
    }
    // A whole file read to its end is no failed read.
    MovieOpening whole = Open("raw24_pcm.avi");
    ASSERT_TRUE(whole.source);
    while (whole.source->NextPicture()) {
    }
    while (whole.source->NextSound()) {
    }
    EXPECT_FALSE(whole.source->ReadFailedAt());
}

TEST(MovieSeeds, WhatOnceCrashedOrHungThePlayerPlaysToAnEnd)
{
    // Each kept input of the movie fuzz target that once crashed or hung
    // it, played as the target plays it: a crash or a hang fails the test.
    int played = 0;
    for (const auto& entry : std::filesystem::directory_iterator(QM_MOVIE_SEEDS)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("crash-", 0) != 0 && name.rfind("hang-", 0) != 0)
            continue;
        SCOPED_TRACE(name);
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++played;
    }
    EXPECT_GE(played, 1);
}

}  // namespace
}  // namespace qm
