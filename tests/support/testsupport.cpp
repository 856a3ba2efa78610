#include "tests/support/testsupport.h"

namespace testsupport {
QString dataPath(const QString &name)
{
    return QStringLiteral(LUMACOR_TEST_DATA) + "/" + name;
}

QByteArray fromHex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}
}
