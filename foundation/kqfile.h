#pragma once
// A file of the sign's file store as it travels between program and sign:
// name, attribute, a date and time packed into 5 bytes, size and bytes. The
// 28-byte file header of every write request is the first part of the sign's
// 32-byte directory entry, so both come from one layout here.
#include "foundation/datetimefmt.h"
#include "foundation/utilit.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

class TBoundedReader;

// Reads width bits (at most 32) starting at bit firstBit of buffer, least
// significant bit first (bit n is bit n mod 8 of byte n div 8); right-aligned.
uint32_t ReadBitField(const uint8_t *buffer, uint32_t firstBit, uint32_t width);
// Writes the low width bits (at most 32) of source the same way; the other
// bits of the buffer keep their values.
void WriteBitField(uint8_t *buffer, uint32_t firstBit, uint32_t source, uint32_t width);

// The platform's calendar record of a moment (day of week and milliseconds
// are carried but not packed).
struct TSystemTime {
    uint16_t Year = 0;
    uint16_t Month = 0;
    uint16_t DayOfWeek = 0;
    uint16_t Day = 0;
    uint16_t Hour = 0;
    uint16_t Minute = 0;
    uint16_t Second = 0;
    uint16_t Milliseconds = 0;
};

// Date and time of a sign file: a 40-bit little-endian bit field of second
// (6 bits), minute (6), hour (5), day (5), month (4) and year (14). A value
// wider than its field keeps only the field's low bits.
class TKQFileTime {
public:
    static constexpr int PackedSize = 5;

    void GetPacked(uint8_t *buffer) const;
    void SetPacked(const uint8_t *buffer);
    void Assign(const TKQFileTime &other) { SetPacked(other.Packed); }

    uint32_t Second() const { return ReadBitField(Packed, 0, 6); }
    uint32_t Minute() const { return ReadBitField(Packed, 6, 6); }
    uint32_t Hour() const { return ReadBitField(Packed, 12, 5); }
    uint32_t Day() const { return ReadBitField(Packed, 17, 5); }
    uint32_t Month() const { return ReadBitField(Packed, 22, 4); }
    uint32_t Year() const { return ReadBitField(Packed, 26, 14); }
    void SetSecond(uint32_t v) { WriteBitField(Packed, 0, v, 6); }
    void SetMinute(uint32_t v) { WriteBitField(Packed, 6, v, 6); }
    void SetHour(uint32_t v) { WriteBitField(Packed, 12, v, 5); }
    void SetDay(uint32_t v) { WriteBitField(Packed, 17, v, 5); }
    void SetMonth(uint32_t v) { WriteBitField(Packed, 22, v, 4); }
    void SetYear(uint32_t v) { WriteBitField(Packed, 26, v, 14); }

    void SetSystemTime(const TSystemTime &time);
    // The system file time (UTC) taken as local time.
    void SetFileTime(TFileTime time);
    void SetDateTime(TDateTime time);
    // Packs the local date and time of the value, whatever its zone.
    void SetDateTime(const QDateTime &time);

    // "year.month.day hh:mm", e.g. "2007.3.5 09:05"; seconds are not shown.
    QString AsString() const;

    friend bool operator==(const TKQFileTime &a, const TKQFileTime &b);

    uint8_t Packed[PackedSize] = {};
};

// One file of the sign's store. Data holds Size bytes, or nothing (a listing
// entry); a buffer wrapped with QByteArray::fromRawData is borrowed, not copied.
class TKQFile {
public:
    QString Name;
    uint8_t Attr = 0;
    TKQFileTime Time;
    uint32_t Size = 0;
    QByteArray Data;
    // Send the name unchanged; otherwise it goes out in lower case (ASCII).
    bool KeepName = false;

    // Name, attribute, time, size and KeepName; not the data.
    void Assign(const TKQFile &source);
    // As Assign, then Data becomes a copy of Size bytes of the source's data
    // (zero bytes where the source has none).
    void AssignWithData(const TKQFile &source);
};

// The sign's directory entry (32 bytes); its first 28 bytes are the file
// header of every write request. Little-endian.
struct TKQDirEntry {
    static constexpr int NameSize = 12;
    static constexpr int HeaderSize = 28;
    static constexpr int EntrySize = 32;
    // The shortest entry that still holds the size field.
    static constexpr int MinSizedEntry = 24;

    uint8_t Name[NameSize] = {};  // ANSI, zero-padded, no 0 byte when 12 long
    uint8_t Attr = 0;
    uint8_t Time[TKQFileTime::PackedSize] = {};
    uint16_t FirstCluster = 0;
    uint32_t FileSize = 0;
    uint32_t Crc = 0;

    // The 28 header bytes, or all 32 bytes of the entry.
    QByteArray HeaderBytes() const;
    QByteArray EntryBytes() const;
    // Reads the first min(length, 28) bytes of an entry of length bytes and
    // skips the rest; missing fields stay 0.
    static TKQDirEntry Read(TBoundedReader &reader, qsizetype length);

    // The name bytes up to the first 0 (all 12 when there is none).
    QString FileName() const;
    // Name, attribute, time and size into file (no data).
    void ToFile(TKQFile &file) const;
};

// The name as the sign gets it: lower case (ASCII letters only) unless keepName.
QString SignFileName(const QString &name, bool keepName);

// The one check of a sign file name, before it goes to the sign as a name or
// becomes part of a local path: 1 to 12 bytes in the code page, and no blank,
// control character, "/", "\" or "..".
bool IsPlainSignName(const QString &name);
// Raises Exception naming the file unless IsPlainSignName.
void CheckSignName(const QString &name);

// The header of a write request for file: its name turned into the sign's
// form (stored back into file.Name) and cut to 12 bytes, the attribute, the
// packed time, first cluster 0, the size and the CRC-32 of the data. Raises
// EConvertError for a name without ANSI bytes and Exception when the file
// holds fewer than Size bytes.
TKQDirEntry MakeFileHeader(TKQFile &file);
