#pragma once
// Folders the program keeps its files in.
#include <QString>

namespace Paths {
// The per-user application-data folder plus "Qor2006/", with a trailing "/";
// not created here.
QString AppDataFolder();

// The program's private temporary folder (mode 0700, made on first use for this
// process and removed when it ends), with a trailing "/". Every temporary file
// of the program lives here. Throws Exception when the folder cannot be made.
QString PrivateTempFolder();
}
