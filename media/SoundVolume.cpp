#include "media/SoundVolume.h"

#include <QAudioSink>

#include <algorithm>
#include <vector>

namespace qm {
namespace {

// The program's mute state, asked each time: the module keeps no copy of
// it. Only the user-interface thread opens sinks and mutes.
bool (*g_muted)() = nullptr;

double Volume() { return g_muted && g_muted() ? 0.0 : 1.0; }

std::vector<QAudioSink*>& Sinks()
{
    static std::vector<QAudioSink*> sinks;
    return sinks;
}

}  // namespace

void FollowSoundVolume(QAudioSink* sink)
{
    sink->setVolume(Volume());
    Sinks().push_back(sink);
    QObject::connect(sink, &QObject::destroyed, [sink] {
        auto& sinks = Sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
    });
}

void FollowSoundMuted(bool (*muted)())
{
    g_muted = muted;
    ApplySoundMuted();
}

void ApplySoundMuted()
{
    for (QAudioSink* sink : Sinks())
        sink->setVolume(Volume());
}

}  // namespace qm

// The program hands the module its mute state once, and says when it changes.
extern "C" Q_DECL_EXPORT void qm_follow_sound_muted(bool (*muted)()) { qm::FollowSoundMuted(muted); }
extern "C" Q_DECL_EXPORT void qm_sound_muted_changed() { qm::ApplySoundMuted(); }
