#pragma once
// The document objects of a text message and the lists that own them.
//
// Text cells carry no fonts, pictures or colour pairs themselves, only an
// index into one of the editor's lists. Every object is compared by value and
// stored once: whoever needs an object searches the list for an equal one and
// appends a copy only when none exists, so cells can be compared by index.
// Objects never change once they are in an editor list.
//
// Live fields (time, sensor, countdown) follow the same base. Their texts take
// "now", the shown value and the locale as parameters; measuring or drawing a
// field never changes any process-wide setting.
#include "foundation/datetimefmt.h"
#include "foundation/kqcolor.h"
#include "foundation/kqstream.h"
#include "platform/tcolor.h"

#include <QByteArray>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QPainter;

// ---- Base ------------------------------------------------------------------

class TKQObject {
public:
    virtual ~TKQObject() = default;
    // Format version of the record; the owning list sets it before every save and load.
    int32_t Version = 1;

    virtual void SaveToStream(TStreamWriter &stream) const = 0;
    virtual void LoadFromStream(TBoundedReader &stream) = 0;
};

// An owning list saved as a counted list record: u32 N, then N item records.
class TKQObjectList {
public:
    TKQObjectList() = default;
    virtual ~TKQObjectList() = default;
    TKQObjectList(const TKQObjectList &) = delete;
    TKQObjectList &operator=(const TKQObjectList &) = delete;
    TKQObjectList(TKQObjectList &&) = default;
    TKQObjectList &operator=(TKQObjectList &&) = default;

    int32_t Version = 1;
    // The colour items are drawn with; not owned, set by the painter before drawing.
    TKQColor *DrawColor = nullptr;

    int Count() const { return int(FItems.size()); }
    bool ValidIndex(int index) const { return index >= 0 && index < Count(); }
    void Clear() { FItems.clear(); }

    // Appends a default item; result its index.
    virtual int AddNew() = 0;
    // Measures item index into the fields the flags ask for (cmWidth, cmABC,
    // cmTextHeight, cmFontHeight); the base, and every list for an index
    // outside it, sets them to 0. dc is the font selected for the cell.
    virtual void GetMetrics(int flags, const QFont &dc, bool outline, TCellMetrics &metrics,
                            int index);
    // Draws item index into the cell whose top left is (x, y); the base, and
    // every list for an index outside it, draws nothing.
    virtual void Draw(QPainter &dc, int x, TColor outlineColor, bool outline,
                      const TCellMetrics &metrics, int index, int y);

    virtual void SaveToStream(TStreamWriter &stream) const;
    // Replaces the items with those read; on a read error the list keeps its
    // old items and the error propagates.
    virtual void LoadFromStream(TBoundedReader &stream);

protected:
    // The fewest bytes one item record takes (bounds the count read).
    virtual qsizetype MinRecordSize() const { return 1; }
    int Append(std::unique_ptr<TKQObject> item);
    std::vector<std::unique_ptr<TKQObject>> FItems;
};

// The typed face of a list of one kind T (T has a default constructor, a copy
// constructor giving an equal object, and Equals).
template <class T>
class TKQObjectListOf : public TKQObjectList {
public:
    T &operator[](int index) { return static_cast<T &>(*FItems[size_t(index)]); }
    const T &operator[](int index) const { return static_cast<const T &>(*FItems[size_t(index)]); }
    // The item or nullptr for an index outside the list.
    const T *Find(int index) const { return ValidIndex(index) ? &(*this)[index] : nullptr; }

    // The first equal item from index 0 up, or -1.
    int IndexOf(const T &value) const
    {
        for (int i = 0; i < Count(); ++i)
            if ((*this)[i].Equals(value))
                return i;
        return -1;
    }
    // Appends a copy of value; result its index.
    int Add(const T &value) { return Append(std::make_unique<T>(value)); }
    // The index of an equal item, a copy appended when there is none.
    int FindOrAdd(const T &value)
    {
        const int i = IndexOf(value);
        return i >= 0 ? i : Add(value);
    }
    int AddNew() override { return Append(std::make_unique<T>()); }
};

// ---- Fonts -----------------------------------------------------------------

// A document font (not a sign font file).
class TKQFont : public TKQObject {
public:
    TKQFont();  // the catalogue's "Times New Roman", charset 1, plain, 8 points
    TKQFont(const QString &name, uint8_t charset, uint8_t style, int32_t size);
    // Takes a platform font's name, style and size (charset 1).
    explicit TKQFont(const QFont &font);

    QString Name;
    uint8_t Charset = 1;
    uint8_t Style = 0;  // bit 0 bold, 1 italic, 2 underline, 3 strike-out
    int32_t Size = 8;   // points, within MaxFontPoints either way

    // The sign font this stands for (font factory rules).
    QFont ToQFont() const;
    void AssignTo(QFont &font) const { font = ToQFont(); }
    // Name (with case), Charset, Style and Size equal.
    bool Equals(const TKQFont &other) const;
    // Name (with case), Style and Size equal (a platform font has no charset).
    bool Equals(const QFont &font) const;

    // ShortStr Name, u8 Charset, u8 Style, i32 Size.
    void SaveToStream(TStreamWriter &stream) const override;
    void LoadFromStream(TBoundedReader &stream) override;
};

class TKQFontList : public TKQObjectListOf<TKQFont> {
public:
    using TKQObjectListOf<TKQFont>::IndexOf;
    int IndexOf(const QFont &font) const;

protected:
    qsizetype MinRecordSize() const override { return 7; }
};

// ---- Pictures --------------------------------------------------------------

class TKQBitmap : public TKQObject {
public:
    TKQBitmap() = default;
    explicit TKQBitmap(const QImage &bitmap) { SetBitmap(bitmap); }

    // The picture as the bytes of a BMP file (8 bits with the sign palette for
    // the colour types 0 to 4, 24 bits above).
    QByteArray Data;

    void SetBitmap(const QImage &bitmap, int32_t colorType = SignColorType);
    // The picture as an RGB32 image; a null image when Data is no readable BMP.
    QImage GetBitmap() const;
    bool Equals(const TKQBitmap &other) const { return Data == other.Data; }
    bool Equals(const QImage &bitmap) const { return Data == TKQBitmap(bitmap).Data; }
    // Width and height from the BMP's info header; false when Data holds no
    // whole file and info header. A top-down BMP gives its height too.
    bool HeaderSize(int32_t &width, int32_t &height) const;

    // u32 Skip (0), Skip bytes, u32 Size, Size bytes of Data.
    void SaveToStream(TStreamWriter &stream) const override;
    void LoadFromStream(TBoundedReader &stream) override;
};

// Equal bytes; told at once when both are one shared block, as a picture
// kept and not changed since is.
bool SameBytes(const QByteArray &a, const QByteArray &b);

// A picture decoded once. The image is kept while the picture's bytes are
// the ones decoded: they stay shared with the cache, so a change to them,
// which must copy them first, is always seen and decoded anew.
class TKQDecodedPicture {
public:
    const QImage &Of(const TKQBitmap &picture);

private:
    QByteArray FBytes;
    QImage FImage;
};

class TKQBitmapList : public TKQObjectListOf<TKQBitmap> {
public:
    using TKQObjectListOf<TKQBitmap>::IndexOf;
    int IndexOf(const QImage &bitmap) const { return IndexOf(TKQBitmap(bitmap)); }

    // Width and height of the picture; A 0, B the width, C 0; no ascent or
    // descent (layout puts pictures on the baseline itself). Outline is ignored.
    void GetMetrics(int flags, const QFont &dc, bool outline, TCellMetrics &metrics,
                    int index) override;
    // Copies the picture to (x, y), inverted when DrawColor is inverse.
    void Draw(QPainter &dc, int x, TColor outlineColor, bool outline, const TCellMetrics &metrics,
              int index, int y) override;

protected:
    qsizetype MinRecordSize() const override { return 8; }
};

// ---- Paragraph formats -----------------------------------------------------

class TKQParaFormat : public TKQObject {
public:
    TKQParaFormat() = default;
    TKQParaFormat(int32_t firstIndent, int32_t leftIndent)
        : FirstIndent(firstIndent), LeftIndent(leftIndent) {}
    // A copy takes the indents only.
    TKQParaFormat(const TKQParaFormat &other)
        : TKQObject(other), FirstIndent(other.FirstIndent), LeftIndent(other.LeftIndent) {}
    TKQParaFormat &operator=(const TKQParaFormat &) = delete;

    int32_t Value0 = 0;  // kept in the record, never set, copied or compared
    int32_t FirstIndent = 0;
    int32_t LeftIndent = 0;

    bool Equals(const TKQParaFormat &other) const
    {
        return FirstIndent == other.FirstIndent && LeftIndent == other.LeftIndent;
    }
    void SaveToStream(TStreamWriter &stream) const override;
    void LoadFromStream(TBoundedReader &stream) override;
};

class TKQParaFormats : public TKQObjectListOf<TKQParaFormat> {
protected:
    qsizetype MinRecordSize() const override { return 12; }
};

// ---- Custom colour pairs ---------------------------------------------------

class TKQTextColor : public TKQObject {
public:
    TKQTextColor() = default;
    TKQTextColor(TColor fore, TColor back) : Fore(fore), Back(back) {}

    TColor Fore = clRed;
    TColor Back = clBlack;

    bool Equals(const TKQTextColor &other) const { return Fore == other.Fore && Back == other.Back; }
    void SaveToStream(TStreamWriter &stream) const override;
    void LoadFromStream(TBoundedReader &stream) override;
};

class TKQTextColorList : public TKQObjectListOf<TKQTextColor> {
protected:
    qsizetype MinRecordSize() const override { return 8; }
};

// ---- Fixed memory block stream ---------------------------------------------

// A stream over a memory block it does not own: writes never grow it.
class TKQMemoryStream {
public:
    TKQMemoryStream(void *block, qsizetype size) : FBlock(static_cast<char *>(block)), FSize(size) {}

    qsizetype Size() const { return FSize; }
    qsizetype Position() const { return FPosition; }
    void SetPosition(qsizetype position) { FPosition = std::max<qsizetype>(0, position); }
    // Copies at most the bytes that fit before the block's end; result the
    // number copied (0 when nothing fits).
    qsizetype Write(const void *buffer, qsizetype count);
    qsizetype Read(void *buffer, qsizetype count);

private:
    char *FBlock;
    qsizetype FSize;
    qsizetype FPosition = 0;
};

// ---- Live fields -----------------------------------------------------------

// A date and time field.
class TKQTimeFormat : public TKQObject {
public:
    TKQTimeFormat();

    QString Format;      // always cleaned (CleanDateTimeFormat)
    uint32_t Flags = 1;  // bit 0: names and separators of the system default locale

    void SetFormat(const QString &format);
    // The locale the field is shown in: the system default with bit 0, else TimeFieldLocale.
    int32_t Locale() const;
    QString GetText(TDateTime now) const;

    bool Equals(const TKQTimeFormat &other) const
    {
        return Flags == other.Flags && Format == other.Format;
    }
    // u32 Flags, ShortStr Format.
    void SaveToStream(TStreamWriter &stream) const override;
    void LoadFromStream(TBoundedReader &stream) override;
};

// A sensor reading (temperature, humidity...).
class TKQTempFormat : public TKQObject {
public:
    uint8_t Sensor = 0;  // 0 temperature, 1 humidity, 2 dew point, 3 temp. A, 4 temp. B, 5 speed
    uint8_t Flags = 1;   // bit 0: show the unit
    uint8_t Unit = 0;    // 0 Celsius, 1 Fahrenheit, 2 Kelvin
    int32_t Digits = 3;
    int32_t Decimals = 0;

    bool Equals(const TKQTempFormat &other) const
    {
        return Sensor == other.Sensor && Flags == other.Flags && Unit == other.Unit &&
               Digits == other.Digits && Decimals == other.Decimals;
    }
    void SaveToStream(TStreamWriter &stream) const override;
    void LoadFromStream(TBoundedReader &stream) override;
};

// A countdown or count-up counter.
class TKQDecounter : public TKQObject {
public:
    enum : uint8_t {
        dfShowUnit = 1, dfOwnWords = 2, dfRoundUp = 4, dfLeadingZeros = 8, dfCountUp = 16
    };
    enum : uint8_t {
        duDays, duHours, duMinutes, duSeconds, duHMS, duHM, duMS, duCustom, duAuto, duDHM, duDHMS
    };

    // CountTime is 1 January of the year after now's, 00:00.
    TKQDecounter();
    explicit TKQDecounter(TDateTime now);

    uint8_t Flags = dfShowUnit | dfRoundUp | dfLeadingZeros;
    uint8_t Unit = duAuto;
    int32_t Width = 3;
    TDateTime CountTime = 0;
    std::array<QString, 8> Singular;  // 0 day, 1 hour, 2 minute, 3 second; 4 to 7 kept only
    std::array<QString, 8> Plural;
    int64_t Origin = 10000000;
    int32_t Step = 1;
    int32_t Interval = 10;  // seconds per step; below 1 counts as 1

    // The count of unit u at now (see the unit list above; 8 picks days,
    // hours, minutes or seconds by the time between).
    int64_t GetCount(int u, TDateTime now) const;
    // The unit that duAuto stands for at now.
    int AutoUnit(TDateTime now) const;
    // " days", own words... for unit u (0 to 3) and count n; empty for other units.
    QString UnitWord(int u, int64_t n) const;
    // The count as text: leading zeros, dashes when wider than Width, and
    // (with bit 0) the word of unit u.
    QString NumberText(int64_t count, int u) const;
    QString GetText(TDateTime now) const;

    bool Equals(const TKQDecounter &other) const;
    void SaveToStream(TStreamWriter &stream) const override;
    void LoadFromStream(TBoundedReader &stream) override;
};

// OLE date to milliseconds since 30 December 1899, rounded to the millisecond
// (the time of day is the positive fraction also before 1899).
int64_t DateTimeToMs(TDateTime dateTime);

class TKQTimeFormats : public TKQObjectListOf<TKQTimeFormat> {
public:
    int32_t CharSpace = 0;
    TDateTime Now = 0;

    // The width any text of the field can take, in the font.
    int FieldWidth(const TKQTimeFormat &item, const QFont &font, bool outline) const;
    // Widths measured since creation (for tests and measurements): fields
    // alike share one measure.
    int WidthsMeasured() const { return FWidthsMeasured; }
    void GetMetrics(int flags, const QFont &dc, bool outline, TCellMetrics &metrics,
                    int index) override;
    void Draw(QPainter &dc, int x, TColor outlineColor, bool outline, const TCellMetrics &metrics,
              int index, int y) override;

protected:
    qsizetype MinRecordSize() const override { return 5; }

private:
    // Everything a field's width is measured from but the installed fonts:
    // a text's many fields alike measure their names once.
    struct TWidthKey {
        QString Format;
        int32_t Locale;  // the names' locale as DateTimeLocaleId gives it
        QFont Font;
        bool Outline;
        int32_t CharSpace;
        bool operator==(const TWidthKey &other) const;
        friend size_t qHash(const TWidthKey &key, size_t seed = 0) { return qHash(key.Format, seed) ^ qHash(key.Font); }
    };
    int MeasureFieldWidth(const TKQTimeFormat &item, const QFont &font, bool outline) const;
    mutable QHash<TWidthKey, int> FWidths;
    mutable int FWidthsFonts = -1;  // the FontsGeneration() they were measured in
    mutable int FWidthsMeasured = 0;
};

class TKQTempFormats : public TKQObjectListOf<TKQTempFormat> {
public:
    int32_t CharSpace = 0;
    double Value = 0;

    static QString GetText(const TKQTempFormat &item, double value);
    int FieldWidth(const TKQTempFormat &item, const QFont &font, bool outline) const;
    void GetMetrics(int flags, const QFont &dc, bool outline, TCellMetrics &metrics,
                    int index) override;
    void Draw(QPainter &dc, int x, TColor outlineColor, bool outline, const TCellMetrics &metrics,
              int index, int y) override;

protected:
    qsizetype MinRecordSize() const override { return Version >= 1 ? 11 : 7; }
};

class TKQDecounterList : public TKQObjectListOf<TKQDecounter> {
public:
    int32_t CharSpace = 0;
    TDateTime Now = 0;

    int FieldWidth(const TKQDecounter &item, const QFont &font, bool outline) const;
    void GetMetrics(int flags, const QFont &dc, bool outline, TCellMetrics &metrics,
                    int index) override;
    void Draw(QPainter &dc, int x, TColor outlineColor, bool outline, const TCellMetrics &metrics,
              int index, int y) override;

protected:
    qsizetype MinRecordSize() const override { return 14; }
};

// Sets the fields that the flags ask for to 0.
void ClearMetrics(int flags, TCellMetrics &metrics);

// Measures shared by the fields: the width of the widest of "0".."9", "?"
// and "-" in the font, and the extent of a text (no kerning; a sign font's
// characters through their glyph codes).
int DigitWidth(const QFont &font);
int TextExtent(const QFont &font, const QString &text);
