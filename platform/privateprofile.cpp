/*
 * Reads and writes key=value entries in INI-style files decoded with the program's ANSI code page,
 * and holds the process-wide config.ini path. lookup reads the whole file on every call: it trims
 * lines, skips ';' lines, lets a '[name]' line choose the section, and returns the first line in
 * that section that sets the key. Section and key names match without regard to case. WriteString
 * reads the file the same way, replaces or inserts one entry and writes the whole file back in its
 * line-break style.
 */
#include "platform/privateprofile.h"

#include "platform/codepage.h"
#include "platform/safefile.h"

#include <QStringList>

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <optional>

namespace {
// pathLock guards overridePath, because any thread may read it through ConfigIniPath.
QMutex pathLock;
QString overridePath;

// Larger files are not a config.ini: they are refused rather than read whole.
constexpr qint64 MaxIniSize = 1 << 20;

// The name of a "[name]" line; nullopt for any other line.
std::optional<QStringView> sectionName(QStringView line)
{
    if (!line.startsWith('['))
        return std::nullopt;
    const qsizetype close = line.indexOf(']');
    // Without a closing ']' the rest of the line is the name: "[Main" gives "Main", and "[ Main
    // ]x" also gives "Main".
    return line.mid(1, close < 0 ? -1 : close - 1).trimmed();
}

// Whether a trimmed line sets that key.
bool setsKey(QStringView line, const QString &key)
{
    const qsizetype eq = line.indexOf('=');
    // A ';' line never sets a key, even if it contains '='. The text before the first '=' is
    // trimmed, so "Port = 3" sets "Port".
    return eq >= 0 && !line.startsWith(';') && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0;
}

std::optional<QString> lookup(const QString &fileName, const QString &section, const QString &key)
{
    QFile f(fileName);
    // A missing file has size 0 and fails to open, so it gives nullopt, the same as an absent key.
    if (f.size() > MaxIniSize || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = FromAnsi(f.readAll());
    bool inSection = false;
    for (QStringView line : QStringView(text).split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (const std::optional<QStringView> name = sectionName(line)) {
            inSection = name->compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (inSection && setsKey(line, key))
            return line.mid(line.indexOf('=') + 1).trimmed().toString();
    }
    return std::nullopt;
}
}

namespace PrivateProfile {

QString ConfigIniPath()
{
    QMutexLocker lock(&pathLock);
    // An empty override counts as none, so SetConfigIniPath with an empty string brings back the
    // path beside the executable.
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
    // A maxLength of 0 or less means no limit. The length counts UTF-16 units.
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
    // A hex value must convert whole: "0x1Z" gives the default, while a decimal value keeps its
    // leading number.
    if (s.startsWith("0x", Qt::CaseInsensitive)) {
        const int n = int(s.mid(2).toUInt(&ok, 16));
        return ok ? n : defaultValue;
    }
    // Like GetPrivateProfileInt: the leading number, whatever follows it.
    qsizetype end = 0;
    // Example: "42ms" reads 42 and "-7 x" reads -7. "abc" or a lone "-" gives an empty or
    // sign-only prefix, toInt fails and the default is returned.
    if (end < s.size() && (s[end] == '-' || s[end] == '+'))
        ++end;
    while (end < s.size() && s[end].isDigit())
        ++end;
    const int n = s.left(end).toInt(&ok);
    return ok ? n : defaultValue;
}

bool WriteString(const QString &fileName, const QString &section, const QString &key, const QString &value)
{
    // A line break in the value or an '=' in the key would break the one-entry-per-line format,
    // and a blank key could never be found again, so these are refused.
    if (value.contains('\n') || value.contains('\r') || key.contains('=') || key.trimmed().isEmpty())
        return false;
    QString text;
    {
        QFile f(fileName);
        // A missing file starts as empty text and is created by the write.
        if (f.exists()) {
            if (f.size() > MaxIniSize || !f.open(QIODevice::ReadOnly))
                return false;
            text = FromAnsi(f.readAll());
        }
    }
    // A file that already has CRLF, or a new file, gets CRLF. A file with only LF keeps LF.
    const QString eol = text.contains(QLatin1String("\r\n")) || text.isEmpty() ? QStringLiteral("\r\n")
                                                                               : QStringLiteral("\n");
    QStringList lines = text.split('\n');
    // Splitting empty text gives one empty string, so last() always has an element, and a new file
    // starts with no lines.
    if (lines.last().isEmpty())
        lines.removeLast(); // the closing line break
    // CRs are stripped, so matching works and rejoining with eol does not double them.
    for (QString &line : lines)
        if (line.endsWith('\r'))
            line.chop(1);

    const QString entry = key + '=' + value;
    qsizetype sectionAt = -1;   // the section's header line
    qsizetype lastInSection = -1; // its last line that is not blank
    bool written = false;
    // Only the first section with the name is used. The loop stops at the next header after it, so
    // a later section with the same name is never changed.
    for (qsizetype i = 0; i < lines.size() && !written; ++i) {
        const QStringView line = QStringView(lines[i]).trimmed();
        if (const std::optional<QStringView> name = sectionName(line)) {
            if (sectionAt >= 0)
                break; // the section ended without the key
            if (name->compare(section, Qt::CaseInsensitive) == 0)
                sectionAt = lastInSection = i;
            continue;
        }
        if (sectionAt < 0)
            continue;
        if (setsKey(line, key)) {
            lines[i] = entry;
            written = true;
        } else if (!line.isEmpty()) {
            // Blank lines are skipped here, so a new entry goes after the last real line and
            // trailing blank lines stay before the next section.
            lastInSection = i;
        }
    }
    if (!written) {
        if (sectionAt >= 0) {
            lines.insert(lastInSection + 1, entry);
        } else {
            // A missing section is added at the end, with the entry under it.
            lines << '[' + section + ']' << entry;
        }
    }
    // The written file always ends with a line break.
    const QString result = lines.join(eol) + eol;
    // Only characters the reader gives back unchanged are written.
    if (!AnsiTextProblem(result).isEmpty())
        return false;
    return TryWriteWholeFile(fileName, ToAnsi(result));
}

} // namespace PrivateProfile
