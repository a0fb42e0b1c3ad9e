// Muting is process-wide: every audio sink the player opens follows it,
// the page's wave and the movie module's alike, from the moment it opens.
#pragma once

class QAudioSink;

namespace qm {

// In the program: the state, and the switch that reaches the media module's
// sinks at once (and the module itself when it loads later).
bool SoundMuted();
void SetSoundMuted(bool muted);

// In the media module: keeps `sink` at the process-wide volume until it is
// destroyed; the state is the program's, asked through `muted`.
void FollowSoundVolume(QAudioSink* sink);
void FollowSoundMuted(bool (*muted)());
void ApplySoundMuted();

}  // namespace qm
