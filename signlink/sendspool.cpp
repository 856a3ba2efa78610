/*
 * Keeps every appended send file in one temporary file, made on the first Append, and remembers
 * each file's name, time, offset and size, so that At can seek back and read exactly that many
 * bytes; a failed open, write, flush or seek, or a short read, throws.
 */
#include "signlink/sendspool.h"

#include "platform/exceptions.h"
#include "platform/paths.h"

#include <QTemporaryFile>

TSendSpool::TSendSpool() = default;
TSendSpool::~TSendSpool() = default;

void TSendSpool::Fail() const
{
    throw Exception(QStringLiteral("The files to send cannot be kept in the temporary folder: %1")
                        .arg(FFile ? FFile->errorString() : QString()));
}

void TSendSpool::Append(const TSendFile &file)
{
    if (!FFile) {
        FFile = std::make_unique<QTemporaryFile>(Paths::PrivateTempFolder() + QStringLiteral("send-XXXXXX"));
        if (!FFile->open())
            Fail();
    }
    // Flushed at once, so that a full disk is this file's failure.
    if (!FFile->seek(FEnd) || FFile->write(file.Data) != file.Data.size() || !FFile->flush())
        Fail();
    // Files lie back to back: files of 10 and 20 bytes get offsets 0 and 10, leaving FEnd at 30.
    FEntries.append({file.Name, file.Time, FEnd, file.Data.size()});
    FEnd += file.Data.size();
}

TSendFile TSendSpool::At(int index) const
{
    const TEntry &entry = FEntries.at(index);
    QByteArray data;
    if (entry.Size > 0) {
        if (!FFile->seek(entry.Offset))
            Fail();
        data = FFile->read(entry.Size);
        if (data.size() != entry.Size)
            Fail();
    }
    return {entry.Name, data, entry.Time};
}
