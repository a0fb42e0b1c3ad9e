#include "ui/ProgramStart.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace qm {

bool StartFromDisc(const char* what, std::string_view written, const std::filesystem::path& path, Trace& trace,
                   const RunState& run)
{
    if (run.Ending())
        return false;
    const QString file = QString::fromStdString(path.string());
    const QFileInfo info(file);
    bool ok = false;
    if (info.isFile() && info.isExecutable())
        ok = QProcess::startDetached(file, {}, info.absolutePath());
    else if (info.exists())
        ok = QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    trace.Start(what, path.string(), {}, ok);
    if (!info.exists())
        trace.Problem(ProblemWhat::Program, written, ProblemReason::Missing);
    else if (!ok)
        trace.Problem(ProblemWhat::Program, written, ProblemReason::Unreadable, "could not be started");
    return ok;
}

}  // namespace qm
