/*
 * TBoundedReader checks every read against the bytes left and raises EStreamError before copying,
 * decoding numbers little-endian; TStreamWriter appends in the same order and, with a sink,
 * flushes its buffer to the device, counting the flushed bytes so positions stay absolute.
 * ReadFile grows its buffer past the reported size only in steps capped just above maxSize, and
 * may stop early when its callback says enough. WriteFrom streams file bytes through the writer in
 * pieces.
 */
#include "foundation/kqstream.h"

#include "foundation/resstrings.h"
#include "platform/safefile.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <limits>

EStreamError::EStreamError() : Exception(LoadResString(SEndOfFile)) {}

TBoundedReader::TBoundedReader(const QByteArray &data) : FData(data) {}

void TBoundedReader::Seek(qsizetype pos)
{
    if (pos < 0 || pos > FData.size())
        throw EStreamError();
    FPos = pos;
}

void TBoundedReader::Require(qsizetype count) const
{
    // Negative counts are refused, so a length read as negative cannot move the reader backwards.
    if (count < 0 || count > Remaining())
        throw EStreamError();
}

void TBoundedReader::Skip(qsizetype count)
{
    Require(count);
    FPos += count;
}

void TBoundedReader::Read(void *dest, qsizetype count)
{
    Require(count);
    if (count > 0)
        std::memcpy(dest, FData.constData() + FPos, size_t(count));
    FPos += count;
}

uint8_t TBoundedReader::ReadU8()
{
    Require(1);
    // constData: the bytes are shared with whoever gave them, and writable
    // access would copy them all before the first one is read.
    return uint8_t(FData.constData()[FPos++]);
}

uint16_t TBoundedReader::ReadU16()
{
    uint8_t b[2];
    Read(b, 2);
    // Low byte first: bytes 34 12 give 0x1234.
    return uint16_t(b[0] | (b[1] << 8));
}

uint32_t TBoundedReader::ReadU32()
{
    uint8_t b[4];
    Read(b, 4);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

uint64_t TBoundedReader::ReadU64()
{
    // Read in its own statement because the two operands of | have no fixed order of evaluation,
    // and the low word must come first.
    const uint64_t lo = ReadU32();
    return lo | (uint64_t(ReadU32()) << 32);
}

float TBoundedReader::ReadFloat()
{
    const uint32_t bits = ReadU32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

double TBoundedReader::ReadDouble()
{
    const uint64_t bits = ReadU64();
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

QByteArray TBoundedReader::ReadBytes(qsizetype count)
{
    Require(count);
    QByteArray out = FData.mid(FPos, count);
    FPos += count;
    return out;
}

uint32_t TBoundedReader::ReadCount(qsizetype minItemSize, uint32_t maxCount)
{
    const uint32_t n = ReadU32();
    // Dividing instead of multiplying avoids overflow: with minItemSize 8 and 100 bytes left, at
    // most 12 items pass and 13 raises.
    if (n > maxCount || (minItemSize > 0 && qsizetype(n) > Remaining() / minItemSize))
        throw EStreamError();
    return n;
}

TBoundedReader TBoundedReader::Sub(qsizetype count)
{
    return TBoundedReader(ReadBytes(count));
}

namespace {

EStreamError CanNotRead(const QFile &file)
{
    return EStreamError(QStringLiteral("Can not read %1: %2").arg(file.fileName(), file.errorString()));
}

EStreamError TooLarge(const QFile &file, qint64 size)
{
    return EStreamError(QStringLiteral("%1 is too large (%2 bytes).").arg(file.fileName()).arg(size));
}

} // namespace

qint64 TBoundedReader::OpenFile(QFile &file, qint64 maxSize)
{
    if (!file.open(QIODevice::ReadOnly))
        throw EStreamError(QStringLiteral("Can not open %1: %2").arg(file.fileName(), file.errorString()));
    const qint64 size = file.size();
    // Refused on the reported size before any buffer is made.
    if (size > maxSize)
        throw TooLarge(file, size);
    return size;
}

QByteArray TBoundedReader::ReadFile(const QString &fileName, qsizetype maxSize,
                                    const std::function<bool(const QByteArray &)> &enough)
{
    QFile f(fileName);
    // Only the file's real size is reserved, never the cap; a file that grows
    // while it is read, or whose size the system does not know ahead (0), is
    // read on in pieces up to the cap.
    const qint64 size = OpenFile(f, maxSize);
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    qsizetype done = 0;
    // Where the bytes read so far are offered to `enough` next.
    qsizetype part = enough ? qsizetype(1) << 20 : std::numeric_limits<qsizetype>::max();
    for (;;) {
        // A full buffer grows by at most 64 KiB and at most one byte past maxSize, so an oversized
        // file is caught: with maxSize 100, 100 bytes grow to 101, and a 101st byte raises on the
        // next turn.
        if (done == data.size()) {
            if (done > maxSize)
                throw TooLarge(f, done);
            data.resize(done + std::min<qsizetype>(64 * 1024, maxSize - done + 1));
        }
        // Reading stops at part, so enough sees exactly 1, 2, 4 MiB and so on.
        const qint64 n = f.read(data.data() + done, std::min(data.size(), part) - done);
        if (n < 0)
            throw CanNotRead(f);
        if (n == 0)
            break;
        done += qsizetype(n);
        if (done == part) {
            // fromRawData wraps the bytes read so far without copying them.
            if (enough(QByteArray::fromRawData(data.constData(), done))) {
                data.truncate(done);
                return data;
            }
            part *= 2;
        }
    }
    if (done > maxSize)
        throw TooLarge(f, done);
    data.truncate(done);
    return data;
}

void TStreamWriter::WriteU16(uint16_t v)
{
    const char b[2] = {char(v), char(v >> 8)};
    FData.append(b, 2);
}

void TStreamWriter::WriteU32(uint32_t v)
{
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    FData.append(b, 4);
}

QByteArray U32Bytes(uint32_t v)
{
    TStreamWriter w;
    w.WriteU32(v);
    return w.TakeData();
}

void TStreamWriter::WriteU64(uint64_t v)
{
    WriteU32(uint32_t(v));
    WriteU32(uint32_t(v >> 32));
}

void TStreamWriter::WriteFloat(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    WriteU32(bits);
}

void TStreamWriter::WriteDouble(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    WriteU64(bits);
}

void TStreamWriter::PatchU32(qsizetype pos, uint32_t v)
{
    // pos is an absolute stream position; subtracting the flushed count gives its offset in the
    // unflushed buffer, so bytes already passed on cannot be patched.
    pos -= FFlushed;
    Q_ASSERT(pos >= 0 && pos + 4 <= FData.size());
    for (int i = 0; i < 4; ++i)
        FData[pos + i] = char(v >> (8 * i));
}

void TStreamWriter::Flush()
{
    if (!FSink || FData.isEmpty())
        return;
    FLargest = std::max(FLargest, FData.size());
    if (!WriteAll(*FSink, FData.constData(), FData.size()))
        throw Exception(QStringLiteral("Can not write: %1").arg(FSink->errorString()));
    FFlushed += FData.size();
    FData.clear();  // keeps its memory for the next piece
}

void TStreamWriter::WriteFrom(QFile &file, qint64 count)
{
    // With a sink, flushing first leaves the buffer holding only the file's pieces.
    Flush();
    while (count > 0) {
        const qsizetype start = FData.size();
        // Without a sink nothing is flushed, so the whole count is read into memory at once.
        const qsizetype piece = FSink ? qsizetype(std::min<qint64>(count, PieceSize)) : qsizetype(count);
        FData.resize(start + piece);
        for (qsizetype done = 0; done < piece;) {
            const qint64 n = file.read(FData.data() + start + done, piece - done);
            if (n <= 0) {
                // The partial piece is dropped so a later Flush never writes it; a read of 0 means
                // the file ended before count bytes.
                FData.truncate(start);
                if (n == 0)
                    throw EStreamError(QStringLiteral("Can not read %1: it ended early.").arg(file.fileName()));
                throw CanNotRead(file);
            }
            done += qsizetype(n);
        }
        count -= piece;
        Flush();
    }
}
