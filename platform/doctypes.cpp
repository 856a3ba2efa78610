/*
 * Writes and removes the desktop registration of the program's document types under an XDG data
 * folder. For each row of Types, RegisterFileTypes writes a shared-mime-info package and a
 * 48-pixel PNG icon. It then writes one desktop entry that lists every type's MIME type and starts
 * the program with the opened file. UnregisterFileTypes deletes exactly those paths. Both record
 * failures in a Result and carry on instead of stopping at the first one, and the cache updaters
 * run after a registration with no errors or after any unregistration.
 */
#include "platform/doctypes.h"

#include "platform/safefile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

namespace DocTypes {
namespace {

// One document type. The package path, icon path, icon name, package contents and desktop entry's
// MimeType list are all built from these fields.
struct DocType {
    const char *className;   // the class name the type is known by
    const char *mimeType;
    const char *extension;   // without the dot
    const char *magic;       // shared-mime-info string escape of the signature
    const char *comment;
    QRgb iconColor;
};

// Register and Unregister both loop over this array, and the desktop entry lists the MIME types in
// this order.
const DocType Types[] = {
    {"KQ.RichText", "application/x-kq-richtext", "kqt", "\\x8bKQT\\r\\n\\x1a\\n", "KQ Rich Text", qRgb(0xC0, 0x20, 0x20)},
    {"KQ.RunningDescript", "application/x-kq-runningdescript", "rdf", "\\x8bRDF\\r\\n\\x1a\\n", "Script",
     qRgb(0x20, 0x70, 0xC0)},
};

const char *const DesktopName = "lumacor.desktop";

// Example: data "/home/u/.local/share" and extension "kqt" give
// /home/u/.local/share/mime/packages/ followed by the fixed prefix and "kqt.xml". One package per
// type lets Unregister remove only its own packages.
QString packageFile(const QString &data, const DocType &t)
{
    return data + "/mime/packages/lumacor-" + t.extension + ".xml";
}

QString iconName(const DocType &t)
{
    // A MIME type becomes a freedesktop icon name by turning its slash into a dash. The package's
    // icon element and the PNG file name must use this same string.
    return QString::fromLatin1(t.mimeType).replace('/', '-');
}

QString iconFile(const QString &data, const DocType &t)
{
    return data + "/icons/hicolor/48x48/mimetypes/" + iconName(t) + ".png";
}

// Parent folders are made first. On failure the message is added to r and r.ok is cleared, but the
// caller keeps going with the next file.
bool writeFile(const QString &path, const QByteArray &bytes, Result &r)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    if (!TryWriteWholeFile(path, bytes, &error)) {
        r.ok = false;
        r.errors << error;
        return false;
    }
    return true;
}

QByteArray mimePackage(const DocType &t)
{
    // The fields go into the XML as they stand, without escaping, so they must hold no quote,
    // ampersand or angle bracket.
    QByteArray x;
    x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    x += "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    x += QByteArray("  <mime-type type=\"") + t.mimeType + "\">\n";
    x += QByteArray("    <comment>") + t.comment + "</comment>\n";
    x += QByteArray("    <icon name=\"") + iconName(t).toLatin1() + "\"/>\n";
    x += QByteArray("    <glob pattern=\"*.") + t.extension + "\"/>\n";
    // The match is a string at offset 0, so a file is recognised by content only when it begins
    // with the signature.
    x += "    <magic priority=\"60\">\n";
    x += QByteArray("      <match type=\"string\" offset=\"0\" value=\"") + t.magic + "\"/>\n";
    x += "    </magic>\n";
    x += "  </mime-type>\n</mime-info>\n";
    return x;
}

QByteArray icon(const DocType &t)
{
    // A page with a folded corner in the type's colour.
    QImage img(48, 48, QImage::Format_ARGB32);
    // A new ARGB32 image holds undefined pixels, so it is cleared to transparent before anything
    // is drawn.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.setBrush(Qt::white);
    // The top edge stops at x 32, and the edge down to (40,10) cuts off the top-right corner as
    // the fold.
    const QPoint page[] = {{8, 2}, {32, 2}, {40, 10}, {40, 45}, {8, 45}};
    p.drawPolygon(page, 5);
    // Three bars in the type's colour stand for lines of text, and the last one is shorter (14
    // pixels instead of 22).
    p.fillRect(13, 14, 22, 4, QColor(t.iconColor));
    p.fillRect(13, 22, 22, 4, QColor(t.iconColor));
    p.fillRect(13, 30, 14, 4, QColor(t.iconColor));
    // The painter is ended before the image is saved, so it no longer draws on the image.
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return png;
}

QByteArray desktopEntry(const QString &programPath)
{
    // Exec quoting as desktop entries require.
    QString quoted = programPath;
    // Backslashes are doubled first, so the backslashes added in front of quotes, backticks and
    // dollars are not doubled again.
    quoted.replace('\\', "\\\\").replace('"', "\\\"").replace('`', "\\`").replace('$', "\\$");
    QByteArray d = "[Desktop Entry]\nType=Application\nName=QOR Sign Software\n";
    // %f passes one file name to the program.
    d += "Exec=\"" + quoted.toUtf8() + "\" %f\n";
    d += "MimeType=";
    // Each type is followed by a semicolon, as the list form of the key needs, for example
    // "MimeType=a;b;".
    for (const DocType &t : Types)
        d += QByteArray(t.mimeType) + ";";
    d += "\nTerminal=false\nNoDisplay=false\nCategories=Graphics;\n";
    return d;
}

// Rebuilds the caches of the folders there are: on a data folder that never
// held a registration there is nothing to update, and the updaters would
// only complain that their folders are missing.
void runUpdaters(const QString &data)
{
    // Each updater runs only when it is found on PATH. QProcess::execute blocks until the updater
    // exits, and its exit code is not looked at, so a failed update never shows up in the Result.
    const QString mime = QStandardPaths::findExecutable("update-mime-database");
    if (!mime.isEmpty() && QFileInfo(data + "/mime/packages").isDir())
        QProcess::execute(mime, {data + "/mime"});
    const QString desktop = QStandardPaths::findExecutable("update-desktop-database");
    if (!desktop.isEmpty() && QFileInfo(data + "/applications").isDir())
        QProcess::execute(desktop, {data + "/applications"});
}

} // namespace

QString DefaultDataFolder()
{
    // Register and Unregister use this folder when the caller names none.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

Result RegisterFileTypes(const QString &programPath, const QString &dataFolder)
{
    Result r;
    // Every file is attempted even after an error, so the Result lists all failures together.
    for (const DocType &t : Types) {
        writeFile(packageFile(dataFolder, t), mimePackage(t), r);
        writeFile(iconFile(dataFolder, t), icon(t), r);
    }
    writeFile(dataFolder + "/applications/" + DesktopName, desktopEntry(programPath), r);
    // After a partial write the caches are not rebuilt, so a half-written registration is not
    // picked up.
    if (r.ok)
        runUpdaters(dataFolder);
    return r;
}

Result UnregisterFileTypes(const QString &dataFolder)
{
    Result r;
    // These are the same paths Register writes, built again from Types. A file that is already
    // gone is not an error.
    QStringList files{dataFolder + "/applications/" + DesktopName};
    for (const DocType &t : Types)
        files << packageFile(dataFolder, t) << iconFile(dataFolder, t);
    for (const QString &f : files) {
        if (QFile::exists(f) && !QFile::remove(f)) {
            r.ok = false;
            r.errors << QStringLiteral("cannot remove %1").arg(f);
        }
    }
    // The updaters run even when a removal failed, so the caches drop whatever was removed.
    runUpdaters(dataFolder);
    return r;
}

} // namespace DocTypes
