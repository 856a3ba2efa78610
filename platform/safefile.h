#pragma once
// The one way the program writes a whole file: into a temporary file beside
// it, renamed over the old one only when every byte is on disk. A failure
// leaves the old file as it was.
#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

// Throws Exception with the file name and the reason.
void WriteWholeFile(const QString &fileName, const QByteArray &data);
// The same, reporting by its result; errorText (optional) gets the reason.
bool TryWriteWholeFile(const QString &fileName, const QByteArray &data, QString *errorText = nullptr);
// Several whole files (name, bytes) as one: every file is written beside its
// name first, and the names are replaced only once all of them were written,
// so a failure (a full disk) leaves every old file as it was. Throws
// Exception naming the file that failed.
void WriteWholeFiles(const std::vector<std::pair<QString, QByteArray>> &files);
