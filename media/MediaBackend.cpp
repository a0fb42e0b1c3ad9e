#include "media/MediaBackend.h"

#include <QList>
#include <QMediaFormat>
#include <QtGlobal>

#include <gst/gst.h>

namespace qm {

bool QuickTimeAvailable()
{
    static const bool available = [] {
        if (qEnvironmentVariable("QUILLMARK_QUICKTIME") == QLatin1String("absent"))
            return false;
        if (QMediaFormat().supportedFileFormats(QMediaFormat::Decode).contains(QMediaFormat::QuickTime))
            return true;
        // Qt 6.4's GStreamer backend leaves QuickTime out of that list even
        // where it plays QuickTime files; ask the backend's registry for its
        // QuickTime demuxer instead.
        if (!gst_init_check(nullptr, nullptr, nullptr))
            return false;
        GstElementFactory* demuxer = gst_element_factory_find("qtdemux");
        if (demuxer == nullptr)
            return false;
        gst_object_unref(demuxer);
        return true;
    }();
    return available;
}

}  // namespace qm
