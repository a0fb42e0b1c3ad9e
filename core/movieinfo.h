// What the media layer's probe tells of a movie file without playing it.
#pragma once

#include <cstdint>
#include <string>

namespace qm {

// What the media backend says of a movie.
struct MovieInfo {
    bool playable = false;
    std::string container;
    std::string video;  // codec descriptions; empty when the stream is absent
    std::string audio;
    int width = 0, height = 0;
    std::int64_t durationMs = -1;  // -1: unknown
    std::string detail;            // why it cannot be played: the missing codec, the backend's words
};

}  // namespace qm
