#include "platform/privateprofile.h"

#include "platform/codepage.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <optional>

namespace {
QMutex pathLock;
QString overridePath;

// Larger files are not a config.ini: they are refused rather than read whole.
constexpr qint64 MaxIniSize = 1 << 20;

std::optional<QString> lookup(const QString &fileName, const QString &section, const QString &key)
{
    QFile f(fileName);
    if (f.size() > MaxIniSize || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = FromAnsi(f.readAll());
    bool inSection = false;
    for (QStringView line : QStringView(text).split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            const QStringView name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        if (line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1).trimmed().toString();
    }
    return std::nullopt;
}
}

namespace PrivateProfile {

QString ConfigIniPath()
{
    QMutexLocker lock(&pathLock);
    if (!overridePath.isEmpty())
        return overridePath;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/config.ini");
}

void SetConfigIniPath(const QString &path)
{
    QMutexLocker lock(&pathLock);
    overridePath = path;
}

QString ReadString(const QString &fileName, const QString &section, const QString &key,
                   const QString &defaultValue, int maxLength)
{
    QString value = lookup(fileName, section, key).value_or(defaultValue);
    if (maxLength > 0 && value.size() > maxLength)
        value.truncate(maxLength);
    return value;
}

int ReadInteger(const QString &fileName, const QString &section, const QString &key, int defaultValue)
{
    const std::optional<QString> value = lookup(fileName, section, key);
    if (!value)
        return defaultValue;
    const QString s = *value;
    bool ok = false;
    if (s.startsWith("0x", Qt::CaseInsensitive)) {
        const int n = int(s.mid(2).toUInt(&ok, 16));
        return ok ? n : defaultValue;
    }
    // Like GetPrivateProfileInt: the leading number, whatever follows it.
    qsizetype end = 0;
    if (end < s.size() && (s[end] == '-' || s[end] == '+'))
        ++end;
    while (end < s.size() && s[end].isDigit())
        ++end;
    const int n = s.left(end).toInt(&ok);
    return ok ? n : defaultValue;
}

} // namespace PrivateProfile
