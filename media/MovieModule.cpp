#include <QCoreApplication>
#include <QLibrary>
#include <QStringList>

#include "media/MoviePlayer.h"
#include "media/SoundVolume.h"

namespace qm {
namespace {

using MakeFn = MoviePlayer* (*)(VideoSurface*, QObject*);
using KnownFn = bool (*)(const char*);
using ProbeFn = void (*)(const std::filesystem::path&, MovieInfo&);

struct Module {
    MakeFn make = nullptr;
    KnownFn known = nullptr;
    ProbeFn probe = nullptr;
    QString problem;  // why it could not be loaded
};

// Loaded once, on first use, and kept for the rest of the run.
const Module& LoadModule()
{
    static const Module module = [] {
        // The module follows the player's sound volume through the program's
        // own functions: keep them in every program that loads it.
        [[maybe_unused]] void (*volatile keepVolume)(QAudioSink*) = &FollowSoundVolume;
        Module m;
        const QString file = QStringLiteral(QM_MOVIE_MODULE_FILE);
        // Beside the program, where it is installed, or where it was built.
        const QString here = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
        QStringList places;
        if (!here.isEmpty())
            places << here + QLatin1Char('/') + file << here + QStringLiteral("/../lib/quillmark/") + file;
        places << QStringLiteral(QM_MOVIE_MODULE_BUILT);
        for (const QString& place : places) {
            QLibrary lib(place);
            if (!lib.load()) {
                if (m.problem.isEmpty())
                    m.problem = lib.errorString();
                continue;
            }
            m.make = reinterpret_cast<MakeFn>(lib.resolve("qm_make_movie_player"));
            m.known = reinterpret_cast<KnownFn>(lib.resolve("qm_movie_container_known"));
            m.probe = reinterpret_cast<ProbeFn>(lib.resolve("qm_probe_movie"));
            if (m.make && m.known && m.probe) {
                m.problem.clear();
                return m;
            }
            m.problem = QStringLiteral("%1 is not the movie module").arg(place);
            m.make = nullptr;
            m.known = nullptr;
            m.probe = nullptr;
        }
        return m;
    }();
    return module;
}

// What a movie gets when there is no module: it opens nothing, and says why.
class NoMoviePlayer : public MoviePlayer {
public:
    NoMoviePlayer(QString problem, QObject* parent) : MoviePlayer(parent), m_problem(std::move(problem)) {}
    std::optional<FileProblem> Open(const std::filesystem::path&) override
    {
        return FileProblem{ProblemReason::Unsupported, "no movie player here: " + m_problem.toStdString()};
    }
    void SetLoop(bool) override {}
    void Play() override {}
    void Pause() override {}
    void Stop() override {}
    void SetPosition(qint64) override {}
    qint64 Position() const override { return 0; }
    qint64 Duration() const override { return 0; }
    State PlaybackState() const override { return State::Stopped; }
    bool AtEnd() const override { return false; }

private:
    QString m_problem;
};

}  // namespace

std::unique_ptr<MoviePlayer> MakeMoviePlayer(VideoSurface* surface, QObject* parent)
{
    const Module& m = LoadModule();
    if (!m.make)
        return std::make_unique<NoMoviePlayer>(m.problem, parent);
    return std::unique_ptr<MoviePlayer>(m.make(surface, parent));
}

bool MovieContainerKnown(const char* name)
{
    const Module& m = LoadModule();
    return m.known && m.known(name);
}

MovieInfo ProbeMovie(const std::filesystem::path& file)
{
    const Module& m = LoadModule();
    MovieInfo info;
    if (m.probe)
        m.probe(file, info);
    else
        info.detail = "no movie player here: " + m.problem.toStdString();
    return info;
}

}  // namespace qm
