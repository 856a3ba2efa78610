/*
 * Keeps the settings key's date-times as floating-point day numbers and tells whether the key
 * holds anything.
 */
#include "maintenance/configkey.h"

#include "foundation/datetimefmt.h"

#include <cmath>

bool ConfigKeyExists()
{
    return !RegistryKey(ConfigKeyName).ValueNames().isEmpty();
}

std::optional<QDateTime> ReadDateTimeValue(const RegistryKey &key, const QString &name)
{
    // With NaN as the default, a missing value and a stored NaN both give no result.
    const double stored = key.ReadFloat(name, std::nan(""));
    if (std::isnan(stored))
        return std::nullopt;
    const QDateTime value = DateTimeToQDateTime(stored);
    if (!value.isValid())
        return std::nullopt;
    return value;
}

void WriteDateTimeValue(RegistryKey &key, const QString &name, const QDateTime &value)
{
    key.WriteFloat(name, DateTimeFromQDateTime(value));
}

void WriteTimeValue(RegistryKey &key, const QString &name, const QTime &value)
{
    // The date is the epoch of the day numbers, so only the fraction carries the time.
    WriteDateTimeValue(key, name, QDateTime(QDate(1899, 12, 30), value));
}
