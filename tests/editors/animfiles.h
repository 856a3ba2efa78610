#pragma once
// GIF files of many frames, written as a script writes them, that the
// animation tests and bench_anim open.
#include "foundation/gif89a.h"
#include "foundation/kqstream.h"
#include "foundation/signcolor.h"

#include <QByteArray>
#include <QImage>
#include <QList>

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
