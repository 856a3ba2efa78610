#pragma once
// The sign page file ".emb": one page of a text message as the sign reads it.
//
// A page file is a short header and a raw-deflated body. The body holds the
// page picture in the sign's colour encoding with the live fields left blank,
// the page background, and one record per time, sensor and countdown field:
// where the field stands, a compiled format the sign composes the field's
// text from, and a table of pre-drawn glyphs in the field's font, colour and
// outline. The sign keeps the fields current by itself.
//
// Export draws with QPainter and the fonts of the user-interface thread, so it
// runs there only; the send thread reaches it through a synchronised call and
// handles only the finished bytes.
#include "foundation/common.h"
#include "foundation/kqcolor.h"
#include "foundation/kqstream.h"
#include "platform/exceptions.h"
#include "platform/tcolor.h"

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QString>
#include <QHash>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

class TKQEdit;
class TKQObject;

// ---- Page file -------------------------------------------------------------

constexpr uint32_t EmbFileVersion = 0x01330000;
constexpr int EmbHeaderSize = 24;
// 0x8B "EMB" CR LF 0x1A LF.
extern const char EmbSignature[8];

// The header (signature, version, page size, colour type, background flag)
// followed by the body compressed by DeflateRaw.
QByteArray MakePageFile(int32_t pageWidth, int32_t pageHeight, int32_t colorType,
                        bool hasBackgroundPicture, const QByteArray &body);

// Names the send path gives page files: "0000.emb" for page 0 of a text
// window; "00020000.emb" for page 0 of source 2 of a running description.
QString PageFileName(int page);
QString SourcePageFileName(int source, int page);

// Writes a picture as the sign reads it: three one-bit planes for the colour
// types below 3, else 24-bit R, G, B rows (types 3 and 4 in the colours of
// their palette, as their 8-bit document bitmaps hold them).
void WriteSignPicture(const QImage &bitmap, TStreamWriter &stream, int32_t colorType);

// A value of a page that does not fit its field of the page file (a field
// placed beyond 65535 pixels, a glyph wider than that): the export refuses
// the page before anything is written, never wrapping the value.
class EPageFileRange : public Exception {
public:
    EPageFileRange(const QString &what, int64_t value);
};

// What one page file may hold: its page picture and the glyph pictures of
// all its live fields, in pixels, each glyph counting GlyphCostPixels more
// for the work of making it. Drawing, encoding and sending a page grow with
// this; a page above it is refused, naming it, before anything is drawn.
constexpr int64_t MaxPageFilePixels = int64_t(16) << 20;
constexpr int64_t GlyphCostPixels = 1024;

class EPageFileTooLarge : public Exception {
public:
    // page: 0-based, shown from 1 as the window counts pages.
    explicit EPageFileTooLarge(int32_t page);
};

// ---- Field records ---------------------------------------------------------

// A time format the sign cannot hold: more than 255 compiled tokens, more
// literal texts than glyph codes 128 and up (fewer when names share them).
class ETimeFormatTooLong : public Exception {
public:
    ETimeFormatTooLong();
};

// Raises ETimeFormatTooLong when the format (a cleaned time field format)
// cannot be compiled for the sign. Fields are checked when they are made.
void CheckTimeFieldFormat(const QString &format);

class TEmbeddedObject;

// The glyph tables already made for the fields of a page. Fields alike in
// everything a table is made from (glyph texts and locale, font, colours,
// outline, spacing, colour type, installed fonts) get the same table, so it
// is measured and drawn once and its bytes are copied for the others, on
// the page and on the pages exported after it.
class TGlyphTables {
public:
    // Forgets the tables not asked for since the last call, unless none
    // was (a page without fields keeps those of the page before).
    void KeepUsed();
    // The tables drawn into this set, on every page it was kept for (tests
    // and measurements).
    int Drawn() const { return FDrawn; }

private:
    friend class TEmbeddedObject;
    struct TKey {
        QByteArray Inputs;  // all but the font
        QFont Font;
        bool operator==(const TKey &other) const { return Inputs == other.Inputs && Font == other.Font; }
        friend size_t qHash(const TKey &key, size_t seed = 0) { return qHash(key.Inputs, seed); }
    };
    struct TTable {
        int64_t Pixels = -1;  // not yet measured
        QByteArray Bytes;     // from the glyph count on; empty until written
        bool Used = false;
    };
    TTable &Find(const TKey &key);
    QHash<TKey, TTable> Tables;
    int FDrawn = 0;
};

// One live field of a page as it is exported.
class TEmbeddedObject {
public:
    const TKQObject *Format = nullptr;  // TKQTimeFormat, TKQTempFormat or TKQDecounter; not owned
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t ColorCode = 0;  // 26 for a custom pair
    TColor PageBackground = 0;
    TColor CustomFore = 0;
    TColor CustomBack = 0;
    QFont Font;
    uint8_t Outline = 0;
    TColor OutlineColor = 0;
    int32_t CharSpace = 0;
    // The colour type the page is exported for.
    int32_t ColorType = SignColorType;

    // The back colour the field's colour gives on the page background.
    TColor BackColor() const;

    // One byte per token; strings: the literal texts, then the AM and PM text.
    void CompileTimeFormat(QStringList &strings, QByteArray &code) const;
    void CompileTempFormat(QByteArray &code) const;
    void CompileCountdownFormat(QByteArray &code) const;

    void WriteTimeField(TStreamWriter &stream) const;
    void WriteTempField(TStreamWriter &stream) const;
    void WriteCountdownField(TStreamWriter &stream) const;

    // "bKGD", the background colour, the record by the field's kind, u16
    // CharSpace. With tables, a glyph table made before for a field alike is
    // reused, else the one made is kept there.
    void SaveToStream(TStreamWriter &stream, TGlyphTables *tables = nullptr) const;
    // Raises EPageFileRange when the cell or the spacing do not fit the record.
    void CheckRange() const;
    // The pixels of the field's glyph table as MaxPageFilePixels counts
    // them, from the measures alone; EPageFileRange for a glyph the record
    // cannot hold. With tables, measured once for fields alike.
    int64_t GlyphTablePixels(TGlyphTables *tables = nullptr) const;

private:
    struct TGlyphText {
        uint32_t Code;
        QString Text;
    };
    // What the sign gets for the field: its tag, compiled format and glyphs.
    struct TFieldRecord {
        const char *Tag = nullptr;
        QByteArray Code;
        std::vector<TGlyphText> Glyphs;
    };
    // A glyph's measures; a file may hold any spacing, so in 64 bits.
    struct TGlyphBox {
        int64_t Advance = 0, A = 0, Ink = 0, C = 0;
    };
    struct TGlyphTable {
        TCellMetrics H;  // of "H": the height of every glyph picture
        std::vector<TGlyphBox> Boxes;
        int64_t Pixels = 0;
    };
    // The field's colour selected on the page background.
    TKQColor FieldColor() const;
    TFieldRecord TimeRecord() const;
    TFieldRecord TempRecord() const;
    TFieldRecord CountdownRecord() const;
    // The record of the field's kind; no tag for an object that is no field.
    TFieldRecord Record() const;
    // Measures every glyph and checks it against its fields of the record.
    TGlyphTable MeasureGlyphs(const TFieldRecord &record) const;
    // Everything the glyph table of the record is made from.
    TGlyphTables::TKey TableKey(const TFieldRecord &record) const;
    void WriteRecord(TStreamWriter &stream, const TFieldRecord &record, TGlyphTables *tables = nullptr) const;
    // The record from its glyph count on: what fields alike share.
    void WriteGlyphTable(TStreamWriter &stream, const TFieldRecord &record) const;
};

// The fields of one page with the page background.
class TEmbeddedObjects {
public:
    explicit TEmbeddedObjects(TColor pageBackground = 0) : PageBackground(pageBackground) {}

    TColor PageBackground;
    std::vector<std::unique_ptr<TEmbeddedObject>> Items;
    // Shared by the fields alike when their cost is counted and written.
    TGlyphTables Tables;

    TEmbeddedObject &Add();
    int Count() const { return int(Items.size()); }
    // "bKGD" and the page background, then each field's entry.
    void SaveToStream(TStreamWriter &stream);
};

// ---- Page export -----------------------------------------------------------

// The pages the sign gets: a text in running mode without the extra page its
// page count includes.
int ExportPageCount(const TKQEdit &edit);

// Writes the body of page n (0-based) of a laid-out editor at the stream's
// end, in the encoding of the colour type. User-interface thread only. A page
// the page file cannot hold raises EPageFileRange, one above the picture cap
// EPageTooLarge, one above MaxPageFilePixels EPageFileTooLarge; the stream is
// then as it was.
void ExportPage(TKQEdit &edit, int32_t page, TStreamWriter &stream,
                int32_t colorType = SignColorType);

// The whole page file of page n: header from the editor's page settings and
// the compressed body. User-interface thread only.
QByteArray ExportPageFile(TKQEdit &edit, int32_t page, int32_t colorType = SignColorType);

// The page picture of the export: page n at 1:1 from (0, 0), without
// selection, the live fields left blank. Raises EPageTooLarge for a page
// above the picture cap.
QImage RenderExportPicture(TKQEdit &edit, int32_t page);

// Appends the time, sensor and countdown fields of page n in text order.
void CollectPageFields(TKQEdit &edit, int32_t page, TEmbeddedObjects &objects,
                       int32_t colorType = SignColorType);

// How far right what page n puts on the sign reaches (0 for no such page):
// the ink of its page picture (what differs from the page without its text)
// and its live fields, which the sign draws whole, past the page's edge too.
int32_t DrawnPageRight(TKQEdit &edit, int32_t page);
