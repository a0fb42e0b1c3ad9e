#include "media/OwnModule.h"

#include <QCoreApplication>

namespace qm {

QStringList OwnModulePlaces(const QString& file, const QString& built)
{
    const QString here = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    QStringList places;
    if (!here.isEmpty())
        places << here + QLatin1Char('/') + file << here + QStringLiteral("/../lib/quillmark/") + file;
    places << built;
    return places;
}

}  // namespace qm
