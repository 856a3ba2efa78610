#include "platform/paths.h"

#include <QDir>
#include <QMutex>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

namespace Paths {

QString AppDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Qor2006/");
}

QString PrivateTempFolder()
{
    static QMutex lock;
    static std::unique_ptr<QTemporaryDir> dir;
    QMutexLocker locker(&lock);
    if (!dir || !dir->isValid()) {
        // QTemporaryDir makes the folder with mode 0700 under a fresh random name.
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/lumacor-XXXXXX"));
        if (!dir->isValid())
            return QDir::tempPath() + '/';
    }
    return dir->path() + '/';
}

}
