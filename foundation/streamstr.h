#pragma once
// The three string encodings of every persistent record: ShortStr (u8 length,
// ANSI bytes), WordStr (u16 length, ANSI bytes), WideStr (u32 count of UTF-16
// units). ANSI is the program's code page (platform/codepage).
#include "foundation/kqstream.h"

#include <QString>

// Cuts the text to its first 255 bytes, never inside a character. Throws
// EConvertError for a character that has no bytes in the ANSI code page.
void WriteShortStr(TStreamWriter &stream, const QString &text);
// A stored length of 0 leaves text as it was.
void ReadShortStr(TBoundedReader &stream, QString &text);

// Texts over 65,535 bytes are refused with EConvertError, not wrapped.
void WriteWordStr(TStreamWriter &stream, const QString &text);
// A stored length of 0 leaves text as it was.
void ReadWordStr(TBoundedReader &stream, QString &text);

void WriteWideStr(TStreamWriter &stream, const QString &text);
// A stored count of 0 gives an empty text.
void ReadWideStr(TBoundedReader &stream, QString &text);

// ---- Base64 (RFC 4648) -------------------------------------------------------

// The standard alphabet followed by the pad character.
extern const char Base64Alphabet[66];

// Encodes source from its position to its end: 4 characters per 3 bytes, a last
// group of 1 or 2 bytes as 2 or 3 characters padded with "=" to 4; no line breaks.
void Base64EncodeStream(TBoundedReader &source, TStreamWriter &destination);

// ---- Token scanner over a byte stream (the boot loader's replies) -------------
// A byte is pushed back by moving the position back by one.

// Blank , CR LF ; : . / - = { } ( ) [ ] + * ' and the double quote.
bool IsTokenDelimiter(char32_t c);

// Reads one byte: "^" also consumes the byte after it, a byte below 32 is
// consumed, any other byte is pushed back. Nothing happens at the end.
void SkipControlPrefix(TBoundedReader &stream);
// Skips delimiters; the first other byte is pushed back.
void SkipDelimiters(TBoundedReader &stream);
// SkipDelimiters, then at most maxLength bytes: "^" or a control byte (below
// 32, not a delimiter) ends the token and is pushed back, a delimiter ends it
// and is consumed, the end of the stream ends it.
QString ReadToken(TBoundedReader &stream, int maxLength);
// SkipDelimiters, then hex digits (wrapping at 32 bits) up to a byte that is not
// one (consumed) or the end; true when at least one digit was read.
bool ReadHexNumber(TBoundedReader &stream, uint32_t &value);
// Reads two bytes; true for "0x" or "0X", else the bytes read are pushed back.
bool SkipHexPrefix(TBoundedReader &stream);
// SkipDelimiters; a "0x" number as ReadHexNumber, else decimal digits (wrapping
// at 32 bits) up to a byte that is not one (consumed) or the end; true when at
// least one digit was read.
bool ReadNumber(TBoundedReader &stream, uint32_t &value);
