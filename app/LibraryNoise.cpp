#include "app/LibraryNoise.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstring>

namespace qm {
namespace {

bool g_verbose = false;
QtMessageHandler g_previous = nullptr;

void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!g_verbose && type != QtFatalMsg && IsLibraryNoise(context.category, message.toUtf8().constData()))
        return;
    if (g_previous)
        g_previous(type, context, message);
}

}  // namespace

bool IsLibraryNoise(const char* category, const char* message)
{
    // The sound output asks for a sound server and a device on every start;
    // without them it plays into nothing, which is what a machine without
    // sound should get, in silence.
    if (category && std::strncmp(category, "qt.multimedia", 13) == 0)
        return true;
    static const char* const kNoise[] = {
        "PulseAudioService:",
        "No audio device detected",
        "QStandardPaths: XDG_RUNTIME_DIR",
        "QStandardPaths: runtime directory",
        "QStandardPaths: wrong permissions on runtime directory",
    };
    for (const char* prefix : kNoise)
        if (message && std::strncmp(message, prefix, std::strlen(prefix)) == 0)
            return true;
    return false;
}

void QuietLibraryNoise(bool verbose)
{
    g_verbose = verbose;
    g_previous = qInstallMessageHandler(Handle);
}

}  // namespace qm
