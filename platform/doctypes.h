#pragma once
// Registration of the program's two document types with the desktop (XDG):
// ".kqt" as "KQ.RichText" and ".rdf" as "KQ.RunningDescript". Register writes a
// shared-mime-info package per type, icons and a .desktop file into the user's
// data folder; Unregister removes only those files, so a type that another
// program registered for the same extension stays as it is. Where two types
// share an extension (".rdf" is also RDF/XML), the files' magic bytes decide.
#include <QString>
#include <QStringList>

namespace DocTypes {

struct Result {
    bool ok = true;
    QStringList errors;
};

// dataFolder: the XDG data folder ($XDG_DATA_HOME or ~/.local/share).
QString DefaultDataFolder();

Result RegisterFileTypes(const QString &programPath, const QString &dataFolder = DefaultDataFolder());
Result UnregisterFileTypes(const QString &dataFolder = DefaultDataFolder());

} // namespace DocTypes
