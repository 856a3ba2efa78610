#include "platform/paths.h"

#include "platform/exceptions.h"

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
        // Never fall back to the shared temporary folder: other users can see
        // and race for names there.
        if (!dir->isValid())
            throw Exception(QStringLiteral("Can not create a private temporary folder in %1: %2")
                                .arg(QDir::tempPath(), dir->errorString()));
    }
    return dir->path() + '/';
}

}
