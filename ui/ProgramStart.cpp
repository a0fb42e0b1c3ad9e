#include "ui/ProgramStart.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include "core/discfiles.h"
#include "core/document.h"

namespace qm {

namespace {
// Programs copied out of images, all together: enough for a disc's few.
constexpr std::uint64_t kImageCopyBytes = std::uint64_t(256) << 20;
// A program's folder copied with it up to this size: its libraries and data
// files, not a whole disc that keeps its program at the top.
constexpr std::uint64_t kProgramFolderBytes = std::uint64_t(64) << 20;
}  // namespace

bool StartFromDisc(const char* what, std::string_view written, const std::filesystem::path& path,
                   const DiscFiles& files, Trace& trace, const RunState& run)
{
    if (run.Ending())
        return false;
    // A program inside a disc image is started from this user's copy of it.
    std::filesystem::path real = path;
    if (files.IsImage()) {
        const DiscFiles::Startable copied =
            files.ForStarting(path, ProgramCopyFolder(), kImageCopyBytes, kProgramFolderBytes);
        if (!copied.path) {
            trace.Start(what, path.string(), {}, false);
            trace.Problem(ProblemWhat::Program, written, ProblemReasonOf(copied.error), copied.detail);
            return false;
        }
        // Started all the same: it may not need the files beside it.
        if (!copied.folderCopied)
            trace.Problem(ProblemWhat::Program, written, ProblemReason::Unsupported, copied.detail);
        real = *copied.path;
    }
    const QString file = QString::fromStdString(real.string());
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
