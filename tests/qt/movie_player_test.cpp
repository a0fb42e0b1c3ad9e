// The movie player on its own: the picture at a given time, pausing,
// seeking (the QuickTime controller's), the end and a new start from it.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

#include "media/MoviePlayer.h"
#include "media/VideoSurface.h"
#include "temp_tree.h"

namespace qm {
namespace {

// make_movies.py's scenes: the top-left quarter's colour in each.
constexpr QRgb kScene0 = 0xC82030;  // (200, 32, 48)
constexpr QRgb kScene1 = 0xB030B8;  // (176, 48, 184)

class MoviePlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_tree = new test::TempTree;
        // 3 s movies: the first scene until 1.5 s, then the second.
        const std::string cmd = std::string("python3 '") + QM_SCRIPTS + "/make_movies.py' '" +
                                s_tree->Root().string() + "' 3 > /dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    static void TearDownTestSuite()
    {
        delete s_tree;
        s_tree = nullptr;
    }

    static std::filesystem::path Movie(const char* name) { return s_tree->Root() / name; }

    QRgb TopLeft() { return surface.grab().toImage().pixel(16, 12) & 0xFFFFFF; }
    // Within what a lossy codec may be off by.
    static ::testing::AssertionResult Near(QRgb got, QRgb want)
    {
        const int off = std::max({std::abs(qRed(got) - qRed(want)), std::abs(qGreen(got) - qGreen(want)),
                                  std::abs(qBlue(got) - qBlue(want))});
        if (off <= 40)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << std::hex << got << " is not " << want;
    }
    // Runs the event loop until `done` or `ms` pass.
    template <typename F>
    bool RunUntil(F done, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }

    static test::TempTree* s_tree;
    VideoSurface surface{VideoSurface::Fit::OwnSize, nullptr};
};

test::TempTree* MoviePlayerTest::s_tree = nullptr;

TEST_F(MoviePlayerTest, SeeksWhilePausedAndKeepsTheFilesPalette)
{
    surface.resize(64, 48);
    for (const char* name : {"smc.mov", "qtrle8.mov", "cinepak_pcm.mov"}) {
        SCOPED_TRACE(name);
        const std::unique_ptr<MoviePlayer> made = MakeMoviePlayer(&surface);
        MoviePlayer& player = *made;
        ASSERT_FALSE(player.Open(*FolderFiles(), Movie(name)));
        EXPECT_EQ(player.Duration(), 3000);
        player.Play();
        ASSERT_EQ(player.PlaybackState(), MoviePlayer::State::Playing);
        EXPECT_TRUE(Near(TopLeft(), kScene0));
        player.Pause();
        player.SetPosition(2200);
        EXPECT_EQ(player.Position(), 2200);
        EXPECT_TRUE(Near(TopLeft(), kScene1));
        // Paused: the clock stands.
        RunUntil([] { return false; }, 200);
        EXPECT_EQ(player.Position(), 2200);
        player.SetPosition(0);
        EXPECT_TRUE(Near(TopLeft(), kScene0));
    }
}

TEST_F(MoviePlayerTest, EndsOnceAndPlaysAgainFromTheBeginning)
{
    surface.resize(64, 48);
    const std::unique_ptr<MoviePlayer> made = MakeMoviePlayer(&surface);
    MoviePlayer& player = *made;
    ASSERT_FALSE(player.Open(*FolderFiles(), Movie("msrle8_palchange.avi")));
    int ended = 0;
    QObject::connect(&player, &MoviePlayer::ended, [&] { ++ended; });
    player.Play();
    ASSERT_TRUE(RunUntil([&] { return ended > 0; }, 6000));
    EXPECT_TRUE(player.AtEnd());
    EXPECT_EQ(player.PlaybackState(), MoviePlayer::State::Stopped);
    EXPECT_EQ(player.Position(), 3000);
    EXPECT_EQ(TopLeft(), kScene1);  // the palette change of the second half
    // Again from the beginning, with the file's own palette.
    player.Play();
    EXPECT_FALSE(player.AtEnd());
    EXPECT_EQ(TopLeft(), kScene0);
    EXPECT_EQ(ended, 1);
}

TEST_F(MoviePlayerTest, SaysWhyAMovieCannotBePlayed)
{
    const std::unique_ptr<MoviePlayer> made = MakeMoviePlayer(&surface);
    MoviePlayer& player = *made;
    const std::optional<FileProblem> p = player.Open(*FolderFiles(), Movie("unknown.avi"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->reason, ProblemReason::Unsupported);
    EXPECT_NE(p->detail.find("no decoder here"), std::string::npos) << p->detail;

    const std::optional<FileProblem> m = MakeMoviePlayer(&surface)->Open(*FolderFiles(), Movie("nothere.avi"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->reason, ProblemReason::Missing);

    test::TempTree junk;
    const std::optional<FileProblem> n =
        MakeMoviePlayer(&surface)->Open(*FolderFiles(), junk.Write("junk.avi", "RIFF but nothing more"));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->reason, ProblemReason::Invalid) << n->detail;
}

}  // namespace
}  // namespace qm
