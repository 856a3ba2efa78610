#pragma once
// Helpers shared by the tests of every subsystem.
#include <QByteArray>
#include <QString>

namespace testsupport {
// Folder of the checked-in test fixtures (tests/support).
QString dataPath(const QString &name);
// Bytes from a hex text such as "FF C0 01"; blanks are ignored.
QByteArray fromHex(const char *hex);
}
