/*
 * Implements the stateless helpers declared in utilit.h: each routine works only on its arguments
 * and returns or writes its result directly. The file-time routines convert between POSIX
 * stat/futimens times and TFileTime through UnixEpochAsFileTime and floorDiv. They open files
 * through FileHandle, which closes the descriptor on every exit path. The PNG part builds up in
 * layers: PngRowBytes and PngBytesPerPixel size the rows, FilterRow applies one predictor,
 * PngFilterRow picks the predictor by filter type, and FilterRowsInPlace or WriteFilteredRows run
 * it over whole images. Hex parsing goes from HexToBytes through HexDigitToInt, which is built on
 * HexDigitValue.
 */
#include "foundation/utilit.h"

#include "foundation/crc.h"
#include "foundation/kqexception.h"
#include "foundation/kqstream.h"
#include "foundation/resstrings.h"
#include "foundation/signcolor.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/paths.h"

#include <QBitmap>
#include <QCursor>
#include <QDateTime>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

// Trims what the platform's Trim removes: blanks and control characters.
QString trimControls(const QString &text)
{
    // Every character with code 32 or less counts as blank: "\t ab \r" gives "ab". An all-blank
    // text ends with first == last and yields an empty string.
    qsizetype first = 0, last = text.size();
    while (first < last && text[first].unicode() <= ' ')
        ++first;
    while (last > first && text[last - 1].unicode() <= ' ')
        --last;
    return text.mid(first, last - first);
}

// Floor division, so that times before 1970 convert the same way as after.
int64_t floorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    // C++ division truncates toward zero, so an inexact negative quotient is one too high. For
    // floorDiv(-7, 2), q is -3, the remainder is -1 and the signs differ, so it returns -4.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr int64_t UnixEpochAsFileTime = 116444736000000000LL;

// Owns one POSIX descriptor opened with O_CLOEXEC; copying is deleted so only one object ever
// closes it. A failed open leaves FFd negative, which IsOpen reports and the destructor skips.
class FileHandle {
public:
    FileHandle(const QString &path, int flags) : FFd(::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC)) {}
    ~FileHandle()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;
    bool IsOpen() const { return FFd >= 0; }
    int Fd() const { return FFd; }

private:
    int FFd;
};

// Seconds times 10^7 hundred-nanosecond units, plus nanoseconds divided by 100, moved to the 1601
// epoch. An mtime of 1 s and 250 ns gives 10000002 + UnixEpochAsFileTime. On failure time is left
// as it was.
bool writeTimeOf(const QString &path, TFileTime &time)
{
    FileHandle f(path, O_RDONLY);
    struct stat st;
    if (!f.IsOpen() || ::fstat(f.Fd(), &st) != 0)
        return false;
    time = int64_t(st.st_mtim.tv_sec) * 10000000 + st.st_mtim.tv_nsec / 100 + UnixEpochAsFileTime;
    return true;
}

} // namespace

// ---- Conversions -------------------------------------------------------------

QChar NibbleToHexChar(uint8_t value)
{
    // Masking with 0x0F keeps the index inside the 16-character table whatever the high nibble
    // holds.
    return QLatin1Char("0123456789ABCDEF"[value & 0x0F]);
}

QString ByteToHex(uint8_t value, bool leadingZero)
{
    QString text;
    // Only values whose first hex digit is a letter get the prefix; 0x9F stays "9F" because it
    // already starts with a digit.
    if (leadingZero && value >= 0xA0)
        text += QLatin1Char('0');
    text += NibbleToHexChar(value >> 4);
    text += NibbleToHexChar(value);
    return text;
}

QString WordToHex(uint16_t value, bool leadingZero)
{
    // Only the high byte gets leadingZero, so the zero can appear only at the very front: 0xC012
    // with leadingZero gives "0C012".
    return ByteToHex(uint8_t(value >> 8), leadingZero) + ByteToHex(uint8_t(value), false);
}

QString DWordToHex(uint32_t value, bool leadingZero)
{
    return WordToHex(uint16_t(value >> 16), leadingZero) + WordToHex(uint16_t(value), false);
}

int DecDigitToInt(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    throw EConvertError(LoadResString(SInvalidDECNumber));
}

int HexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

int HexDigitToInt(QChar c)
{
    const int v = HexDigitValue(c);
    if (v < 0)
        throw EConvertError(LoadResString(SInvalidHEXNumber));
    return v;
}

void HexToBytes(const QString &text, qsizetype size, uint8_t *buffer)
{
    if (size <= 0)
        return;
    // The buffer is cleared before any check, so an empty text throws with it zeroed. A bad digit
    // throws with the digits read so far already shifted in.
    std::fill(buffer, buffer + size, uint8_t(0));
    const QString digits = trimControls(text);
    if (digits.isEmpty())
        throw EConvertError(LoadResString(SStringIsEmpty));
    for (QChar c : digits) {
        const int d = HexDigitToInt(c);
        // Shifts the whole buffer left by one hex digit, from the top byte down, carrying each
        // byte's high nibble into the next higher byte; the new digit enters byte 0. For size 2
        // and "1A3": {01,00}, then {1A,00}, then {A3,01}, which is 0x01A3 little-endian.
        for (qsizetype i = size - 1; i > 0; --i)
            buffer[i] = uint8_t((buffer[i] << 4) | (buffer[i - 1] >> 4));
        buffer[0] = uint8_t((buffer[0] << 4) | d);
    }
}

uint32_t HexToDWord(const QString &text)
{
    uint8_t b[4];
    HexToBytes(text, 4, b);
    // The bytes are assembled little-endian, so "1A3" gives 0x000001A3; with more than 8 digits
    // only the last 8 remain.
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

uint32_t IntToBcd(int64_t value)
{
    if (value < 0)
        throw EConvertError(LoadResString(SInvalidHEXNumber));
    // Only 8 decimal digits fit in 32 bits at 4 bits each, so 123456789 becomes 23456789 and then
    // 0x23456789.
    value %= 100000000;
    uint32_t bcd = 0;
    // Each pass puts the lowest remaining decimal digit into the next nibble up. A value of 0
    // skips the loop and gives 0.
    for (int shift = 0; value > 0; shift += 4, value /= 10)
        bcd |= uint32_t(value % 10) << shift;
    return bcd;
}

// ---- Bits ----------------------------------------------------------------------

bool GetBit(uint32_t index, const uint8_t *buffer)
{
    // There is no bounds check: index / 8 must lie inside buffer.
    return (buffer[index / 8] >> (index % 8)) & 1;
}

void SetBit(uint32_t index, uint8_t *buffer, bool value)
{
    const uint8_t mask = uint8_t(1u << (index % 8));
    if (value)
        buffer[index / 8] |= mask;
    else
        buffer[index / 8] &= uint8_t(~mask);
}

void ReverseBits(int count, uint8_t *buffer, qsizetype bufferSize)
{
    if (count < 1 || bufferSize <= 0)
        return;
    const int64_t totalBits = int64_t(bufferSize) * 8;
    // Limits count so that every bit index used below stays inside bufferSize bytes.
    if (count > totalBits)
        count = int(totalBits);
    // Swaps bits from both ends toward the middle; an odd count leaves the centre bit in place.
    // With count 3 on byte 0b00000110, bits 0 and 2 swap, giving 0b00000011.
    for (int i = 0, j = count - 1; i < j; ++i, --j) {
        const bool a = GetBit(uint32_t(i), buffer);
        SetBit(uint32_t(i), buffer, GetBit(uint32_t(j), buffer));
        SetBit(uint32_t(j), buffer, a);
    }
    // The rest of the last 32-bit word becomes 0, as far as the buffer reaches.
    const int64_t wordEnd = std::min<int64_t>((int64_t(count) + 31) / 32 * 32, totalBits);
    // With count 3 in a 1-byte buffer, wordEnd = min(32, 8) = 8, so bits 3 to 7 are cleared. With
    // count 40 in 8 bytes, wordEnd = 64.
    for (int64_t i = count; i < wordEnd; ++i)
        SetBit(uint32_t(i), buffer, false);
}

// ---- Number formatting -----------------------------------------------------------

QString FormatInt(int width, int64_t value)
{
    // The magnitude as unsigned, so that INT64_MIN does not overflow.
    const uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    QString digits = QString::number(magnitude);
    const QString sign = value < 0 ? QStringLiteral("-") : QString();
    if (width > 0) {
        // The pad counts the sign: width 6 and -42 give pad 6 - 1 - 2 = 3, hence "-00042". When
        // the number is already wider than width, nothing is cut.
        const qsizetype pad = width - sign.size() - digits.size();
        if (pad > 0)
            digits.prepend(QString(pad, QLatin1Char('0')));
    } else if (width < 0) {
        // Inserts a comma before every third digit from the right: "1234567" gets one at index 4,
        // then at index 1. The sign is added afterwards, so no comma ever follows it.
        for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
            digits.insert(i, QLatin1Char(','));
    }
    return sign + digits;
}

// ---- Files --------------------------------------------------------------------------

QDateTime FileTimeToDateTime(TFileTime time)
{
    // Subtracting the epoch gives 100 ns units since 1970, and dividing by 10000 gives
    // milliseconds. floorDiv rounds toward earlier times, so -1 unit lands on -1 ms, not 0.
    return QDateTime::fromMSecsSinceEpoch(floorDiv(time - UnixEpochAsFileTime, 10000), Qt::UTC);
}

TFileTime DateTimeToFileTime(const QDateTime &time)
{
    // This is the inverse only to the millisecond: sub-millisecond units dropped by
    // FileTimeToDateTime do not come back.
    return time.toMSecsSinceEpoch() * 10000 + UnixEpochAsFileTime;
}

int32_t FileSizeOf(const QString &path)
{
    FileHandle f(path, O_RDONLY);
    struct stat st;
    if (!f.IsOpen() || ::fstat(f.Fd(), &st) != 0)
        throw EKqappException(EKqappException::ecFileIO);
    // 2^31 bytes is the first size that int32_t cannot hold.
    if (st.st_size >= (int64_t(1) << 31))
        throw EKqappException(EKqappException::ecFileTooLarge);
    return int32_t(st.st_size);
}

bool GetFileWriteTime(const QString &path, TFileTime &time)
{
    return writeTimeOf(path, time);
}

void SetFileWriteTime(const QString &path, TFileTime time)
{
    // The descriptor is opened for writing; when that fails, the function returns without any
    // change.
    FileHandle f(path, O_WRONLY);
    if (!f.IsOpen())
        return;
    const int64_t units = time - UnixEpochAsFileTime;
    struct timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time as it is; only the modification time in times[1] is set.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(floorDiv(units, 10000000));
    // Floor division keeps tv_nsec between 0 and 999999900 for times before 1970: units -1 gives
    // tv_sec -1 and tv_nsec 999999900.
    times[1].tv_nsec = long((units - floorDiv(units, 10000000) * 10000000) * 100);
    ::futimens(f.Fd(), times);
}

int CompareFileWriteTimes(const QString &first, const QString &second)
{
    TFileTime a, b;
    // An unreadable first file counts as older even when the second is unreadable too, so two
    // missing paths give -1.
    if (!writeTimeOf(first, a))
        return -1;
    if (!writeTimeOf(second, b))
        return 1;
    return a < b ? -1 : (a > b ? 1 : 0);
}

QString CreateTempFile()
{
    QTemporaryFile file(Paths::PrivateTempFolder() + QStringLiteral("KQTXXXXXX"));
    // Without this the file would be deleted when it goes out of scope at return, and the returned
    // path would point at nothing.
    file.setAutoRemove(false);
    if (!file.open())
        throw EKqappException(EKqappException::ecFileIO);
    return file.fileName();
}

QString GetUniqueTempName(const QString &extension)
{
    // Rejecting '/' keeps the file that is made inside the private temporary folder.
    if (extension.contains(QLatin1Char('/')))
        throw EConvertError(QStringLiteral("Invalid file extension \"%1\".").arg(extension));
    const QString folder = Paths::PrivateTempFolder();
    // O_EXCL makes the name ours at the moment it is found free.
    for (int n = 1; n < 1000000; ++n) {
        const QString path = folder + QString::number(n) + extension;
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a name clash moves on to the next n. Any other error ends the search at once, as
        // does running out of numbers, and both reach the throw below.
        if (errno != EEXIST)
            break;
    }
    throw EKqappException(EKqappException::ecFileIO);
}

QString StripExtension(const QString &text)
{
    // Only the last dot counts: "x.tar.gz" gives "x.tar".
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? text : text.left(dot);
}

// ---- Text lines and key=value pairs -------------------------------------------------

void ReadTextLine(TBoundedReader &stream, QString &line)
{
    QByteArray bytes;
    while (!stream.AtEnd()) {
        const uint8_t b = stream.ReadU8();
        // CR ends the line without reading further, so a following LF stays in the stream and is
        // skipped as the first byte of the next call.
        if (b == '\r') {
            line = FromAnsi(bytes);
            return;
        }
        if (b != '\n')
            bytes.append(char(b));
    }
    line = FromAnsi(bytes);
    // line is set before the throw so that the caller still has the partial last line.
    throw EStreamError();
}

void SplitKeyValue(const QString &line, QString &key, QString &value)
{
    // Only the first '=' splits: "a=b=c" gives key "a" and value "b=c".
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) {
        key = trimControls(line);
        value.clear();
    } else {
        key = trimControls(line.left(eq));
        value = trimControls(line.mid(eq + 1));
    }
}

// ---- Rectangles ----------------------------------------------------------------------

TRect PointsToRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return TRect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

void MoveRectTo(TRect &rect, int32_t x, int32_t y)
{
    // Right and Bottom shift by the offset from the old corner before Left and Top change.
    // {2,3,7,9} moved to (0,0) gives {0,0,5,6}.
    rect.Right += x - rect.Left;
    rect.Bottom += y - rect.Top;
    rect.Left = x;
    rect.Top = y;
}

// ---- PNG byte routines -------------------------------------------------------------------

uint32_t FourCharCode(const char *text)
{
    // Each char is cast to uint8_t first, so characters above 127 do not sign-extend into the
    // higher bytes; text must hold at least four chars.
    return uint32_t(uint8_t(text[0])) | (uint32_t(uint8_t(text[1])) << 8) | (uint32_t(uint8_t(text[2])) << 16) |
           (uint32_t(uint8_t(text[3])) << 24);
}

uint32_t SwapBytes32(uint32_t value)
{
    // 0x11223344 becomes 0x44332211.
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

uint32_t PngChunkCrc(uint32_t length, uint32_t type, const void *data)
{
    // The type is split low byte first, which restores the characters in the order FourCharCode
    // packed them.
    const uint8_t typeBytes[4] = {uint8_t(type), uint8_t(type >> 8), uint8_t(type >> 16), uint8_t(type >> 24)};
    TCRC32 crc;
    crc.Update(typeBytes, 4);
    // Chunk lengths stay below 2^31 (PNG's own limit); feed larger ones in parts all the same.
    const auto *p = static_cast<const uint8_t *>(data);
    for (uint32_t left = length; left > 0;) {
        // Parts of at most 2^30 bytes fit the int32_t length that Update takes.
        const uint32_t part = std::min<uint32_t>(left, 0x40000000u);
        crc.Update(p, int32_t(part));
        p += part;
        left -= part;
    }
    return crc.Value();
}

void WritePngChunk(TStreamWriter &stream, uint32_t length, uint32_t type, const void *data)
{
    // Length and CRC are byte-swapped to come out big-endian, while type is written as is so its
    // bytes keep the FourCharCode character order.
    stream.WriteU32(SwapBytes32(length));
    stream.WriteU32(type);
    // A zero-length chunk writes no data, and PngChunkCrc reads none for it either.
    if (length != 0)
        stream.Write(data, qsizetype(length));
    stream.WriteU32(SwapBytes32(PngChunkCrc(length, type, data)));
}

void UpdateAdler32(uint32_t &adler, const void *data, size_t length)
{
    // zlib's unrolled sums: twice as fast at -O2 as a loop left for the
    // compiler to vectorise, and the PNG reader sums every inflated byte.
    const auto *p = static_cast<const Bytef *>(data);
    while (length > 0) {
        // adler32 takes a uInt length, so the input is fed in pieces of at most 2^30 bytes, with
        // the running value carried across pieces.
        const uInt n = uInt(std::min<size_t>(length, 1u << 30));
        adler = uint32_t(adler32(adler, p, n));
        p += n;
        length -= n;
    }
}

qsizetype PngRowBytes(int bitsPerPixel, int width)
{
    if (bitsPerPixel <= 0 || width <= 0)
        return 0;
    // Rounds up to whole bytes: width 5 at 2 bits per pixel is 10 bits, which gives 2 bytes.
    return (qsizetype(width) * bitsPerPixel + 7) / 8;
}

namespace {

// Writes row minus predict(left, up, upperLeft) for every byte into out (not
// row itself); neighbours outside the image (no prior row, the first pixel)
// count as 0.
template <typename Predict>
void FilterRow(qsizetype bpp, const uint8_t *row, const uint8_t *prior, uint8_t *out, qsizetype rowBytes,
               Predict predict)
{
    // first is the number of bytes with no left neighbour, cut to rowBytes for rows shorter than
    // one pixel.
    const qsizetype first = std::min(bpp, rowBytes);
    if (prior) {
        for (qsizetype i = 0; i < first; ++i)
            out[i] = uint8_t(row[i] - predict(0, prior[i], 0));
        for (qsizetype i = first; i < rowBytes; ++i)
            out[i] = uint8_t(row[i] - predict(row[i - bpp], prior[i], prior[i - bpp]));
    } else {
        for (qsizetype i = 0; i < first; ++i)
            out[i] = uint8_t(row[i] - predict(0, 0, 0));
        for (qsizetype i = first; i < rowBytes; ++i)
            out[i] = uint8_t(row[i] - predict(row[i - bpp], 0, 0));
    }
}

qsizetype PngBytesPerPixel(int bitsPerPixel)
{
    // Formats below 8 bits still use a left distance of 1 byte: 2 bits per pixel gives 1, and 24
    // gives 3.
    return std::max(1, (bitsPerPixel + 7) / 8);
}

// Filters height rows in place, from the last up, so that each row is
// predicted from the unfiltered row above it.
void FilterRowsInPlace(int filterType, int bitsPerPixel, int width, int height, uint8_t *data)
{
    const qsizetype rowBytes = PngRowBytes(bitsPerPixel, width);
    if (rowBytes == 0 || height <= 0)
        return;
    std::vector<uint8_t> filtered(static_cast<size_t>(rowBytes));
    // Works bottom up because filtering row y reads row y - 1, which must still be unfiltered. The
    // copy goes through filtered because out must not overlap row.
    for (qsizetype y = height - 1; y >= 0; --y) {
        uint8_t *row = data + y * rowBytes;
        PngFilterRow(filterType, bitsPerPixel, row, y > 0 ? row - rowBytes : nullptr, filtered.data(), rowBytes);
        std::memcpy(row, filtered.data(), filtered.size());
    }
}

} // namespace

void PngFilterRow(int filterType, int bitsPerPixel, const uint8_t *row, const uint8_t *prior, uint8_t *out,
                  qsizetype rowBytes)
{
    const qsizetype bpp = PngBytesPerPixel(bitsPerPixel);
    switch (filterType) {
    case 1: FilterRow(bpp, row, prior, out, rowBytes, [](uint8_t l, uint8_t, uint8_t) { return l; }); break;
    case 2: FilterRow(bpp, row, prior, out, rowBytes, [](uint8_t, uint8_t u, uint8_t) { return u; }); break;
    case 3:
        FilterRow(bpp, row, prior, out, rowBytes,
                  [](uint8_t l, uint8_t u, uint8_t) { return uint8_t((int(l) + u) / 2); });
        break;
    case 4: FilterRow(bpp, row, prior, out, rowBytes, PaethPredictor); break;
    // Type 0 and unknown types copy the row unchanged.
    default: std::memcpy(out, row, size_t(rowBytes)); break;
    }
}

void PngFilterSub(int bitsPerPixel, int width, int height, uint8_t *data)
{
    FilterRowsInPlace(1, bitsPerPixel, width, height, data);
}

void PngFilterUp(int bitsPerPixel, int width, int height, uint8_t *data)
{
    FilterRowsInPlace(2, bitsPerPixel, width, height, data);
}

void PngFilterAverage(int bitsPerPixel, int width, int height, uint8_t *data)
{
    FilterRowsInPlace(3, bitsPerPixel, width, height, data);
}

void PngFilterPaeth(int bitsPerPixel, int width, int height, uint8_t *data)
{
    FilterRowsInPlace(4, bitsPerPixel, width, height, data);
}

void WriteFilteredRows(int bitsPerPixel, int width, int height, const QByteArray &rows, TStreamWriter &stream,
                       int filterType)
{
    const qsizetype rowBytes = PngRowBytes(bitsPerPixel, width);
    if (rowBytes == 0 || height <= 0)
        return;
    Q_ASSERT(rows.size() >= rowBytes * height);
    // Unknown types become 0, so the type byte that is written matches the unchanged rows
    // PngFilterRow produces for them.
    if (filterType < 1 || filterType > 4)
        filterType = 0;
    const auto *data = reinterpret_cast<const uint8_t *>(rows.constData());
    // An extra byte at the front holds the filter type; it is set once because every row uses the
    // same type.
    std::vector<uint8_t> out(size_t(rowBytes) + 1);
    out[0] = uint8_t(filterType);
    for (qsizetype y = 0; y < height; ++y) {
        const uint8_t *row = data + y * rowBytes;
        // rows is never modified, so top-down order is fine: each row is filtered against the
        // original row above it.
        PngFilterRow(filterType, bitsPerPixel, row, y > 0 ? row - rowBytes : nullptr, out.data() + 1, rowBytes);
        stream.Write(out.data(), qsizetype(out.size()));
    }
}

void WriteFilteredRows(int bitsPerPixel, const QImage &bitmap, TStreamWriter &stream, int filterType)
{
    // Only 24 and 2 pass through; 8, for example, becomes 4.
    if (bitsPerPixel != 24 && bitsPerPixel != 2)
        bitsPerPixel = 4;
    TStreamWriter rows;
    // The rows are first produced into a memory writer, then filtered from its Data() into stream.
    WritePixelRows(bitsPerPixel, bitmap, rows);
    WriteFilteredRows(bitsPerPixel, bitmap.width(), bitmap.height(), rows.Data(), stream, filterType);
}

// ---- Application routines ---------------------------------------------------------------

bool AddFontFamilyProc(const QString &faceName, QStringList &list)
{
    if (!faceName.startsWith(QLatin1Char('@')) && !list.contains(faceName))
        list.append(faceName);
    return true;
}

QStringList ListFontFamilies()
{
    QStringList list;
    for (const QString &family : QFontDatabase::families())
        AddFontFamilyProc(family, list);
    return list;
}

QCursor CreateSquareCursor(int size)
{
    size = std::max(size, 1);
    // In a cursor bitmap color1 is black and color0 white where the mask is set.
    QBitmap shape(size, size);
    shape.fill(Qt::color1);
    // Sizes 1 and 2 have no interior, so the whole square stays color1.
    if (size > 2) {
        QPainter painter(&shape);
        painter.fillRect(1, 1, size - 2, size - 2, Qt::color0);
    }
    QBitmap mask(size, size);
    mask.fill(Qt::color1);
    // An all-color1 mask makes every pixel opaque; the hot spot is the centre, (4, 4) for size 9.
    return QCursor(shape, mask, size / 2, size / 2);
}
