#pragma once
// The one way the program writes a whole file: into a temporary file beside
// it, renamed over the old one only when every byte is on disk. A failure
// leaves the old file as it was.
#include <QByteArray>
#include <QString>

// Throws Exception with the file name and the reason.
void WriteWholeFile(const QString &fileName, const QByteArray &data);
// The same, reporting by its result; errorText (optional) gets the reason.
bool TryWriteWholeFile(const QString &fileName, const QByteArray &data, QString *errorText = nullptr);
