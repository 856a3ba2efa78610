#pragma once
// The three string encodings of every persistent record: ShortStr (u8 length,
// ANSI bytes), WordStr (u16 length, ANSI bytes), WideStr (u32 count of UTF-16
// units).
#include "foundation/kqstream.h"

#include <QString>

// Cuts the text to its first 255 bytes. Throws EConvertError for a character
// that has no ANSI byte.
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
