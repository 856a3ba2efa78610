/*
 * Makes a folder on disk mirror the simulated sign's file store. The constructor loads each usable
 * file from the folder into the server and records those bytes in FSaved. It then hooks the
 * server's change callback to Save. Save writes only files whose data differs from FSaved, and
 * deletes folder files whose names the server no longer holds.
 */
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
        // The uint8_t cast lets bytes 128 and above through, so only bytes below 32 count as
        // control characters and non-ASCII names stay allowed.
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
    // The lock object lives to the end of the constructor, so every Store call below runs under
    // it.
    auto lock = FServer.Sign.Lock();
    for (const QString &entry : dir.entryList(QDir::Files)) {
        const QByteArray name = QFile::encodeName(entry);
        QFile f(dir.filePath(entry));
        if (!IsStoreName(name) || !f.open(QIODevice::ReadOnly))
            continue;
        FServer.Store(name, f.readAll());
        // Taken from the server's copy after Store, so Save compares against exactly what the
        // server holds for that name.
        FSaved[name] = FServer.Files[name].Data;
        ++Loaded;
    }
    // The lambda captures this, so this object must outlive the server's use of the callback.
    FServer.OnFilesChanged = [this] { Save(); };
}

void TSimStoreFolder::Save()
{
    QDir dir(FFolder);
    for (const auto &[name, file] : FServer.Files) {
        if (!IsStoreName(name))
            continue;
        const auto saved = FSaved.find(name);
        if (saved != FSaved.end() && saved->second == file.Data)
            continue;
        QSaveFile out(dir.filePath(QFile::decodeName(name)));
        // QSaveFile replaces the target only on commit, so a failed write leaves the old file.
        // FSaved changes only on success, so a failed file is tried again on the next Save.
        if (out.open(QIODevice::WriteOnly) && out.write(file.Data) == file.Data.size() && out.commit())
            FSaved[name] = file.Data;
    }
    for (auto saved = FSaved.begin(); saved != FSaved.end();) {
        if (FServer.Files.count(saved->first)) {
            ++saved;
            continue;
        }
        // A name the folder held but the server dropped is deleted from disk. erase returns the
        // next iterator, which keeps the loop valid.
        dir.remove(QFile::decodeName(saved->first));
        saved = FSaved.erase(saved);
    }
}

}  // namespace sim
