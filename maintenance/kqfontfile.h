#pragma once
// Sign font files (".kqf") and the two font lists: "fontlist.txt", the
// per-user list of chosen fonts, and "fonts.lst", the sign's list of the
// fonts it has. The program never draws with these fonts; it carries the
// files to the sign and reads only their font name.
//
// ".kqf", little-endian: the 8-byte signature 89 'K' 'Q' 'F' 0D 0A 1A 0A, then
// chunks until "FEND". Chunk: u32 data length L, four type letters, L data
// bytes, a 4-byte check value (read past, not verified: its algorithm belongs
// to the font tools, and fonts in use carry whatever they carry).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>

// Longest font name a sign accepts.
constexpr int MaxFontNameLength = 8;
// Largest font file we read; real sign fonts are a few kilobytes.
constexpr qsizetype MaxFontFileSize = 16 * 1024 * 1024;

class TKQFontFile {
public:
    TKQFontFile();

    QString FontName;
    std::array<uint32_t, 6> Header;
    QByteArray GlyphData;

    // True when "FEND" was reached. A wrong signature or a file that ends
    // early gives false without a message; a file that cannot be read gives
    // false and reports the failure (caption "Error") through the error
    // reporter. The font name read before a failure is kept.
    bool LoadFromFile(const QString &path);
    // The same for bytes already in memory; never reports.
    bool LoadFromBytes(const QByteArray &bytes);

    // The last failure's message (empty after a successful load).
    QString ErrorMessage;

    // Shows a load failure to the user (the windows side installs a message
    // box); empty restores the default, which logs it.
    using TErrorReporter = std::function<void(const QString &caption, const QString &text)>;
    static void SetErrorReporter(TErrorReporter reporter);
};

// ---- "fontlist.txt" ----------------------------------------------------------

// "fontlist.txt" in the per-user data folder.
QString FontListFileName();

// The line of a chosen font: the font name alone when the file's name is the
// font name + ".kqf" (ignoring case), else "<font name> = <file name>".
QString MakeFontListLine(const QString &fontName, const QString &fileName);

// A "fontlist.txt" line resolved into a font name and a file path.
struct TFontListEntry {
    QString Name;
    QString Path;
};
// Splits at the first "=" (both sides trimmed). Without a file: a name with a
// "." is the file and its part before the last "." the name; else the file is
// the name + ".kqf". A file beginning with "\" or "/" or holding ":" is a full
// path; any other lies in folder.
TFontListEntry ResolveFontListLine(const QString &line, const QString &folder);
// The line counts only when its file loads whole and carries the line's font
// name (ignoring case). A file that cannot be read is reported as LoadFromFile
// does; the line is then skipped.
bool FontListEntryLoads(const TFontListEntry &entry);

// The lines of a "fontlist.txt" (ANSI, lines ended by CR LF or LF). Throws
// EStreamError with a clear message when the file cannot be read.
QStringList ReadFontList(const QString &path);
// The bytes of a "fontlist.txt" of lines (ANSI, each ended by CR LF).
QByteArray MakeFontList(const QStringList &lines);
// Writes the lines (ANSI, each ended by CR LF) through a save file: a failure
// throws Exception and leaves the old file as it was.
void WriteFontList(const QString &path, const QStringList &lines);

// ---- "fonts.lst" -------------------------------------------------------------

// Sign file attribute of "fonts.lst".
constexpr uint8_t FontsLstAttribute = 32;
// The names, one per line, each ended by CR LF (ANSI; throws EConvertError for
// a character without an ANSI byte).
QByteArray MakeFontsLst(const QStringList &names);
// The names of a "fonts.lst" (lines ended by CR LF or LF; empty lines dropped).
QStringList ParseFontsLst(const QByteArray &bytes);
