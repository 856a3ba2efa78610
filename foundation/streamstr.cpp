/*
 * Writes and reads length-prefixed strings, Base64-encodes a stream, and scans tokens and numbers
 * out of a byte stream. The scanners all read a byte and, when it is not to be consumed, move the
 * position back over it with pushBack. ReadNumber chains SkipDelimiters, SkipHexPrefix and then
 * ReadHexNumber or its own decimal loop, so each caller sees one position that has already moved
 * past the delimiters and any prefix.
 */
#include "foundation/streamstr.h"

#include "foundation/utilit.h"
#include "platform/codepage.h"

#include <algorithm>

void WriteShortStr(TStreamWriter &stream, const QString &text)
{
    // The 255-byte limit keeps the length within the u8 prefix, so the cast below cannot wrap.
    const QByteArray bytes = ToAnsi(text, 255);
    stream.WriteU8(uint8_t(bytes.size()));
    stream.WriteBytes(bytes);
}

void ReadShortStr(TBoundedReader &stream, QString &text)
{
    const uint8_t n = stream.ReadU8();
    if (n > 0)
        text = FromAnsi(stream.ReadBytes(n));
}

void WriteWordStr(TStreamWriter &stream, const QString &text)
{
    const QByteArray bytes = ToAnsi(text);
    // The check comes before any write, so nothing reaches the stream for a refused text.
    if (bytes.size() > 0xFFFF)
        throw EConvertError(QStringLiteral("The text is too long to store (%1 bytes, at most 65535).").arg(bytes.size()));
    stream.WriteU16(uint16_t(bytes.size()));
    stream.WriteBytes(bytes);
}

void ReadWordStr(TBoundedReader &stream, QString &text)
{
    const uint16_t n = stream.ReadU16();
    if (n > 0)
        text = FromAnsi(stream.ReadBytes(n));
}

void WriteWideStr(TStreamWriter &stream, const QString &text)
{
    // The count is in UTF-16 units, so a character outside the BMP counts twice and is written as
    // its surrogate pair.
    stream.WriteU32(uint32_t(text.size()));
    for (QChar c : text)
        stream.WriteU16(c.unicode());
}

void ReadWideStr(TBoundedReader &stream, QString &text)
{
    const uint32_t n = stream.ReadU32();
    // The product is taken in qsizetype, so a count near 2^32 does not wrap, and all n * 2 bytes
    // are required before n units are allocated.
    stream.Require(qsizetype(n) * 2);
    QString s(qsizetype(n), Qt::Uninitialized);
    for (uint32_t i = 0; i < n; ++i)
        s[i] = QChar(stream.ReadU16());
    text = s;
}

// ---- Base64 ---------------------------------------------------------------------

const char Base64Alphabet[66] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

void Base64EncodeStream(TBoundedReader &source, TStreamWriter &destination)
{
    while (!source.AtEnd()) {
        // Five bytes left give a group of 3, then a group of 2 whose in[2] stays 0: three
        // characters and one "=".
        const qsizetype n = std::min<qsizetype>(source.Remaining(), 3);
        uint8_t in[3] = {0, 0, 0};
        source.Read(in, n);
        const char out[4] = {
            Base64Alphabet[in[0] >> 2],
            Base64Alphabet[((in[0] & 0x03) << 4) | (in[1] >> 4)],
            n > 1 ? Base64Alphabet[((in[1] & 0x0F) << 2) | (in[2] >> 6)] : '=',
            n > 2 ? Base64Alphabet[in[2] & 0x3F] : '=',
        };
        destination.Write(out, 4);
    }
}

// ---- Token scanner ------------------------------------------------------------------

namespace {
void pushBack(TBoundedReader &stream, qsizetype count = 1)
{
    // Only correct when the last count bytes were just read.
    stream.Seek(stream.Position() - count);
}

bool isDecDigit(uint8_t b)
{
    return b >= '0' && b <= '9';
}
}

bool IsTokenDelimiter(char32_t c)
{
    switch (c) {
    case ' ': case ',': case '\r': case '\n': case ';': case ':': case '.':
    case '/': case '-': case '=': case '{': case '}': case '(': case ')':
    case '[': case ']': case '+': case '*': case '\'': case '"':
        return true;
    default:
        return false;
    }
}

void SkipControlPrefix(TBoundedReader &stream)
{
    if (stream.AtEnd())
        return;
    const uint8_t b = stream.ReadU8();
    if (b == '^') {
        if (!stream.AtEnd())
            stream.ReadU8();
    } else if (b >= 32) {
        // A byte below 32 stays consumed; from 32 up it is put back.
        pushBack(stream);
    }
}

void SkipDelimiters(TBoundedReader &stream)
{
    while (!stream.AtEnd()) {
        if (!IsTokenDelimiter(stream.ReadU8())) {
            pushBack(stream);
            return;
        }
    }
}

QString ReadToken(TBoundedReader &stream, int maxLength)
{
    SkipDelimiters(stream);
    QByteArray token;
    for (int i = 0; i < maxLength && !stream.AtEnd(); ++i) {
        const uint8_t b = stream.ReadU8();
        if (IsTokenDelimiter(b))
            break;
        // A control code, as '^' and a letter or as the raw byte, begins the
        // next part of a reply: it ends the token and stays to be read.
        if (b == '^' || b < 32) {
            pushBack(stream);
            break;
        }
        token.append(char(b));
    }
    return FromAnsi(token);
}

bool ReadHexNumber(TBoundedReader &stream, uint32_t &value)
{
    SkipDelimiters(stream);
    value = 0;
    bool any = false;
    while (!stream.AtEnd()) {
        // The first byte that is not a hex digit leaves the loop already consumed.
        const int d = HexDigitValue(QChar(stream.ReadU8()));
        if (d < 0)
            break;
        // Wraps modulo 2^32; "100000000" gives 0.
        value = value * 16 + uint32_t(d);
        any = true;
    }
    return any;
}

bool SkipHexPrefix(TBoundedReader &stream)
{
    qsizetype read = 0;
    uint8_t b[2] = {0, 0};
    while (read < 2 && !stream.AtEnd())
        b[read++] = stream.ReadU8();
    // "0x1F" returns true, leaving the position on "1". "07" puts both bytes back, and a single
    // byte at the end puts back one.
    if (read == 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X'))
        return true;
    pushBack(stream, read);
    return false;
}

bool ReadNumber(TBoundedReader &stream, uint32_t &value)
{
    SkipDelimiters(stream);
    // ReadHexNumber skips delimiters again, so "0x,1F" still reads 0x1F.
    if (SkipHexPrefix(stream))
        return ReadHexNumber(stream, value);
    value = 0;
    bool any = false;
    while (!stream.AtEnd()) {
        const uint8_t b = stream.ReadU8();
        if (!isDecDigit(b))
            break;
        value = value * 10 + uint32_t(b - '0');
        any = true;
    }
    return any;
}
