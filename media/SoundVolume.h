// Muting is process-wide: every audio sink the player opens follows it,
// the page's wave and the movie module's alike, from the moment it opens.
#pragma once

class QAudioSink;

namespace qm {

bool SoundMuted();
// Applies at once to every sink that follows the volume.
void SetSoundMuted(bool muted);
// Keeps `sink` at the process-wide volume until it is destroyed.
void FollowSoundVolume(QAudioSink* sink);

}  // namespace qm
