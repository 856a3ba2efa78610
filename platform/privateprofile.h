#pragma once
// Reader of the installation file "config.ini" beside the executable, the way
// the Windows private-profile functions read it: section and key names compare
// without regard to case, a value is the whole trimmed rest of its line, and
// the text is in the ANSI code page (platform/codepage).
#include <QString>

namespace PrivateProfile {

// "config.ini" in the folder of the executable, unless a test set another file.
QString ConfigIniPath();
void SetConfigIniPath(const QString &path); // empty restores the default

// The value of [section] key, or defaultValue when the file, section or key is
// missing; at most maxLength characters are kept (0 keeps all).
QString ReadString(const QString &fileName, const QString &section, const QString &key,
                   const QString &defaultValue, int maxLength = 0);

// The value as an integer: leading decimal digits (with a sign) or a "0x" hex
// number; defaultValue when the key is missing or holds no number.
int ReadInteger(const QString &fileName, const QString &section, const QString &key, int defaultValue);

// Sets [section] key = value the way WritePrivateProfileString does: the key's
// line is replaced where it stands, a new key goes at the end of its section,
// a new section at the end of the file, which is made when missing. The file
// is rewritten whole through the safe writer; false when it cannot be, or when
// the value holds a line break (it would become a second line).
bool WriteString(const QString &fileName, const QString &section, const QString &key, const QString &value);

} // namespace PrivateProfile
