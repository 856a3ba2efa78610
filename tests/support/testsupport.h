#pragma once
// Helpers shared by the tests of every subsystem.
#include "platform/codepage.h"

#include <QByteArray>
#include <QString>

namespace testsupport {
// Folder of the checked-in test fixtures (tests/support).
QString dataPath(const QString &name);
// Bytes from a hex text such as "FF C0 01"; blanks are ignored.
QByteArray fromHex(const char *hex);
// The bytes of a file; "<missing>" when it cannot be read.
QByteArray readFile(const QString &path);
// Writes a whole file (replacing it); false when it cannot.
bool writeFile(const QString &path, const QByteArray &bytes);

// Sets the program's ANSI code page for one test and puts Windows-1252 back.
struct CodePageScope {
    explicit CodePageScope(int codePage) { SetAnsiCodePage(codePage); }
    ~CodePageScope() { SetAnsiCodePage(CodePageWindows1252); }
    CodePageScope(const CodePageScope &) = delete;
    CodePageScope &operator=(const CodePageScope &) = delete;
};
}
