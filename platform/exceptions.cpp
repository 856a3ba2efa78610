/*
 * Turns exceptions, and failures about files, into messages for the user.
 */
#include "platform/exceptions.h"

#include <QDir>

QString ExceptionMessage(const std::exception &e)
{
    // For the program's own exceptions the QString message is used as it is.
    if (auto *own = dynamic_cast<const Exception *>(&e))
        return own->Message();
    return QString::fromLocal8Bit(e.what());
}

QString FileMessage(const QString &fileName, const QString &message)
{
    if (fileName.isEmpty())
        return message;
    return QDir::toNativeSeparators(fileName) + QStringLiteral(": ") + message;
}
