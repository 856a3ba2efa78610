/*
 * Packs the 40-bit file time into bit fields, copies file records, and lays out the little-endian
 * directory entry whose first 28 bytes are the write-request header. MakeFileHeader combines them:
 * it checks the data length, puts the name into the sign's form, packs the time and takes a CRC-32
 * over exactly Size bytes. Name checks turn a code-page conversion failure into a refusal.
 */
#include "foundation/kqfile.h"

#include "foundation/crc.h"
#include "foundation/kqstream.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"

#include <QDateTime>
#include <algorithm>
#include <cstring>
#include <optional>

// Gathers the bits one at a time, so a field may cross a byte boundary; e.g. the hour at bit 12,
// width 5, takes bits 4 to 7 of byte 1 and bit 0 of byte 2.
uint32_t ReadBitField(const uint8_t *buffer, uint32_t firstBit, uint32_t width)
{
    width = std::min<uint32_t>(width, 32);
    uint32_t value = 0;
    for (uint32_t i = 0; i < width; ++i) {
        const uint32_t bit = firstBit + i;
        if (buffer[bit / 8] & (1u << (bit % 8)))
            value |= 1u << i;
    }
    return value;
}

// Sets or clears each bit of the field on its own, so neighbouring fields that share a byte keep
// their values.
void WriteBitField(uint8_t *buffer, uint32_t firstBit, uint32_t source, uint32_t width)
{
    width = std::min<uint32_t>(width, 32);
    for (uint32_t i = 0; i < width; ++i) {
        const uint32_t bit = firstBit + i;
        const uint8_t mask = uint8_t(1u << (bit % 8));
        if (source & (1u << i))
            buffer[bit / 8] |= mask;
        else
            buffer[bit / 8] &= uint8_t(~mask);
    }
}

// TKQFileTime -------------------------------------------------------------

void TKQFileTime::GetPacked(uint8_t *buffer) const
{
    std::memcpy(buffer, Packed, PackedSize);
}

void TKQFileTime::SetPacked(const uint8_t *buffer)
{
    std::memmove(Packed, buffer, PackedSize);
}

// Day of week and milliseconds are dropped; each value keeps only its field's low bits, so a year
// above 16383 wraps.
void TKQFileTime::SetSystemTime(const TSystemTime &time)
{
    SetYear(time.Year);
    SetMonth(time.Month);
    SetDay(time.Day);
    SetHour(time.Hour);
    SetMinute(time.Minute);
    SetSecond(time.Second);
}

void TKQFileTime::SetFileTime(TFileTime time)
{
    SetDateTime(FileTimeToDateTime(time));
}

void TKQFileTime::SetDateTime(TDateTime time)
{
    SetDateTime(DateTimeToQDateTime(time));
}

void TKQFileTime::SetDateTime(const QDateTime &time)
{
    // The sign lists every file in local time, whatever zone the value was
    // given in (a file's time on disk comes in UTC).
    const QDateTime local = time.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    TSystemTime st;
    st.Year = uint16_t(d.year());
    st.Month = uint16_t(d.month());
    st.Day = uint16_t(d.day());
    st.Hour = uint16_t(t.hour());
    st.Minute = uint16_t(t.minute());
    st.Second = uint16_t(t.second());
    SetSystemTime(st);
}

QString TKQFileTime::AsString() const
{
    return QStringLiteral("%1.%2.%3 %4:%5")
        .arg(Year())
        .arg(Month())
        .arg(Day())
        .arg(FormatInt(2, Hour()), FormatInt(2, Minute()));
}

bool operator==(const TKQFileTime &a, const TKQFileTime &b)
{
    return std::memcmp(a.Packed, b.Packed, TKQFileTime::PackedSize) == 0;
}

// TKQFile -----------------------------------------------------------------

void TKQFile::Assign(const TKQFile &source)
{
    Name = source.Name;
    Attr = source.Attr;
    Time.Assign(source.Time);
    Size = source.Size;
    KeepName = source.KeepName;
}

void TKQFile::AssignWithData(const TKQFile &source)
{
    Assign(source);
    // A fresh buffer of Size zero bytes, so bytes the source lacks stay zero: e.g. Size 10 with 6
    // source bytes leaves the last 4 zero.
    QByteArray copy(qsizetype(Size), '\0');
    if (!source.Data.isEmpty())
        std::memcpy(copy.data(), source.Data.constData(), std::min<size_t>(Size, size_t(source.Data.size())));
    Data = copy;
}

// TKQDirEntry -------------------------------------------------------------

QByteArray TKQDirEntry::HeaderBytes() const
{
    // The field order gives 12 + 1 + 5 + 2 + 4 + 4 = 28 bytes, the header size.
    TStreamWriter w;
    w.Write(Name, NameSize);
    w.WriteU8(Attr);
    w.Write(Time, TKQFileTime::PackedSize);
    w.WriteU16(FirstCluster);
    w.WriteU32(FileSize);
    w.WriteU32(Crc);
    return w.TakeData();
}

QByteArray TKQDirEntry::EntryBytes() const
{
    return HeaderBytes() + QByteArray(EntrySize - HeaderSize, '\0');
}

TKQDirEntry TKQDirEntry::Read(TBoundedReader &reader, qsizetype length)
{
    // Checked first, so a short stream raises before any field is read.
    reader.Require(length);
    uint8_t raw[HeaderSize] = {};
    // E.g. length 24 reads the fields up to the size and leaves the CRC zero; length 32 reads 28
    // and skips the 4 trailing bytes.
    const qsizetype kept = std::min<qsizetype>(length, HeaderSize);
    reader.Read(raw, kept);
    reader.Skip(length - kept);

    TBoundedReader fields(QByteArray(reinterpret_cast<const char *>(raw), HeaderSize));
    TKQDirEntry e;
    fields.Read(e.Name, NameSize);
    e.Attr = fields.ReadU8();
    fields.Read(e.Time, TKQFileTime::PackedSize);
    e.FirstCluster = fields.ReadU16();
    e.FileSize = fields.ReadU32();
    e.Crc = fields.ReadU32();
    return e;
}

QString TKQDirEntry::FileName() const
{
    const auto *p = reinterpret_cast<const char *>(Name);
    // strnlen stops at 12 because a full-length name carries no terminating zero.
    return FromAnsi(p, qsizetype(strnlen(p, NameSize)));
}

void TKQDirEntry::ToFile(TKQFile &file) const
{
    file.Name = FileName();
    file.Attr = Attr;
    file.Time.SetPacked(Time);
    file.Size = FileSize;
}

// File header -------------------------------------------------------------

QString SignFileName(const QString &name, bool keepName)
{
    if (keepName)
        return name;
    QString lower = name;
    // Only ASCII A to Z are lowered; other letters pass unchanged.
    for (QChar &c : lower) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return lower;
}

namespace {

// The name in the sign's code page; none when a character has no byte there.
std::optional<QByteArray> SignNameBytes(const QString &name)
{
    try {
        return ToAnsi(name);
    } catch (const Exception &) {
        return std::nullopt;
    }
}

}  // namespace

bool IsPlainSignName(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1String("..")))
        return false;
    for (QChar c : name) {
        // Rejects the blank and C0 controls, DEL, the C1 range 0x80 to 0x9F and both slashes.
        if (c.unicode() <= 32 || c.unicode() == 127 || (c.unicode() >= 0x80 && c.unicode() < 0xA0) || c == u'/' ||
            c == u'\\')
            return false;
    }
    const std::optional<QByteArray> bytes = SignNameBytes(name);
    // The 12-byte limit is in code-page bytes, so a character that takes two bytes there counts
    // twice.
    return bytes && bytes->size() <= TKQDirEntry::NameSize;
}

void CheckSignName(const QString &name)
{
    if (IsPlainSignName(name))
        return;
    // Converting again tells an unmappable name apart from one that breaks the other rules, which
    // picks the message.
    if (!SignNameBytes(name))
        throw Exception(QStringLiteral("\"%1\" has characters that the sign can not store in a file name.").arg(name));
    throw Exception(QStringLiteral("\"%1\" can not be used as a sign file name: it needs 1 to %2 characters "
                                       "without blanks, control characters, \"/\", \"\\\" or \"..\".")
                            .arg(name)
                            .arg(TKQDirEntry::NameSize));
}

TKQDirEntry MakeFileHeader(TKQFile &file)
{
    // Checked before the name is rewritten, so a refused file is left unchanged.
    if (file.Data.size() < qsizetype(file.Size))
        throw Exception(QStringLiteral("The data of \"%1\" is shorter than its size.").arg(file.Name));
    file.Name = SignFileName(file.Name, file.KeepName);
    const QByteArray name = ToAnsi(file.Name, TKQDirEntry::NameSize);

    TKQDirEntry e;
    std::memcpy(e.Name, name.constData(), size_t(name.size()));
    e.Attr = file.Attr;
    file.Time.GetPacked(e.Time);
    e.FirstCluster = 0;
    e.FileSize = file.Size;
    TCRC32 crc;
    // In pieces: the CRC routine counts in 32-bit signed lengths.
    const char *p = file.Data.constData();
    // Only Size bytes are counted, even when Data holds more; e.g. 3 GiB goes in three 1 GiB
    // pieces, each fitting int32_t.
    for (uint32_t done = 0; done < file.Size;) {
        const uint32_t n = std::min<uint32_t>(file.Size - done, 1u << 30);
        crc.Update(p + done, int32_t(n));
        done += n;
    }
    e.Crc = crc.Value();
    return e;
}
