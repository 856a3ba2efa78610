#pragma once
// The one way the program writes a whole file: into a temporary file beside
// it, renamed over the old one only when every byte is on disk. A failure
// leaves the old file as it was.
#include <QByteArray>
#include <QString>

#include <functional>
class QIODevice;
#include <utility>
#include <vector>

// Throws Exception with the file name and the reason.
void WriteWholeFile(const QString &fileName, const QByteArray &data);
// The same, the bytes written by write into the file as they come (a file
// larger than the memory it may take); an exception from write leaves the old
// file, and when the file refused a write its message names the file.
void WriteWholeFile(const QString &fileName, const std::function<void(QIODevice &file)> &write);
// The same, reporting by its result; errorText (optional) gets the reason.
bool TryWriteWholeFile(const QString &fileName, const QByteArray &data, QString *errorText = nullptr);
// Writes every byte, going on after a short write; false when the device
// fails (its errorString() says why).
bool WriteAll(QIODevice &device, const char *data, qint64 size);
// Several whole files (name, bytes) as one: every file is written beside its
// name first, and the names are replaced only once all of them were written,
// so a failure (a full disk) leaves every old file as it was. Throws
// Exception naming the file that failed.
void WriteWholeFiles(const std::vector<std::pair<QString, QByteArray>> &files);
