#pragma once
// Shared by the ".kqt" tests: hand-made file bytes, chunk by chunk, and the
// message an action fails with.
#include "platform/exceptions.h"

#include <QByteArray>
#include <cstdint>
#include <initializer_list>

namespace kqtbytes {

inline QByteArray U32(uint32_t v)
{
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * i));
    return b;
}

inline QByteArray U8(uint8_t v)
{
    return QByteArray(1, char(v));
}

inline QByteArray Signature()
{
    return QByteArray("\x8BKQT\x0D\x0A\x1A\x0A", 8);
}

inline QByteArray Chunk(const char *tag, const QByteArray &data)
{
    return QByteArray(tag, 4) + U32(uint32_t(data.size())) + data;
}

inline QByteArray Cells(std::initializer_list<uint32_t> cells)
{
    QByteArray b;
    for (uint32_t c : cells)
        b += U32(c);
    return b;
}

inline QByteArray ShortStr(const QByteArray &s)
{
    return U8(uint8_t(s.size())) + s;
}

inline QByteArray FontRecord(const QByteArray &name, uint8_t charset, uint8_t style, int32_t size)
{
    return ShortStr(name) + U8(charset) + U8(style) + U32(uint32_t(size));
}

// A PAGE record (60 bytes) with every value given; the defaults are those
// of a new editor.
struct TPageValues {
    int32_t Width = 100, Height = 100;
    int32_t MarginLeft = 0, MarginRight = 0, MarginTop = 0, MarginBottom = 0;
    int32_t Background = 0, TextColor = 0;
    uint8_t HorzAlign = 1, VertAlign = 5;
    int32_t CharSpace = 0, LineSpace = 0;
    uint8_t Options = 1;
    int32_t TabSize = 32, OffsetX = 0, OffsetY = 0;

    QByteArray Bytes() const
    {
        auto i32 = [](int32_t v) { return U32(uint32_t(v)); };
        return i32(Width) + i32(Height) + i32(MarginLeft) + i32(MarginRight) + i32(MarginTop) +
               i32(MarginBottom) + i32(Background) + i32(TextColor) + U8(HorzAlign) + U8(VertAlign) +
               QByteArray(2, 0) + i32(CharSpace) + i32(LineSpace) + U8(Options) + QByteArray(3, 0) +
               i32(TabSize) + i32(OffsetX) + i32(OffsetY);
    }
};

// The PAGE record of a new editor.
inline QByteArray DefaultPage(int32_t textColor = 0)
{
    TPageValues page;
    page.TextColor = textColor;
    return page.Bytes();
}

inline QByteArray EmptyList()
{
    return U32(0);
}

inline QByteArray DefaultFontList()
{
    return U32(1) + FontRecord("Times New Roman", 1, 0, 8);
}

inline QByteArray DefaultParaList()
{
    return U32(1) + U32(0) + U32(0) + U32(0);
}

// A whole file around a TEXT chunk, with the lists given.
struct TFileParts {
    uint32_t Version = 1;
    QByteArray Page = DefaultPage();
    QByteArray Fonts = DefaultFontList();
    QByteArray Bitmaps = EmptyList();
    QByteArray Times = EmptyList();
    QByteArray Temps = EmptyList();
    QByteArray Decounters = EmptyList();
    QByteArray Paras = DefaultParaList();
    QByteArray Colors = EmptyList();
    QByteArray Text;
    QByteArray Extra;  // chunks before TEXT

    QByteArray Bytes() const
    {
        return Signature() + U32(Version) + Chunk("PAGE", Page) + Chunk("BIMG", U32(0) + U32(0)) +
               Chunk("FONT", Fonts) + Chunk("BTMP", Bitmaps) + Chunk("TIME", Times) +
               Chunk("TMPR", Temps) + Chunk("DECN", Decounters) + Chunk("PARA", Paras) +
               Chunk("COLR", Colors) + Extra + Chunk("TEXT", Text) + Chunk("FEND", {});
    }
};

// The message an action fails with, or "" when it succeeds.
template <class F>
QString FailureOf(F &&action)
{
    try {
        action();
    } catch (const Exception &e) {
        return e.Message();
    }
    return QString();
}

}  // namespace kqtbytes
