#include "media/MediaBackend.h"

#include <QString>
#include <QtGlobal>

#include "media/MoviePlayer.h"

namespace qm {

bool QuickTimeAvailable()
{
    static const bool available = [] {
        if (qEnvironmentVariable("QUILLMARK_QUICKTIME") == QLatin1String("absent"))
            return false;
        // The movies are read by the movie module: QuickTime plays here when
        // it reads QuickTime files.
        return MovieContainerKnown("mov");
    }();
    return available;
}

}  // namespace qm
