// The player's own modules (the media module, the catalogue's map): loaded
// on first use rather than linked, so that start-up loads none of the
// libraries they bring.
#pragma once

#include <QString>
#include <QStringList>

namespace qm {

// Where to look for the module file `file`, in order: beside the program,
// where it is installed (../lib/quillmark from the program's folder), and
// `built`, where the build put it.
QStringList OwnModulePlaces(const QString& file, const QString& built);

}  // namespace qm
