#pragma once
// The one bounded little-endian reader that every reader of outside bytes
// (files, clipboard, sign replies, network) uses, and the matching writer.
// A read past the end, or a count or length larger than the bytes left, raises
// EStreamError before anything is allocated.
#include "platform/exceptions.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <functional>

class QFile;
class QIODevice;

class EStreamError : public Exception {
public:
    using Exception::Exception;
    EStreamError();  // "End of file."
};

class TBoundedReader {
public:
    TBoundedReader() = default;
    explicit TBoundedReader(const QByteArray &data);

    qsizetype Size() const { return FData.size(); }
    qsizetype Position() const { return FPos; }
    qsizetype Remaining() const { return FData.size() - FPos; }
    bool AtEnd() const { return FPos >= FData.size(); }
    const QByteArray &Data() const { return FData; }

    // Moves to pos (0..Size()); anything else raises EStreamError.
    void Seek(qsizetype pos);
    void Skip(qsizetype count);
    // Raises EStreamError unless at least count bytes are left.
    void Require(qsizetype count) const;

    uint8_t ReadU8();
    int8_t ReadI8() { return int8_t(ReadU8()); }
    uint16_t ReadU16();
    int16_t ReadI16() { return int16_t(ReadU16()); }
    uint32_t ReadU32();
    int32_t ReadI32() { return int32_t(ReadU32()); }
    uint64_t ReadU64();
    int64_t ReadI64() { return int64_t(ReadU64()); }
    float ReadFloat();
    double ReadDouble();
    void Read(void *dest, qsizetype count);
    QByteArray ReadBytes(qsizetype count);
    // -1 at the end; does not move.
    int Peek() const { return AtEnd() ? -1 : uint8_t(FData[FPos]); }

    // A 32-bit count of items that take at least minItemSize bytes each:
    // refused when the bytes left cannot hold that many, or above maxCount.
    uint32_t ReadCount(qsizetype minItemSize, uint32_t maxCount = 0x7FFFFFFF);

    // A reader over the next count bytes (a chunk); this reader skips them.
    TBoundedReader Sub(qsizetype count);

    // The whole of a file of at most maxSize bytes; raises EStreamError with
    // a clear message when it cannot be read or is larger. With `enough`,
    // the file is read in parts of growing size (1 MB, 2 MB, 4 MB...) and
    // enough(the bytes read so far) may end the reading early: the result is
    // then those bytes.
    static QByteArray ReadFile(const QString &fileName, qsizetype maxSize,
                               const std::function<bool(const QByteArray &)> &enough = {});
    // Opens the file for reading and gives its size; raises EStreamError
    // naming it when it cannot be opened or is larger than maxSize.
    static qint64 OpenFile(QFile &file, qint64 maxSize);

private:
    QByteArray FData;
    qsizetype FPos = 0;
};

// Writes into memory, or with a sink into a device (a file being saved): the
// bytes wait in memory only until the next Flush or WriteFrom, so a large
// write costs no more memory than its pieces.
class TStreamWriter {
public:
    TStreamWriter() = default;
    explicit TStreamWriter(QIODevice *sink) : FSink(sink) {}

    // Bytes written so far, passed on or not.
    qsizetype Position() const { return FFlushed + FData.size(); }
    // What is not passed on yet (everything without a sink).
    const QByteArray &Data() const { return FData; }
    QByteArray TakeData() { return std::move(FData); }
    // The most bytes ever held in memory at once.
    qsizetype LargestBuffer() const { return std::max(FLargest, FData.size()); }

    void WriteU8(uint8_t v) { FData.append(char(v)); }
    void WriteI8(int8_t v) { WriteU8(uint8_t(v)); }
    void WriteU16(uint16_t v);
    void WriteI16(int16_t v) { WriteU16(uint16_t(v)); }
    void WriteU32(uint32_t v);
    void WriteI32(int32_t v) { WriteU32(uint32_t(v)); }
    void WriteU64(uint64_t v);
    void WriteI64(int64_t v) { WriteU64(uint64_t(v)); }
    void WriteFloat(float v);
    void WriteDouble(double v);
    void Write(const void *data, qsizetype count) { FData.append(static_cast<const char *>(data), count); }
    void WriteBytes(const QByteArray &bytes) { FData.append(bytes); }
    // count bytes of the file from its position, through the sink in pieces
    // of PieceSize; raises EStreamError naming the file when it holds fewer.
    void WriteFrom(QFile &file, qint64 count);
    // Passes what waits on to the sink (nothing without one); raises an
    // Exception with the device's reason when it refuses.
    void Flush();
    static constexpr qsizetype PieceSize = qsizetype(1) << 20;

    // Room for `more` bytes past the position in one piece of memory: a large
    // write grown step by step takes fresh memory from the system each step.
    void Reserve(qsizetype more)
    {
        if (more > FData.capacity() - FData.size())
            FData.reserve(std::max(FData.size() + more, 2 * FData.capacity()));
    }
    // Overwrites a 32-bit value written earlier (a length known only later)
    // and not passed on yet.
    void PatchU32(qsizetype pos, uint32_t v);
    // Drops what was written from pos on (a write given up half-way).
    void Truncate(qsizetype pos) { FData.truncate(pos - FFlushed); }

private:
    QIODevice *FSink = nullptr;
    QByteArray FData;
    qsizetype FFlushed = 0;
    qsizetype FLargest = 0;
};

// The four little-endian bytes of v (request arguments, handles).
QByteArray U32Bytes(uint32_t v);
