#pragma once
// The "\Config" settings key that the sign dialogs write and the maintenance
// jobs read, with its date-time values (stored as day numbers with the time
// of day as fraction).
#include "platform/settings.h"

#include <QDateTime>
#include <QTime>
#include <optional>

inline const QString ConfigKeyName = QStringLiteral("\\Config");

// The key holds values (it "opens").
bool ConfigKeyExists();

// A stored date-time; none when missing or not one.
std::optional<QDateTime> ReadDateTimeValue(const RegistryKey &key, const QString &name);
void WriteDateTimeValue(RegistryKey &key, const QString &name, const QDateTime &value);
// A time of day, stored on the day the day numbers count from.
void WriteTimeValue(RegistryKey &key, const QString &name, const QTime &value);
