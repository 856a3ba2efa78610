#include "tests/support/sim/simstore.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace sim {

bool IsStoreName(const QByteArray &name)
{
    if (name.isEmpty() || name.size() > 12 || name == "." || name == "..")
        return false;
    for (char c : name) {
        if (uint8_t(c) < 32 || c == '/' || c == '\\')
            return false;
    }
    return true;
}

TSimStoreFolder::TSimStoreFolder(TSimRequestServer &server, const QString &folder)
    : FServer(server), FFolder(folder)
{
    QDir dir(folder);
    dir.mkpath(QStringLiteral("."));
    auto lock = FServer.Sign.Lock();
    for (const QString &entry : dir.entryList(QDir::Files)) {
        const QByteArray name = QFile::encodeName(entry);
        QFile f(dir.filePath(entry));
        if (!IsStoreName(name) || !f.open(QIODevice::ReadOnly))
            continue;
        FServer.Store(name, f.readAll());
        ++Loaded;
    }
    FServer.OnFilesChanged = [this] { Save(); };
}

void TSimStoreFolder::Save()
{
    QDir dir(FFolder);
    for (const auto &[name, file] : FServer.Files) {
        if (!IsStoreName(name))
            continue;
        QSaveFile out(dir.filePath(QFile::decodeName(name)));
        if (out.open(QIODevice::WriteOnly) && out.write(file.Data) == file.Data.size())
            out.commit();
    }
    for (const QString &entry : dir.entryList(QDir::Files)) {
        const QByteArray name = QFile::encodeName(entry);
        if (IsStoreName(name) && !FServer.Files.count(name))
            dir.remove(entry);
    }
}

}  // namespace sim
