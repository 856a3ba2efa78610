#pragma once
// The simulated sign's file store kept in a folder, for the runnable sign:
// the folder's files are the sign's files at start, and every change the
// sign's requests make is written back (a cleared sign empties the folder of
// the files it holds).
#include "tests/support/sim/simrequests.h"

#include <QString>
#include <map>

namespace sim {

// Whether a sign file name may name a file in the store folder: not empty,
// at most 12 bytes, no "/", "\", control characters, and not "." or "..".
bool IsStoreName(const QByteArray &name);

class TSimStoreFolder {
public:
    // Loads the folder's files into server and keeps the folder up to date
    // from then on. The folder is created when missing.
    TSimStoreFolder(TSimRequestServer &server, const QString &folder);
    TSimStoreFolder(const TSimStoreFolder &) = delete;
    TSimStoreFolder &operator=(const TSimStoreFolder &) = delete;

    // Files loaded at start; names that could not be used are skipped.
    int Loaded = 0;
    // Writes the sign's files that changed since the folder last held them
    // into it and removes the files of names the sign no longer has. Runs
    // with the sign locked.
    void Save();

private:
    TSimRequestServer &FServer;
    QString FFolder;
    // What the folder holds, by name: a store of thousands of files is not
    // written again whole for each change.
    std::map<QByteArray, QByteArray> FSaved;
};

}  // namespace sim
