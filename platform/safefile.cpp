#include "platform/safefile.h"

#include "platform/exceptions.h"

#include <QDir>
#include <QSaveFile>

bool TryWriteWholeFile(const QString &fileName, const QByteArray &data, QString *errorText)
{
    QSaveFile file(fileName);
    // Unbuffered: a short write (a full disk) shows in write()'s result,
    // where a buffered save can drop the tail and still commit.
    const bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
                    file.write(data) == data.size() && file.commit();
    if (!ok) {
        if (errorText)
            *errorText = QStringLiteral("Can not write %1: %2").arg(QDir::toNativeSeparators(fileName),
                                                                     file.errorString());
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
