#include "platform/safefile.h"

#include "platform/exceptions.h"

#include <QDir>
#include <QSaveFile>

bool TryWriteWholeFile(const QString &fileName, const QByteArray &data, QString *errorText)
{
    QSaveFile file(fileName);
    // Unbuffered: a short write (a full disk) shows in write()'s result,
    // where a buffered save can drop the tail and still commit.
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    // A write that stops part-way returns what it wrote and no reason; the
    // next one fails at once with the system's reason ("No space left on
    // device"), which is what the user must see.
    for (qint64 done = 0; ok && done < data.size();) {
        const qint64 n = file.write(data.constData() + done, data.size() - done);
        ok = n > 0;
        done += n;
    }
    ok = ok && file.commit();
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
