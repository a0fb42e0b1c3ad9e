// The media layer's answers for the disc check: whether a wave decodes
// as the page sound player reads it, and what the movie player makes of each
// movie (container, codecs, size, and the missing codec when it cannot
// play one).
#pragma once

#include "core/check.h"

namespace qm {

class CMediaCheck : public MediaProbe {
public:
    std::optional<std::string> CheckSound(const DiscFiles& disc, const std::filesystem::path& file) override;
    // Several movies are asked about at once, each on a thread of its own.
    std::vector<MovieInfo> ProbeMovies(const DiscFiles& disc, const std::vector<std::filesystem::path>& files) override;
};

}  // namespace qm
