#pragma once
// The files of a send, made before any sign is reached. Each file goes to
// one file of the program's private temporary folder as it is made and is
// read back for every sign it is sent to, so that a text of thousands of
// large pages keeps only its list of names in memory.
#include "foundation/docprotocol.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>

class QTemporaryFile;

class TSendSpool {
public:
    TSendSpool();
    ~TSendSpool();
    TSendSpool(const TSendSpool &) = delete;
    TSendSpool &operator=(const TSendSpool &) = delete;

    // Keeps file after the others; a temporary folder that cannot take it
    // fails with a message that says why.
    void Append(const TSendFile &file);
    int Count() const { return int(FEntries.size()); }
    // The file appended as number index, read back.
    TSendFile At(int index) const;

private:
    struct TEntry {
        QString Name;
        QDateTime Time;
        int64_t Offset;
        int64_t Size;
    };
    [[noreturn]] void Fail() const;
    QList<TEntry> FEntries;
    int64_t FEnd = 0;
    std::unique_ptr<QTemporaryFile> FFile;
};
