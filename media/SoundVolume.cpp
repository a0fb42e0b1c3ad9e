#include "media/SoundVolume.h"

#include <QAudioSink>

#include <algorithm>
#include <vector>

namespace qm {
namespace {

// Only the user-interface thread opens sinks and mutes.
bool g_muted = false;

std::vector<QAudioSink*>& Sinks()
{
    static std::vector<QAudioSink*> sinks;
    return sinks;
}

}  // namespace

void FollowSoundVolume(QAudioSink* sink)
{
    sink->setVolume(g_muted ? 0.0 : 1.0);
    Sinks().push_back(sink);
    QObject::connect(sink, &QObject::destroyed, [sink] {
        auto& sinks = Sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
    });
}

void ApplySoundMuted(bool muted)
{
    g_muted = muted;
    for (QAudioSink* sink : Sinks())
        sink->setVolume(muted ? 0.0 : 1.0);
}

}  // namespace qm

// The program's mute reaches the module's sinks through this.
extern "C" Q_DECL_EXPORT void qm_set_sound_muted(bool muted) { qm::ApplySoundMuted(muted); }
