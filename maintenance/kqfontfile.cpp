/*
 * Loads sign font files and converts the two font list formats to and from text. LoadFromBytes
 * walks the chunk stream after the signature: it keeps the font name from a tEXt chunk, six
 * little-endian header words from FHDR and the joined FDAT bytes, and succeeds only on reaching
 * FEND. LoadFromFile first reads the whole file under a size cap and sends read failures to one
 * reporter shared by every font object. The list helpers map a font name and file name to a
 * fontlist.txt line and back to a path, and turn line lists into ANSI bytes with CR LF endings and
 * back.
 */
#include "maintenance/kqfontfile.h"
#include "platform/safefile.h"

#include "foundation/common.h"
#include "foundation/kqstream.h"
#include "foundation/resstrings.h"
#include "foundation/utilit.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"

#include <QDebug>
#include <QDir>
#include <cstring>

namespace {

const char Signature[8] = {char(0x89), 'K', 'Q', 'F', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr qsizetype MaxFontListSize = 1024 * 1024;

// A function-local static, so the reporter exists before the first SetErrorReporter or Report
// call, and one reporter serves every TKQFontFile.
TKQFontFile::TErrorReporter &Reporter()
{
    static TKQFontFile::TErrorReporter reporter;
    return reporter;
}

void Report(const QString &caption, const QString &text)
{
    // An empty std::function tests false, so clearing the reporter falls back to qWarning.
    if (Reporter())
        Reporter()(caption, text);
    else
        qWarning().noquote() << caption << ":" << text;
}

void ReadTextChunk(TBoundedReader &data, QString &fontName)
{
    const QByteArray &bytes = data.Data();
    // The chunk data is a keyword, a NUL, then the value up to the chunk's end, so "FontName\0ABC"
    // sets the name to ABC. A chunk with another keyword is ignored.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul < 0)
        return;  // no keyword: nothing we use
    if (bytes.left(nul) != "FontName")
        return;
    fontName = FromAnsi(bytes.mid(nul + 1));
}

QStringList SplitLines(const QByteArray &bytes)
{
    QStringList lines;
    qsizetype start = 0;
    // Splits at LF and drops one CR before it. A last line without LF is kept, but a final LF adds
    // no empty line: "a\r\nb\n" gives "a" and "b". Empty lines in the middle stay.
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        qsizetype stop = end;
        if (stop > start && bytes[stop - 1] == '\r')
            --stop;
        lines.append(FromAnsi(bytes.mid(start, stop - start)));
        start = end + 1;
    }
    return lines;
}

}  // namespace

// LoadFromBytes zeroes these header words, while the default name survives a file without a
// FontName text chunk.
TKQFontFile::TKQFontFile()
    : FontName(QStringLiteral("Untitled")), Header{769, 0, 32, 0, 1, 8}
{
}

void TKQFontFile::SetErrorReporter(TErrorReporter reporter)
{
    Reporter() = std::move(reporter);
}

bool TKQFontFile::LoadFromBytes(const QByteArray &bytes)
{
    // FontName is not reset here, so a file without a name chunk keeps the previous or default
    // name. Header and glyph data start empty.
    Header.fill(0);
    // A reload starts from empty glyph data rather than appending to the last.
    GlyphData.clear();
    ErrorMessage.clear();

    TBoundedReader in(bytes);
    try {
        if (in.Remaining() < qsizetype(sizeof Signature)
            || std::memcmp(in.ReadBytes(sizeof Signature).constData(), Signature, sizeof Signature) != 0) {
            ErrorMessage = QStringLiteral("Not a sign font file.");
            return false;
        }
        // A chunk needs at least its length and type; fewer bytes left is the end.
        while (in.Remaining() >= 8) {
            const uint32_t length = in.ReadU32();
            const QByteArray type = in.ReadBytes(4);
            // The comparison is done in 64 bits, so a length near 4 GiB cannot wrap. A chunk
            // longer than what remains ends the loop, and the load fails with the end-mark
            // message.
            if (length > uint64_t(in.Remaining()))
                break;  // the file ends inside this chunk
            TBoundedReader data = in.Sub(qsizetype(length));
            if (type == "tEXt") {
                ReadTextChunk(data, FontName);
            } else if (type == "FHDR") {
                // A short FHDR leaves the missing words zero, and bytes past 24 are ignored. Each
                // word is little-endian: the bytes 01 03 00 00 give 769.
                uint8_t raw[24] = {};
                const qsizetype n = std::min<qsizetype>(length, sizeof raw);
                data.Read(raw, n);
                for (int i = 0; i < 6; ++i)
                    Header[i] = uint32_t(raw[4 * i]) | uint32_t(raw[4 * i + 1]) << 8
                                | uint32_t(raw[4 * i + 2]) << 16 | uint32_t(raw[4 * i + 3]) << 24;
            } else if (type == "FDAT") {
                // Several FDAT chunks are joined in file order.
                GlyphData.append(data.Data());
            }
            // The check value; the last chunk of a file may lack it.
            in.Skip(std::min<qsizetype>(4, in.Remaining()));
            // FEND is tested after its check value is skipped, so anything after it is never read.
            if (type == "FEND")
                return true;
        }
    } catch (const EStreamError &e) {
        ErrorMessage = e.Message();
        return false;
    }
    ErrorMessage = QStringLiteral("The sign font file ends before its end mark.");
    return false;
}

bool TKQFontFile::LoadFromFile(const QString &path)
{
    QByteArray bytes;
    try {
        // Only a failed read is reported. Format failures from LoadFromBytes are left in
        // ErrorMessage alone.
        bytes = TBoundedReader::ReadFile(path, MaxFontFileSize);
    } catch (const EStreamError &e) {
        Header.fill(0);
        ErrorMessage = e.Message();
        Report(LoadResString(SError), ErrorMessage);
        return false;
    }
    return LoadFromBytes(bytes);
}

// ---- "fontlist.txt" ----------------------------------------------------------

QString FontListFileName()
{
    return GetAppDataFolder() + QStringLiteral("fontlist.txt");
}

QString MakeFontListLine(const QString &fontName, const QString &fileName)
{
    // Takes the part after the last slash or backslash. With neither, -1 + 1 keeps the whole name.
    // For font ABC and file C:\fonts\abc.KQF the line is just ABC.
    const QString bareName = fileName.mid(std::max(fileName.lastIndexOf('/'), fileName.lastIndexOf('\\')) + 1);
    if (bareName.compare(fontName + QStringLiteral(".kqf"), Qt::CaseInsensitive) == 0)
        return fontName;
    return QStringLiteral("%1 = %2").arg(fontName, fileName);
}

TFontListEntry ResolveFontListLine(const QString &line, const QString &folder)
{
    TFontListEntry entry;
    QString file;
    SplitKeyValue(line, entry.Name, file);
    if (file.isEmpty()) {
        // "abc.kqf" gives the name abc and the file abc.kqf, while "abc" gives the file abc.kqf.
        const qsizetype dot = entry.Name.lastIndexOf('.');
        if (dot >= 0) {
            file = entry.Name;
            entry.Name = entry.Name.left(dot);
        } else {
            file = entry.Name + QStringLiteral(".kqf");
        }
    }
    const bool fullPath = file.startsWith('\\') || file.startsWith('/') || file.contains(':');
    if (fullPath) {
        entry.Path = file;
    } else {
        QString base = folder;
        // With an empty folder, the file name is used alone.
        if (!base.isEmpty() && !base.endsWith('/'))
            base += '/';
        entry.Path = base + file;
    }
    return entry;
}

bool FontListEntryLoads(const TFontListEntry &entry)
{
    // A damaged file keeps the name read before the damage; it must not be
    // sent to a sign as if it were whole.
    TKQFontFile font;
    // The case-insensitive name check also rejects a line whose file carries a different font
    // name.
    return font.LoadFromFile(entry.Path) && font.FontName.compare(entry.Name, Qt::CaseInsensitive) == 0;
}

QStringList ReadFontList(const QString &path)
{
    return SplitLines(TBoundedReader::ReadFile(path, MaxFontListSize));
}

QByteArray MakeFontList(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += ToAnsi(line) + "\r\n";
    return bytes;
}

void WriteFontList(const QString &path, const QStringList &lines)
{
    WriteWholeFile(path, MakeFontList(lines));
}

// ---- "fonts.lst" -------------------------------------------------------------

QByteArray MakeFontsLst(const QStringList &names)
{
    QByteArray bytes;
    for (const QString &name : names)
        bytes += ToAnsi(name) + "\r\n";
    return bytes;
}

QStringList ParseFontsLst(const QByteArray &bytes)
{
    QStringList names = SplitLines(bytes);
    // QString() compares equal to any empty line, so all empty lines go. Lines of spaces stay.
    names.removeAll(QString());
    return names;
}
