#pragma once
// The program's ANSI code page: the code page of text that travels to the sign
// or into the program's own files. It follows the program's locale setting, as
// the system code page did on the signs' original platform: Windows-1252, or
// GBK (code page 936) for Simplified Chinese. Every conversion of such text
// goes through these routines.
#include <QByteArray>
#include <QString>
#include <cstdint>

constexpr int CodePageWindows1252 = 1252;
constexpr int CodePageGbk = 936;

// The code page a locale id gives: 2052 (Simplified Chinese) gives GBK, every
// other locale Windows-1252.
int CodePageOfLocale(int32_t locale);
// The code page in use; Windows-1252 until set. Any thread may read it.
int AnsiCodePage();
// Sets the code page in use: CodePageGbk, else Windows-1252.
void SetAnsiCodePage(int codePage);

// Whether every character of text has bytes in the code page.
bool IsAnsiText(const QString &text);
// Empty when every character of text has bytes in the code page, else a
// message naming the first character that has none.
QString AnsiTextProblem(const QString &text);
// The one check of text where it is typed or inserted: throws EConvertError
// with AnsiTextProblem's message.
void CheckAnsiText(const QString &text);

// The bytes of text in the code page; throws EConvertError naming the first
// character that has none, rather than silently replacing it.
QByteArray ToAnsi(const QString &text);
// The same, cut to at most maxBytes without splitting a character.
QByteArray ToAnsi(const QString &text, qsizetype maxBytes);
// Characters without bytes become '?': for texts shown or logged, never stored.
QByteArray ToAnsiLossy(const QString &text);
// Every byte decodes. Windows-1252: the five bytes it leaves undefined map to
// the C1 control of the same value, as Windows does. GBK: a byte that starts no
// character becomes U+F700 + the byte, which ToAnsi turns back into that byte,
// so that a damaged name read and written again keeps its bytes.
QString FromAnsi(const QByteArray &bytes);
QString FromAnsi(const char *data, qsizetype size);
// Windows-1252 whatever the code page in use: for byte values that name fixed
// glyph positions (the sign fonts), not text.
QString FromWindows1252(const char *data, qsizetype size);
