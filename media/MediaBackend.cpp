#include "media/MediaBackend.h"

#include <QString>
#include <QtGlobal>

extern "C" {
#include <libavformat/avformat.h>
}

namespace qm {

bool QuickTimeAvailable()
{
    static const bool available = [] {
        if (qEnvironmentVariable("QUILLMARK_QUICKTIME") == QLatin1String("absent"))
            return false;
        // The movies are read by FFmpeg's demuxers: QuickTime plays here
        // when its QuickTime demuxer is there.
        return av_find_input_format("mov") != nullptr;
    }();
    return available;
}

}  // namespace qm
