#pragma once
// Windows-1252 (ANSI): the code page of text that travels to the sign or into
// the program's own files.
#include <QByteArray>
#include <QString>

// Whether every character of text has a Windows-1252 byte.
bool IsAnsiText(const QString &text);
// The Windows-1252 bytes of text; throws EConvertError naming the first
// character that has none, rather than silently replacing it.
QByteArray ToAnsi(const QString &text);
// Characters without a byte become '?': for texts shown or logged, never stored.
QByteArray ToAnsiLossy(const QString &text);
// Every byte decodes; the five bytes Windows-1252 leaves undefined map to the
// C1 control of the same value, as Windows does.
QString FromAnsi(const QByteArray &bytes);
QString FromAnsi(const char *data, qsizetype size);
