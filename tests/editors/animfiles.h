#pragma once
// GIF files of many frames, written as a script writes them, that the
// animation tests and bench_anim open.
#include "foundation/gif89a.h"
#include "foundation/kqstream.h"
#include "foundation/signcolor.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <algorithm>

namespace testsupport {
// `frames` frames of w x h at (0, 0), frame i filled whole with colour
// 1 + i mod 255 of a 256-colour global table and kept under the next: every
// frame differs from the one before in every pixel.
inline QByteArray fullColourFramesGif(int w, int h, int frames)
{
    QList<QRgb> colors;
    for (int i = 0; i < 256; ++i)
        colors << qRgb(i, (i * 7) & 255, (i * 13) & 255);
    QImage table(1, 1, QImage::Format_Indexed8);
    table.setColorTable(colors);
    TStreamWriter out;
    TGifHeader header;
    header.ScreenWidth = uint16_t(w);
    header.ScreenHeight = uint16_t(h);
    const int depth = WriteGifHeader(header, out, table, sctTriColour65536);
    QByteArray coded[255]; // the 255 different frames, each coded once
    for (int i = 0; i < frames; ++i) {
        QByteArray &frame = coded[i % 255];
        if (frame.isEmpty()) {
            QImage fill(w, h, QImage::Format_Indexed8);
            fill.setColorTable(colors);
            fill.fill(uint(1 + i % 255));
            TStreamWriter one;
            one.Write("\x21\xF9\x04\x04\x04\x00\x00\x00", 8); // kept, 4/100 s
            WriteGifImage(depth, one, fill, QPoint(0, 0), sctTriColour65536);
            frame = one.Data();
        }
        out.WriteBytes(frame);
    }
    out.WriteU8(0x3B);
    return out.Data();
}

} // namespace testsupport

namespace testsupport {
// `frames` frames of w x h on a screen of that size (four colours: black,
// red, lime, yellow) whose LZW data run far past their pixels: a clear code,
// the root 1, the codes 6 to 4095 (each one value longer than the one
// before) and then code 4095 again and again, about dataBytes of codes a
// frame, and the end code. Every pixel is red.
inline QByteArray pastFrameGif(int w, int h, int frames, qsizetype dataBytes)
{
    QByteArray gif("GIF89a");
    const auto u16 = [&gif](int v) { gif.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    u16(w);
    u16(h);
    gif.append(char(0x81)).append(char(0)).append(char(0));
    gif.append(QByteArray::fromHex("000000" "ff0000" "00ff00" "ffff00"));
    QByteArray codes;
    uint32_t acc = 0;
    int bits = 0, width = 3, next = 6;
    const auto put = [&](int code) {
        acc |= uint32_t(code) << bits;
        bits += width;
        for (; bits >= 8; bits -= 8, acc >>= 8)
            codes.append(char(acc & 0xFF));
    };
    // The width the decoder reads the next code at, after it took this one.
    const auto added = [&] {
        if (next < 4096 && ++next == (1 << width) && width < 12)
            ++width;
    };
    put(4);
    put(1);
    for (int c = 6; c < 4096 && codes.size() < dataBytes; ++c) {
        put(c);
        added();
    }
    while (codes.size() < dataBytes) {
        put(4095);
        added();
    }
    put(5);
    if (bits > 0)
        codes.append(char(acc & 0xFF));
    for (int i = 0; i < frames; ++i) {
        gif.append(QByteArray::fromHex("21f904" "04" "0200" "00" "00")); // kept, 2/100 s
        gif.append(char(0x2C));
        u16(0);
        u16(0);
        u16(w);
        u16(h);
        gif.append(char(0)).append(char(2));
        for (qsizetype pos = 0; pos < codes.size(); pos += 255) {
            const qsizetype n = std::min<qsizetype>(255, codes.size() - pos);
            gif.append(char(n)).append(codes.constData() + pos, n);
        }
        gif.append(char(0));
    }
    return gif.append(';');
}
} // namespace testsupport
