/*
 * Keeps each value in the user-scoped INI file under a key built from the subkey's group and the
 * value's name, so group "Image/Sub" and name "Width" give "Image/Sub/Width". Readers go through
 * read and fall back to the caller's default when a value is missing or does not parse; the
 * writers store integers, 0/1 booleans and hex text that those readers parse back.
 */
#include "platform/settings.h"

#include <QSettings>

namespace {
// Turns a subkey into a QSettings group: backslashes become slashes and outer slashes go, so
// "\Image\Sub\" gives "Image/Sub" and "" or "\" gives the empty root group.
QString groupOf(const QString &subkey)
{
    QString g = subkey;
    g.replace('\\', '/');
    while (g.startsWith('/'))
        g.remove(0, 1);
    while (g.endsWith('/'))
        g.chop(1);
    return g;
}
}

RegistryKey::RegistryKey(const QString &subkey)
    : FSettings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QStringLiteral("Darvik"), QStringLiteral("Qor2006 Lumacor"))),
      FGroup(groupOf(subkey))
{
}

RegistryKey::~RegistryKey() = default;

// A throw-away QSettings with the same format, scope and names as the constructor's reports the
// path; the two must stay in step.
QString RegistryKey::FileName()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Darvik"),
                     QStringLiteral("Qor2006 Lumacor"))
        .fileName();
}

QVariant RegistryKey::read(const QString &name) const
{
    // Values at the root are kept in QSettings' "General" section, which is
    // what an empty group means.
    const QString key = FGroup.isEmpty() ? name : FGroup + '/' + name;
    return FSettings->value(key);
}

void RegistryKey::write(const QString &name, const QVariant &value)
{
    const QString key = FGroup.isEmpty() ? name : FGroup + '/' + name;
    FSettings->setValue(key, value);
}

bool RegistryKey::ValueExists(const QString &name) const
{
    return read(name).isValid();
}

QStringList RegistryKey::ValueNames() const
{
    if (FGroup.isEmpty())
        return FSettings->childKeys();
    // The group is entered and left again on the shared QSettings so later reads, which build full
    // keys themselves, are not nested inside it.
    FSettings->beginGroup(FGroup);
    const QStringList names = FSettings->childKeys();
    FSettings->endGroup();
    return names;
}

std::optional<int> RegistryKey::ReadDecimal(const QString &name) const
{
    bool ok = false;
    // Outer spaces are ignored, so " 044 " gives 44, while base 10 rejects "0x2C".
    const int n = read(name).toString().trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(n) : std::nullopt;
}

int RegistryKey::ReadInteger(const QString &name, int defaultValue) const
{
    return ReadDecimal(name).value_or(defaultValue);
}

QString RegistryKey::ReadString(const QString &name, const QString &defaultValue) const
{
    const QVariant v = read(name);
    return v.isValid() ? v.toString() : defaultValue;
}

bool RegistryKey::ReadBool(const QString &name, bool defaultValue) const
{
    const QVariant v = read(name);
    if (!v.isValid())
        return defaultValue;
    const QString s = v.toString().trimmed().toLower();
    if (s == "true")
        return true;
    if (s == "false")
        return false;
    bool ok = false;
    // Besides "true" or "false" in any case, an integer is accepted: "0" is false and any other
    // number true, matching WriteBool's 1 and 0; "yes" gives the default.
    const int n = s.toInt(&ok);
    return ok ? n != 0 : defaultValue;
}

double RegistryKey::ReadFloat(const QString &name, double defaultValue) const
{
    bool ok = false;
    const double d = read(name).toString().trimmed().toDouble(&ok);
    return ok ? d : defaultValue;
}

QByteArray RegistryKey::ReadBinary(const QString &name, const QByteArray &defaultValue) const
{
    const QVariant v = read(name);
    if (!v.isValid())
        return defaultValue;
    const QByteArray text = v.toString().toLatin1();
    // Binary values are stored as hex so the INI file stays readable text.
    const QByteArray bytes = QByteArray::fromHex(text);
    // fromHex skips non-hex characters, so any such character or an odd length leaves fewer bytes
    // than half the text and the default is returned; an empty value gives empty bytes.
    if (bytes.size() * 2 != text.size())
        return defaultValue;
    return bytes;
}

void RegistryKey::WriteInteger(const QString &name, int value) { write(name, value); }
void RegistryKey::WriteString(const QString &name, const QString &value) { write(name, value); }
void RegistryKey::WriteBool(const QString &name, bool value) { write(name, value ? 1 : 0); }
void RegistryKey::WriteFloat(const QString &name, double value) { write(name, value); }
void RegistryKey::WriteBinary(const QString &name, const QByteArray &value)
{
    write(name, QString::fromLatin1(value.toHex()));
}

void RegistryKey::DeleteValue(const QString &name)
{
    FSettings->remove(FGroup.isEmpty() ? name : FGroup + '/' + name);
}

void RegistryKey::Flush()
{
    // Writes pending changes to the file now rather than when QSettings chooses.
    FSettings->sync();
}
