#pragma once
// Small routines that many units share: number and hex conversions, bits in
// byte buffers, number formatting, file times and sizes, temporary files, text
// lines and key=value pairs, rectangles, the byte routines of the PNG writer,
// the font-family listing and the eraser cursor. They own nothing they are
// given and keep no state.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <bitset>
#include <cstdint>
#include <cstdlib>

class QCursor;
class QDateTime;
class QImage;
class TBoundedReader;
class TStreamWriter;

// ---- Conversions (hex digits are upper case) ------------------------------

// 0..9 give '0'..'9', 10..15 give 'A'..'F' (only the low 4 bits count).
QChar NibbleToHexChar(uint8_t value);
// Two hex digits; with leadingZero a value of 0xA0 or more gets a "0" in front
// so that the text starts with a digit ("0B4").
QString ByteToHex(uint8_t value, bool leadingZero);
// The high byte (with the leading-zero rule), then the low byte.
QString WordToHex(uint16_t value, bool leadingZero);
// The high word (with the leading-zero rule), then the low word.
QString DWordToHex(uint32_t value, bool leadingZero);

// 0..9; any other character throws EConvertError "Invalid DEC number".
int DecDigitToInt(QChar c);
// 0..15 for 0-9, A-F, a-f; any other throws EConvertError "Invalid HEX number".
int HexDigitToInt(QChar c);
// The same value, or -1 for any other character.
int HexDigitValue(QChar c);

// Clears size bytes of buffer, then reads the trimmed text digit by digit into
// it as a little-endian number (each digit shifts the whole buffer left by 4
// bits; digits shifted out of the top byte are lost). An empty text throws
// EConvertError "String is empty", a non-hex character "Invalid HEX number".
void HexToBytes(const QString &text, qsizetype size, uint8_t *buffer);
// HexToBytes with 4 bytes.
uint32_t HexToDWord(const QString &text);

// Packed BCD of the value's last 8 decimal digits (1234 gives 0x1234); a
// negative value throws EConvertError "Invalid HEX number".
uint32_t IntToBcd(int64_t value);
// high * 256 + low.
inline uint16_t BytesToWord(uint8_t low, uint8_t high) { return uint16_t(high * 256 + low); }

// ---- Bits in byte buffers: bit i is bit (i mod 8) of byte (i div 8) -------

bool GetBit(uint32_t index, const uint8_t *buffer);
void SetBit(uint32_t index, uint8_t *buffer, bool value);
// Reverses the order of the first count bits of buffer (bufferSize bytes) in
// place; the bits after them up to the end of their 32-bit word become 0, but
// nothing past bufferSize is touched. count is limited to the buffer's bits;
// count < 1 does nothing.
void ReverseBits(int count, uint8_t *buffer, qsizetype bufferSize);

// ---- Number formatting ----------------------------------------------------

// width 0: plain decimal; width > 0: padded with "0" after the sign to width
// characters ("005", "-05"); width < 0: digits in groups of three separated by
// "," ("1,234,567", "-1,234"). Correct for INT64_MIN too.
QString FormatInt(int width, int64_t value);

// ---- Files ----------------------------------------------------------------

// The system file time: 100 ns units since 1601-01-01 00:00 UTC.
using TFileTime = int64_t;
// Conversions for code that shows or packs file times (local-time rules are the caller's).
QDateTime FileTimeToDateTime(TFileTime time);
TFileTime DateTimeToFileTime(const QDateTime &time);

// The file's size. Throws EKqappException code 18 ("File IO error.") when it
// cannot be opened, code 19 ("File size is too large.") at 2^31 bytes or more.
int32_t FileSizeOf(const QString &path);
// The last-write time; false when the file cannot be opened for reading.
bool GetFileWriteTime(const QString &path, TFileTime &time);
// Sets the last-write time; nothing happens when it cannot be opened for writing.
void SetFileWriteTime(const QString &path, TFileTime time);
// -1 when first cannot be opened, 1 when second cannot, else the comparison of
// the two last-write times (-1, 0, 1).
int CompareFileWriteTimes(const QString &first, const QString &second);

// A new empty file "KQT" + a unique suffix in the private temporary folder;
// returns its path. Throws EKqappException code 18 when it cannot be made.
QString CreateTempFile();
// The first free name "<private temp folder><n><extension>" for n = 1, 2, ...,
// made as an empty file exclusively (no other process can take the same name
// between the check and the use); returns its path. The extension includes its
// dot (".png"); one containing a path separator is refused (EConvertError).
// Throws EKqappException code 18 when no file can be made.
QString GetUniqueTempName(const QString &extension);
// The text before its last "."; the whole text when it has none.
QString StripExtension(const QString &text);

// ---- Text lines and key=value pairs ---------------------------------------

// Reads one line: CR ends it (consumed), LF is skipped, other bytes (ANSI) are
// appended. When the stream ends before a CR, throws EStreamError "End of
// file." and line keeps the characters read so far.
void ReadTextLine(TBoundedReader &stream, QString &line);
// At the first "=": key = trimmed text before it, value = trimmed text after
// it; without "=": key = the trimmed line, value empty.
void SplitKeyValue(const QString &line, QString &key, QString &value);

using TCharSet = std::bitset<256>;
// Membership; characters above 255 are never members.
inline bool CharInSet(char16_t c, const TCharSet &set) { return c < 256 && set.test(c); }

// ---- Rectangles and points (Windows semantics: right and bottom exclusive) --

struct TPoint {
    int32_t X = 0;
    int32_t Y = 0;
    friend bool operator==(const TPoint &, const TPoint &) = default;
};

struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    friend bool operator==(const TRect &, const TRect &) = default;
};

// left/top = the smaller coordinates, right/bottom = the larger.
TRect PointsToRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
inline TRect PointsToRect(TPoint a, TPoint b) { return PointsToRect(a.X, a.Y, b.X, b.Y); }
inline bool SamePoint(TPoint a, TPoint b) { return a == b; }
inline int32_t RectWidth(const TRect &r) { return r.Right - r.Left; }
inline int32_t RectHeight(const TRect &r) { return r.Bottom - r.Top; }
// Keeps the size; the top-left corner moves to (x, y).
void MoveRectTo(TRect &rect, int32_t x, int32_t y);

// ---- PNG byte routines ------------------------------------------------------

// The first four characters as a 32-bit value, the first in the low byte, so
// that the value stored little-endian gives the characters in order
// (FourCharCode("IHDR")).
uint32_t FourCharCode(const char *text);
// The bytes in reverse order.
uint32_t SwapBytes32(uint32_t value);
// CRC-32 over the 4 type bytes (type as FourCharCode gives it) and length
// bytes of data.
uint32_t PngChunkCrc(uint32_t length, uint32_t type, const void *data);
// A PNG chunk: big-endian length, the 4 type bytes, the data (when length is
// not 0), big-endian CRC-32 of type and data.
void WritePngChunk(TStreamWriter &stream, uint32_t length, uint32_t type, const void *data);
// Adds length bytes to a running Adler-32 (start with adler = 1): sums modulo
// 65521, the second sum in the high 16 bits; equals zlib's adler32.
void UpdateAdler32(uint32_t &adler, const void *data, size_t length);
// The PNG standard's Paeth predictor; ties go to left, then up. Inline: the
// PNG reader runs it for every byte of a Paeth row.
inline uint8_t PaethPredictor(uint8_t left, uint8_t up, uint8_t upperLeft)
{
    // The distances of p = left + up - upperLeft to left, up and upperLeft.
    const int pa = std::abs(int(up) - int(upperLeft));
    const int pb = std::abs(int(left) - int(upperLeft));
    const int pc = std::abs(int(left) + int(up) - 2 * int(upperLeft));
    if (pa <= pb && pa <= pc)
        return left;
    return pb <= pc ? up : upperLeft;
}

// The bytes of one row of width pixels: (width * bitsPerPixel + 7) / 8.
qsizetype PngRowBytes(int bitsPerPixel, int width);
// PNG filter types 1 (Sub), 2 (Up), 3 (Average) and 4 (Paeth), applied in
// place to height rows of PngRowBytes bytes each, stored one after the other
// without filter-type bytes. Bytes per pixel = (bitsPerPixel + 7) / 8, at
// least 1. They run from the last byte of the last row backwards, so that each
// byte is predicted from unfiltered neighbours.
void PngFilterSub(int bitsPerPixel, int width, int height, uint8_t *data);
void PngFilterUp(int bitsPerPixel, int width, int height, uint8_t *data);
void PngFilterAverage(int bitsPerPixel, int width, int height, uint8_t *data);
void PngFilterPaeth(int bitsPerPixel, int width, int height, uint8_t *data);
// One row of rowBytes bytes filtered with filterType (0 or any other value:
// unfiltered) against the unfiltered row above it (prior; null for the first
// row) into out, which must not overlap row.
void PngFilterRow(int filterType, int bitsPerPixel, const uint8_t *row, const uint8_t *prior, uint8_t *out,
                  qsizetype rowBytes);

// Writes height rows of PngRowBytes bytes each (rows, unfiltered, one after the
// other) filtered with filterType; each row goes out as the filter-type byte
// followed by the row. Types other than 1 to 4 write type 0 (unfiltered).
// rows must hold height * PngRowBytes bytes.
void WriteFilteredRows(int bitsPerPixel, int width, int height, const QByteArray &rows,
                       TStreamWriter &stream, int filterType);
// The bitmap's rows as WritePixelRows (signcolor.h) gives them for bitsPerPixel
// 24, 2 or 4 (any other value counts as 4), filtered and written as above.
void WriteFilteredRows(int bitsPerPixel, const QImage &bitmap, TStreamWriter &stream, int filterType);

// ---- Application routines -------------------------------------------------

// Adds faceName to list unless it begins with "@" or the list holds it
// already; returns true (the enumeration always continues).
bool AddFontFamilyProc(const QString &faceName, QStringList &list);
// Every font family of the system, through AddFontFamilyProc.
QStringList ListFontFamilies();
// A monochrome size x size cursor: a white square with a black one-pixel
// border, opaque, hot spot at (size div 2, size div 2). size < 1 counts as 1.
QCursor CreateSquareCursor(int size);
