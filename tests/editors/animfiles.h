#pragma once
// GIF files of many frames, written as a script writes them, that the
// animation tests and bench_anim open.
#include "foundation/gif89a.h"
#include "foundation/kqstream.h"
#include "foundation/signcolor.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace testsupport {
// Appends a frame's image data: the LZW minimum code size, then the codes in
// sub-blocks of at most 255 bytes and the empty block that ends them.
inline void AppendImageData(QByteArray &gif, int codeSize, const QByteArray &codes)
{
    gif.append(char(codeSize));
    for (qsizetype pos = 0; pos < codes.size(); pos += 255) {
        const qsizetype n = std::min<qsizetype>(255, codes.size() - pos);
        gif.append(char(n)).append(codes.constData() + pos, n);
    }
    gif.append(char(0));
}

// Appends a frame's image data coding `pixels` (the indexes as the encoder
// reads them) at `pixelBits` a pixel.
inline void AppendLzwImageData(QByteArray &gif, int pixelBits, const QByteArray &pixels)
{
    TBoundedReader source(pixels);
    TStreamWriter codes;
    TLzwStream lzw;
    lzw.PixelBits = pixelBits;
    lzw.EncodeStream(source, codes);
    AppendImageData(gif, pixelBits, codes.Data());
}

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

// A terminal screen recording of `frames` frames of 640 x 421 in a
// 16-colour table: a shell session in 8 x 16 character cells where each
// frame rewrites a few text rows here and there (a command being typed, a
// status line, a counter, a progress bar) and now and then output scrolls
// the whole screen. Written as recorders write it: each frame the rectangle
// of the pixels that changed, kept under the next, 4/100 s; or, with
// `wholeFrames`, every frame the whole screen. Most 64 x 16 tiles of a
// frame hold what they held in the frame before.
inline QByteArray terminalRecordingGif(int frames, bool wholeFrames = false)
{
    constexpr int width = 640, height = 421, cellW = 8, cellH = 16, cols = width / cellW, rows = height / cellH;
    const QRgb palette[16] = {qRgb(0, 0, 0),       qRgb(205, 0, 0),     qRgb(0, 205, 0),     qRgb(205, 205, 0),
                              qRgb(0, 0, 238),     qRgb(205, 0, 205),   qRgb(0, 205, 205),   qRgb(229, 229, 229),
                              qRgb(127, 127, 127), qRgb(255, 0, 0),     qRgb(0, 255, 0),     qRgb(255, 255, 0),
                              qRgb(92, 92, 255),   qRgb(255, 0, 255),   qRgb(0, 255, 255),   qRgb(255, 255, 255)};
    uint32_t seed = 52;
    const auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % uint32_t(n));
    };
    struct TLine {
        QString Text;
        int Ink = 7;
    };
    std::vector<TLine> lines(static_cast<size_t>(rows));
    lines[0] = {QStringLiteral("top - 10:00:00 up 3 days,  load average: 0.52, 0.58, 0.59"), 15};
    for (int r = 1; r < rows - 1; ++r) {
        QString text;
        for (int c = next(cols); c > 0; --c)
            text += QChar(next(6) == 0 ? ' ' : 'a' + next(26));
        lines[size_t(r)] = {text, 1 + next(15)};
    }
    lines[size_t(rows - 1)] = {QStringLiteral("$ "), 10};
    int cursor = 2;

    QImage screen(width, height, QImage::Format_Indexed8);
    const auto render = [&](int frame) {
        screen.fill(0);
        for (int r = 0; r < rows; ++r) {
            const TLine &line = lines[size_t(r)];
            for (int c = 0; c < line.Text.size() && c < cols; ++c) {
                const uint32_t h = uint32_t(line.Text[c].unicode()) * 2654435761u;
                if (line.Text[c] == QLatin1Char(' '))
                    continue;
                for (int y = 3; y < 13; ++y) {
                    uchar *px = screen.scanLine(r * cellH + y) + c * cellW;
                    for (int x = 1; x < 7; ++x)
                        if ((h >> ((x + y * 3) % 29)) & 1)
                            px[x] = uchar(line.Ink);
                }
            }
        }
        if (frame % 8 < 4) // the cursor blinks
            for (int y = 2; y < 14; ++y)
                std::fill_n(screen.scanLine((rows - 1) * cellH + y) + std::min(cursor, cols - 1) * cellW, cellW, uchar(7));
    };

    QByteArray gif("GIF89a");
    const auto u16 = [&gif](int v) { gif.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    u16(width);
    u16(height);
    gif.append(char(0xF3)).append(char(0)).append(char(0)); // a global table of 16 colours
    for (const QRgb c : palette)
        gif.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
    gif.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);

    QImage previous;
    for (int i = 0; i < frames; ++i) {
        // A few rows change: the clock and a counter or two, and the command
        // being typed; now and then a command's output scrolls the screen.
        const QString clock = QStringLiteral("%1:%2").arg(i / 1500 % 60, 2, 10, QLatin1Char('0')).arg(i / 25 % 60, 2, 10, QLatin1Char('0'));
        lines[0].Text.replace(9, 5, clock);
        for (int k = next(3); k > 0; --k) {
            TLine &line = lines[size_t(1 + next(rows - 2))];
            const int at = next(std::max(1, int(line.Text.size())));
            line.Text.replace(at, 4, QString::number(next(10000)));
        }
        TLine &prompt = lines[size_t(rows - 1)];
        if (next(60) == 0) {
            for (int k = 1 + next(5); k > 0; --k) {
                lines.erase(lines.begin() + 1);
                QString text;
                for (int c = next(cols); c > 0; --c)
                    text += QChar(next(6) == 0 ? ' ' : '!' + next(90));
                lines.insert(lines.end() - 1, TLine{text, 1 + next(15)});
            }
            prompt.Text = QStringLiteral("$ ");
        } else if (prompt.Text.size() < cols - 1 && next(2) == 0) {
            prompt.Text += QChar(next(5) == 0 ? ' ' : 'a' + next(26));
        }
        cursor = int(prompt.Text.size());
        render(i);

        QRect changed;
        if (previous.isNull() || wholeFrames) {
            changed = screen.rect();
        } else {
            for (int y = 0; y < height; ++y) {
                const uchar *a = previous.constScanLine(y), *b = screen.constScanLine(y);
                if (std::equal(a, a + width, b))
                    continue;
                int left = 0, right = width - 1;
                while (a[left] == b[left])
                    ++left;
                while (a[right] == b[right])
                    --right;
                changed |= QRect(left, y, right - left + 1, 1);
            }
            if (changed.isEmpty())
                changed = QRect(0, 0, 1, 1);
        }
        previous = screen.copy();
        gif.append("\x21\xF9\x04\x04\x04\x00\x00\x00", 8); // kept under the next, 4/100 s
        gif.append(char(0x2C));
        u16(changed.left());
        u16(changed.top());
        u16(changed.width());
        u16(changed.height());
        gif.append(char(0));
        // The indexes packed 4 bits each, most significant first, as the
        // encoder reads them.
        TStreamWriter pixels;
        int acc = 0;
        bool half = false;
        for (int y = changed.top(); y <= changed.bottom(); ++y)
            for (int x = changed.left(); x <= changed.right(); ++x) {
                acc = (acc << 4 | screen.constScanLine(y)[x]) & 0xFF;
                if (half)
                    pixels.WriteU8(uint8_t(acc));
                half = !half;
            }
        if (half)
            pixels.WriteU8(uint8_t(acc << 4));
        AppendLzwImageData(gif, 4, pixels.Data());
    }
    return gif.append(';');
}

} // namespace testsupport

namespace testsupport {
// `frames` frames of w x h on a screen of that size (four colours: black,
// red, lime, yellow) whose LZW data run far past their pixels: a clear code,
// the root 1, the codes 6 to 4095 (each one value longer than the one
// before) and then code 4095 again and again, about dataBytes of codes a
// frame, and the end code. Every pixel is red. With asComment the codes end
// where the frame is full and the rest of dataBytes stands in a comment
// before each frame: a file of about the size with nothing past its pixels.
inline QByteArray pastFrameGif(int w, int h, int frames, qsizetype dataBytes, bool asComment = false)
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
    // Code c stands for c - 4 pixels: 6 for two, 7 for three, ...
    int64_t pixels = 1;
    const auto more = [&] { return codes.size() < dataBytes && !(asComment && pixels >= int64_t(w) * h); };
    put(4);
    put(1);
    for (int c = 6; c < 4096 && more(); ++c) {
        put(c);
        pixels += c - 4;
        added();
    }
    while (more()) {
        put(4095);
        pixels += 4091;
        added();
    }
    put(5);
    if (bits > 0)
        codes.append(char(acc & 0xFF));
    const QByteArray comment(std::max<qsizetype>(0, dataBytes - codes.size()), 'x');
    for (int i = 0; i < frames; ++i) {
        if (!comment.isEmpty()) {
            gif.append(char(0x21));  // an extension: its label, then sub-blocks as image data
            AppendImageData(gif, 0xFE, comment);
        }
        gif.append(QByteArray::fromHex("21f904" "04" "0200" "00" "00")); // kept, 2/100 s
        gif.append(char(0x2C));
        u16(0);
        u16(0);
        u16(w);
        u16(h);
        gif.append(char(0));
        AppendImageData(gif, 2, codes);
    }
    return gif.append(';');
}
} // namespace testsupport
