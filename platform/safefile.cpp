#include "platform/safefile.h"

#include "platform/exceptions.h"

#include <QDir>
#include <QSaveFile>

#include <memory>

namespace {

// Unbuffered: a short write (a full disk) shows in write()'s result, where a
// buffered save can drop the tail and still commit.
bool OpenUncommitted(QSaveFile &file)
{
    return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

// Opens file and writes every byte of data into its temporary copy, not yet
// committed.
bool WriteUncommitted(QSaveFile &file, const QByteArray &data)
{
    return OpenUncommitted(file) && WriteAll(file, data.constData(), data.size());
}

QString WriteFailure(const QSaveFile &file)
{
    return QStringLiteral("Can not write %1: %2").arg(QDir::toNativeSeparators(file.fileName()), file.errorString());
}

}  // namespace

bool WriteAll(QIODevice &device, const char *data, qint64 size)
{
    // A write that stops part-way returns what it wrote and no reason; the
    // next one fails at once with the system's reason ("No space left on
    // device"), which is what the user must see.
    for (qint64 done = 0; done < size;) {
        const qint64 n = device.write(data + done, size - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

void WriteWholeFile(const QString &fileName, const std::function<void(QIODevice &file)> &write)
{
    QSaveFile file(fileName);
    if (!OpenUncommitted(file))
        throw Exception(WriteFailure(file));
    try {
        write(file);
    } catch (const std::exception &) {
        // An unfinished copy is dropped with the QSaveFile.
        if (file.error() != QFileDevice::NoError)
            throw Exception(WriteFailure(file));
        throw;
    }
    if (!file.commit())
        throw Exception(WriteFailure(file));
}

bool TryWriteWholeFile(const QString &fileName, const QByteArray &data, QString *errorText)
{
    QSaveFile file(fileName);
    const bool ok = WriteUncommitted(file, data) && file.commit();
    if (!ok) {
        if (errorText)
            *errorText = WriteFailure(file);
        file.cancelWriting();
    }
    return ok;
}

void WriteWholeFile(const QString &fileName, const QByteArray &data)
{
    QString error;
    if (!TryWriteWholeFile(fileName, data, &error))
        throw Exception(error);
}

void WriteWholeFiles(const std::vector<std::pair<QString, QByteArray>> &files)
{
    std::vector<std::unique_ptr<QSaveFile>> written;
    for (const auto &[fileName, data] : files) {
        written.push_back(std::make_unique<QSaveFile>(fileName));
        // An unfinished copy is dropped with its QSaveFile.
        if (!WriteUncommitted(*written.back(), data))
            throw Exception(WriteFailure(*written.back()));
    }
    for (const std::unique_ptr<QSaveFile> &file : written)
        if (!file->commit())
            throw Exception(WriteFailure(*file));
}
