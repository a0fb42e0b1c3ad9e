#include <QLibrary>

#include "media/MoviePlayer.h"
#include "media/OwnModule.h"
#include "media/SoundOutput.h"
#include "media/SoundVolume.h"
#include "media/WebMedia.h"

namespace qm {
namespace {

using MakeFn = MoviePlayer* (*)(VideoSurface*, QObject*);
using KnownFn = bool (*)(const char*);
using ProbeFn = void (*)(ByteSource*, const std::string&, MovieInfo&);
using WaveFn = SoundPlayer* (*)();
using CheckSoundFn = bool (*)(const DiscFiles&, const std::filesystem::path&, std::string&);
using FollowMuteFn = void (*)(bool (*)());
using MuteChangedFn = void (*)();
using WebWaveFn = void (*)(const DiscFiles&, const std::filesystem::path&, WebWave&);
using WebMovieFn = void (*)(ByteSource*, const std::string&, WebMovie&);

// The one mute state; the module asks for it. Only the user-interface
// thread mutes and loads the module.
bool g_muted = false;
MuteChangedFn g_muteChanged = nullptr;  // the module's, once it is loaded

struct Module {
    MakeFn make = nullptr;
    KnownFn known = nullptr;
    ProbeFn probe = nullptr;
    WaveFn wave = nullptr;
    CheckSoundFn checkSound = nullptr;
    FollowMuteFn followMute = nullptr;
    MuteChangedFn muteChanged = nullptr;
    WebWaveFn webWave = nullptr;
    WebMovieFn webMovie = nullptr;
    QString problem;  // why it could not be loaded
};

// The media module: the sound and movie players, and the decoders they
// bring. Loaded once, on first use, and kept for the rest of the run.
const Module& LoadModule()
{
    static const Module module = [] {
        Module m;
        for (const QString& place :
             OwnModulePlaces(QStringLiteral(QM_MEDIA_MODULE_FILE), QStringLiteral(QM_MEDIA_MODULE_BUILT))) {
            QLibrary lib(place);
            if (!lib.load()) {
                if (m.problem.isEmpty())
                    m.problem = lib.errorString();
                continue;
            }
            m.make = reinterpret_cast<MakeFn>(lib.resolve("qm_make_movie_player"));
            m.known = reinterpret_cast<KnownFn>(lib.resolve("qm_movie_container_known"));
            m.probe = reinterpret_cast<ProbeFn>(lib.resolve("qm_probe_movie"));
            m.wave = reinterpret_cast<WaveFn>(lib.resolve("qm_make_wave_player"));
            m.checkSound = reinterpret_cast<CheckSoundFn>(lib.resolve("qm_check_sound"));
            m.followMute = reinterpret_cast<FollowMuteFn>(lib.resolve("qm_follow_sound_muted"));
            m.muteChanged = reinterpret_cast<MuteChangedFn>(lib.resolve("qm_sound_muted_changed"));
            m.webWave = reinterpret_cast<WebWaveFn>(lib.resolve("qm_wave_for_web"));
            m.webMovie = reinterpret_cast<WebMovieFn>(lib.resolve("qm_movie_for_web"));
            if (m.make && m.known && m.probe && m.wave && m.checkSound && m.followMute && m.muteChanged &&
                m.webWave && m.webMovie) {
                m.problem.clear();
                // Muted before the first sound: the module's sinks open muted.
                m.followMute(&SoundMuted);
                g_muteChanged = m.muteChanged;
                return m;
            }
            m = Module{};
            m.problem = QStringLiteral("%1 is not the media module").arg(place);
        }
        return m;
    }();
    return module;
}

// What a movie gets when there is no module: it opens nothing, and says why.
class NoMoviePlayer : public MoviePlayer {
public:
    NoMoviePlayer(QString problem, QObject* parent) : MoviePlayer(parent), m_problem(std::move(problem)) {}
    using MoviePlayer::Open;
    std::optional<FileProblem> Open(std::unique_ptr<ByteSource>, const std::string&) override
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

// A movie's bytes for the module's movie code (`there` when the module
// has it); null, with why not, when either is missing.
std::unique_ptr<ByteSource> MovieBytes(const Module& m, bool there, const DiscFiles& files,
                                       const std::filesystem::path& file, std::string& why)
{
    if (!there) {
        why = "no movie player here: " + m.problem.toStdString();
        return nullptr;
    }
    FileError error = FileError::None;
    std::unique_ptr<ByteSource> bytes = files.Open(file, error);
    if (!bytes)
        why = FileErrorReason(error);
    return bytes;
}

}  // namespace

bool SoundMuted() { return g_muted; }

void SetSoundMuted(bool muted)
{
    g_muted = muted;
    if (g_muteChanged)
        g_muteChanged();
}

CSoundOutput::CSoundOutput() = default;
CSoundOutput::~CSoundOutput() = default;

void CSoundOutput::Stop()
{
    if (m_player)
        m_player->Stop();
}

std::optional<FileProblem> CSoundOutput::Play(const DiscFiles& files, const std::filesystem::path& file, bool loop)
{
    if (!m_player) {
        const Module& m = LoadModule();
        if (!m.wave)
            return FileProblem{ProblemReason::Unsupported, "no sound player here: " + m.problem.toStdString()};
        m_player.reset(m.wave());
    }
    return m_player->Play(files, file, loop);
}

std::optional<std::string> CheckSoundFile(const DiscFiles& files, const std::filesystem::path& file)
{
    const Module& m = LoadModule();
    if (!m.checkSound)
        return "no sound player here: " + m.problem.toStdString();
    std::string why;
    if (m.checkSound(files, file, why))
        return std::nullopt;
    return why;
}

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

std::optional<FileProblem> MoviePlayer::Open(const DiscFiles& files, const std::filesystem::path& file)
{
    FileError error = FileError::None;
    std::unique_ptr<ByteSource> bytes = files.Open(file, error);
    if (!bytes)
        return FileProblem{ProblemReasonOf(error), {}};
    return Open(std::move(bytes), file.string());
}

MovieInfo ProbeMovie(const DiscFiles& files, const std::filesystem::path& file)
{
    const Module& m = LoadModule();
    MovieInfo info;
    if (std::unique_ptr<ByteSource> bytes = MovieBytes(m, m.probe != nullptr, files, file, info.detail))
        m.probe(bytes.release(), file.string(), info);  // the module takes the bytes
    return info;
}

WebWave WaveForWeb(const DiscFiles& files, const std::filesystem::path& file)
{
    const Module& m = LoadModule();
    WebWave out;
    if (m.webWave)
        m.webWave(files, file, out);
    else
        out.error = "no sound player here: " + m.problem.toStdString();
    return out;
}

WebMovie MovieForWeb(const DiscFiles& files, const std::filesystem::path& file)
{
    const Module& m = LoadModule();
    WebMovie out;
    if (std::unique_ptr<ByteSource> bytes = MovieBytes(m, m.webMovie != nullptr, files, file, out.error))
        m.webMovie(bytes.release(), file.string(), out);  // the module takes the bytes
    else
        out.unreadable = m.webMovie != nullptr;
    return out;
}

}  // namespace qm
