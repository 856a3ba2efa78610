#pragma once
// The per-user settings store that stands in for the registry key
// HKEY_CURRENT_USER\Software\Darvik\Qor2006 Lumacor: an INI file in the user's
// config folder. A subkey such as "\Main" becomes the group "Main". Every value
// is read alone: a missing or unreadable value gives the caller's default.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

class QSettings;

class RegistryKey {
public:
    // subkey: "" for the root key, or "\Main", "\Config", "\Image\Sub" ...
    explicit RegistryKey(const QString &subkey = QString());
    ~RegistryKey();
    RegistryKey(const RegistryKey &) = delete;
    RegistryKey &operator=(const RegistryKey &) = delete;

    bool ValueExists(const QString &name) const;
    // The names of the values of this key (not of its subkeys).
    QStringList ValueNames() const;
    // Integers are read as plain decimal numbers, as WriteInteger writes
    // them: "044" is 44. ReadDecimal gives none for a missing value and for
    // one that is no such number ("0x2C", "abc", "", beyond 32 bits).
    std::optional<int> ReadDecimal(const QString &name) const;
    int ReadInteger(const QString &name, int defaultValue) const;
    QString ReadString(const QString &name, const QString &defaultValue = QString()) const;
    bool ReadBool(const QString &name, bool defaultValue) const;
    double ReadFloat(const QString &name, double defaultValue) const;
    QByteArray ReadBinary(const QString &name, const QByteArray &defaultValue = QByteArray()) const;

    void WriteInteger(const QString &name, int value);
    void WriteString(const QString &name, const QString &value);
    void WriteBool(const QString &name, bool value);
    void WriteFloat(const QString &name, double value);
    void WriteBinary(const QString &name, const QByteArray &value);
    void DeleteValue(const QString &name);
    void Flush();

    // The INI file that holds the settings (for tests and diagnostics).
    static QString FileName();

private:
    QVariant read(const QString &name) const;
    void write(const QString &name, const QVariant &value);
    std::unique_ptr<QSettings> FSettings;
    QString FGroup;
};
