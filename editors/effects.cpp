/*
 * Runs transition effects on Format_RGB32 pictures one step at a time: each call to RunEffectStep
 * brings more of the source picture into the window image and returns the interval before the next
 * step. The window image keeps its pixels between calls, and TEffectState carries the step counter
 * and each effect's working values (SubStep, EffectPos, EffectBuffer, the wave mask) from one call
 * to the next. Several renderers set themselves up when the counter is 0, so a run starts there;
 * Advance sets it to -1 once the effect's count is reached. TwinkleStep and FlashStep step the
 * pause that follows, as a moving masked grid or as blinking.
 */
#include "editors/effects.h"

#include "foundation/signcolor.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cstring>

namespace {

// ---- Raster primitives on Format_RGB32 ---------------------------------------
// Rectangles are (left, top, right, bottom), right and bottom exclusive.

constexpr QRgb Black = 0xFF000000u;
constexpr QRgb Yellow = 0xFFFFFF00u;  // clYellow, the sprites' ink

// Casting the scan line to QRgb holds only for 32-bit formats, which is why every image here is
// kept as Format_RGB32.
QRgb *Row(QImage &image, int y)
{
    return reinterpret_cast<QRgb *>(image.scanLine(y));
}

const QRgb *Row(const QImage &image, int y)
{
    return reinterpret_cast<const QRgb *>(image.constScanLine(y));
}

// Clamps the rectangle to the image first, so callers may pass rectangles that reach past any
// edge.
void FillBlack(QImage &image, int left, int top, int right, int bottom)
{
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, image.width());
    bottom = std::min(bottom, image.height());
    for (int y = top; y < bottom; ++y)
        std::fill(Row(image, y) + left, Row(image, y) + right, Black);
}

// W's rectangle moves by (dx, dy) within W; parts that would leave W are cut.
// Rows and pixels are copied in the order that keeps an overlapping move whole.
void MoveRect(QImage &image, int left, int top, int right, int bottom, int dx, int dy)
{
    // Clamping against -dx and w - dx keeps both the source and its moved copy inside the image.
    // Example: w = 100, (0, 0, 100, h) moved by dx = 4 gives left 0 and right 96, so columns 0..95
    // land on 4..99.
    const int w = image.width(), h = image.height();
    left = std::max({left, 0, -dx});
    top = std::max({top, 0, -dy});
    right = std::min({right, w, w - dx});
    bottom = std::min({bottom, h, h - dy});
    if (left >= right || top >= bottom || (dx == 0 && dy == 0))
        return;
    // Rows moving down are copied bottom first, so no row is overwritten before it is read;
    // memmove covers the overlap within a row.
    const size_t bytes = size_t(right - left) * sizeof(QRgb);
    if (dy > 0)
        for (int y = bottom - 1; y >= top; --y)
            std::memmove(Row(image, y + dy) + left + dx, Row(image, y) + left, bytes);
    else
        for (int y = top; y < bottom; ++y)
            std::memmove(Row(image, y + dy) + left + dx, Row(image, y) + left, bytes);
}

// W's rectangle := S's rectangle of the same size at (sx, sy); what lies
// outside S reads as black.
void CopyFrom(QImage &window, int left, int top, int right, int bottom, const QImage &source, int sx, int sy)
{
    // A negative left or top moves the source start by the same amount, so the part still inside
    // the window stays lined up with the source.
    if (left < 0) {
        sx -= left;
        left = 0;
    }
    if (top < 0) {
        sy -= top;
        top = 0;
    }
    right = std::min(right, window.width());
    bottom = std::min(bottom, window.height());
    if (left >= right || top >= bottom)
        return;
    const int width = right - left;
    // Columns of the row that S holds: [from, to) of the destination.
    const int from = std::clamp(-sx, 0, width);
    const int to = std::clamp(source.width() - sx, from, width);
    for (int y = top; y < bottom; ++y) {
        QRgb *dst = Row(window, y) + left;
        const int srcY = sy + (y - top);
        if (srcY < 0 || srcY >= source.height()) {
            std::fill(dst, dst + width, Black);
            continue;
        }
        std::fill(dst, dst + from, Black);
        if (to > from)
            std::memcpy(dst + from, Row(source, srcY) + sx + from, size_t(to - from) * sizeof(QRgb));
        std::fill(dst + to, dst + width, Black);
    }
}

// The same rectangle of S into W.
void CopySame(QImage &window, int left, int top, int right, int bottom, const QImage &source)
{
    CopyFrom(window, left, top, right, bottom, source, left, top);
}

// An 8 x 8 sprite at (x, y): bit 7 of each byte leftmost, set bits yellow,
// clear bits black.
void DrawSprite(QImage &image, int x, int y, const uint8_t (&rows)[8])
{
    for (int r = 0; r < 8; ++r) {
        const int py = y + r;
        if (py < 0 || py >= image.height())
            continue;
        QRgb *line = Row(image, py);
        for (int b = 0; b < 8; ++b) {
            const int px = x + b;
            if (px >= 0 && px < image.width())
                line[px] = (rows[r] & (0x80 >> b)) ? Yellow : Black;
        }
    }
}

// W takes the size, black, when its size differs.
void MatchSize(QImage &window, const QSize &size)
{
    // A new image is made only when the size or format differs; otherwise the window keeps what
    // earlier steps drew, which every incremental effect relies on.
    if (window.size() != size || window.format() != QImage::Format_RGB32) {
        window = QImage(size, QImage::Format_RGB32);
        window.fill(Black);
    }
}

// The speed-dependent intervals: slow levels (below 8) and fast ones.
int ByLevel(int level, int slowBase, int slowStep, int fastBase, int fastStep)
{
    // Example with the slide's values (498, 64, 20, 0): level 3 gives 498 - 192 = 306, and level
    // 10 gives 20.
    return level < 8 ? slowBase - slowStep * level : fastBase - fastStep * level;
}

// Whether the effect's count has reached its end; c := -1 then.
void Advance(TEffectState &state, int by, int end)
{
    // The counter may pass the end by a whole step; any value at or beyond it ends the effect.
    state.StepCounter += by;
    if (state.StepCounter >= end)
        state.StepCounter = -1;
}

// ---- The renderers -------------------------------------------------------------

TEffectResult Immediate(TEffectState &state, QImage &window, const QImage &source)
{
    // The whole source is shown at once and the effect ends in this one step.
    window = source.convertToFormat(QImage::Format_RGB32);
    state.StepCounter = -1;
    return {};
}

TEffectResult SlideRoll(TEffectState &state, QImage &window, const QImage &source, bool roll, int level, int d,
                        uint16_t sourceKind)
{
    // The width is the window's, which for text running left can be WindowWidth rather than the
    // source's width; the height is the source's.
    const int w = window.width(), h = source.height(), c = state.StepCounter;
    // s is the step width: a roll moves 4 rows or 8 columns a step, and a slide moves 1 column
    // below level 8 and level - 7 above it.
    int s = roll ? (d == edUp || d == edDown ? 4 : 8) : (level < 8 ? 1 : level - 7);
    int travel = d == edUp || d == edDown ? h : d == edFromCentre || d == edToCentre ? (w + 1) / 2 : w;
    // Running text travels its whole page, not just the window.
    if (sourceKind == TRdfTask::skTextLeft)
        travel = state.RunningPageWidth;
    else if (sourceKind == TRdfTask::skTextUp)
        travel = state.RunningPageHeight;
    travel = std::max(travel, 1);
    // The last step is cut to what is left. Example: travel 100 and c = 96 turn s = 8 into 4.
    if (c + s > travel)
        s = travel - c;
    const int m = w / 2;
    // At odd widths the right half has one column more than the left half (m = w / 2, travel (w +
    // 1) / 2). Example: w = 9 gives m 4 and travel 5, so at c = 4 only the right half moves.
    const int s2 = std::min(s, m - c);  // the left half's share at the centre
    switch (d) {
    case edRight:
        // The window shifts right and the freed left columns take the source from its right end
        // inward, so the source appears to enter from the left.
        MoveRect(window, 0, 0, w - s, h, s, 0);
        CopyFrom(window, 0, 0, s, h, source, w - c - s, 0);
        break;
    case edUp:
        MoveRect(window, 0, s, w, h, 0, -s);
        CopyFrom(window, 0, h - s, w, h, source, 0, c);
        break;
    case edDown:
        MoveRect(window, 0, 0, w, h - s, 0, s);
        CopyFrom(window, 0, 0, w, s, source, 0, h - c - s);
        break;
    case edFromCentre:
        if (s2 > 0) {
            MoveRect(window, s2, 0, m, h, -s2, 0);
            CopyFrom(window, m - s2, 0, m, h, source, c, 0);
        }
        MoveRect(window, m, 0, w - s, h, s, 0);
        CopyFrom(window, m, 0, m + s, h, source, w - c - s, 0);
        break;
    case edToCentre:
        if (s2 > 0) {
            MoveRect(window, 0, 0, m - s2, h, s2, 0);
            CopyFrom(window, 0, 0, s2, h, source, m - c - s2, 0);
        }
        MoveRect(window, m + s, 0, w, h, -s, 0);
        CopyFrom(window, w - s, 0, w, h, source, m + c, 0);
        break;
    default:  // left, and any direction the sign does not know
        MoveRect(window, s, 0, w, h, -s, 0);
        CopyFrom(window, w - s, 0, w, h, source, c, 0);
        break;
    }
    Advance(state, s, travel);
    // A roll waits 500 - 50 x level ms below level 8 and 188 - 11 x level from level 8 on.
    return {roll ? ByLevel(level, 500, 50, 188, 11) : ByLevel(level, 498, 64, 20, 0)};
}

TEffectResult Cover(TEffectState &state, QImage &window, const QImage &source, int level, int d)
{
    // Cover does not move the window's pixels: each step copies the next strip of the source into
    // the same place.
    const int w = source.width(), h = source.height(), c = state.StepCounter;
    int s = level < 8 ? 1 : level - 7;
    const int travel =
        std::max(1, d == edUp || d == edDown ? h : d == edFromCentre || d == edToCentre ? w / 2 : w);
    if (c + s > travel)
        s = travel - c;
    const int m = w / 2;
    switch (d) {
    case edRight: CopySame(window, c, 0, c + s, h, source); break;
    // Upward covering reveals rows from the bottom: rows h - c - s up to h - c.
    case edUp: CopySame(window, 0, h - c - s, w, h - c, source); break;
    case edDown: CopySame(window, 0, c, w, c + s, source); break;
    case edFromCentre:
        CopySame(window, m - c - s, 0, m - c, h, source);
        CopySame(window, m + c, 0, m + c + s, h, source);
        break;
    case edToCentre:
        CopySame(window, c, 0, c + s, h, source);
        CopySame(window, w - c - s, 0, w - c, h, source);
        break;
    default: CopySame(window, w - c - s, 0, w - c, h, source); break;
    }
    Advance(state, s, travel);
    // From or to the centre at an odd width the middle (or last) column is
    // never reached: the last step uncovers what is left.
    if (state.Finished())
        CopySame(window, 0, 0, w, h, source);
    return {ByLevel(level, 196, 22, 20, 0)};
}

TEffectResult Interlaced(TEffectState &state, QImage &window, const QImage &source, bool roll, int level)
{
    const int w = source.width(), h = source.height(), c = state.StepCounter;
    // The travel is always the width. Every band of 4 rows slides horizontally, so the direction
    // is not consulted.
    int s = roll ? 8 : (level < 8 ? 1 : level - 7);
    if (c + s > w)
        s = w - c;
    for (int y = 0; y < h; y += 4) {
        // (y & 4) is 0 for y = 0, 8, 16..., so alternate bands of 4 rows enter from opposite
        // sides.
        if ((y & 4) == 0) {  // entering from the left
            MoveRect(window, 0, y, w - s, y + 4, s, 0);
            CopyFrom(window, 0, y, s, y + 4, source, w - c - s, y);
        } else {  // entering from the right
            MoveRect(window, s, y, w, y + 4, -s, 0);
            CopyFrom(window, w - s, y, w, y + 4, source, c, y);
        }
    }
    Advance(state, s, w);
    return {roll ? ByLevel(level, 500, 50, 188, 11) : ByLevel(level, 498, 64, 20, 0)};
}

TEffectResult Shutter(TEffectState &state, QImage &window, const QImage &source, int level)
{
    const int w = source.width(), h = source.height(), c = state.StepCounter;
    // Each slat is 16 columns wide and reveals s columns a step; from level 8 on s is (level - 7)
    // / 2 but at least 1, so level 9 gives 1 and level 11 gives 2.
    int s = level < 8 ? 1 : std::max(1, (level - 7) / 2);
    if (c + s > 16)
        s = 16 - c;
    // (w + 15) / 16 also covers a narrower last slat; CopySame cuts it at the right edge.
    for (int i = 0; i < (w + 15) / 16; ++i)
        CopySame(window, 16 * i + c, 0, 16 * i + c + s, h, source);
    Advance(state, s, 16);
    return {ByLevel(level, 196, 22, 20, 0)};
}

TEffectResult RandomPixels(TEffectState &state, QImage &window, const QImage &source, int level,
                           QRandomGenerator &random)
{
    const int w = source.width(), h = source.height(), c = state.StepCounter;
    // The 128-entry order is drawn once, at the first step, and read one entry per step after
    // that.
    if (c == 0)
        RandomPermutation(state.EffectBuffer.data(), 128, random);
    // p packs the pixel's place in each 8 x 8 cell (bits 0-2 the column, bits 3-5 the row) and the
    // byte (bit 6), so over 128 steps each of the 64 places gets its red byte and its green byte
    // once.
    const int p = state.EffectBuffer[size_t(c)];
    // Bit 6 picks the byte: red (TColor bits 0-7) or green (bits 8-15).
    const QRgb byteMask = (p & 64) ? 0x0000FF00u : 0x00FF0000u;
    for (int y = (p >> 3) & 7; y < h; y += 8) {
        QRgb *dst = Row(window, y);
        const QRgb *src = Row(source, y);
        for (int x = p & 7; x < w; x += 8)
            dst[x] = (dst[x] & ~byteMask) | (src[x] & byteMask);
    }
    Advance(state, 1, 128);
    // Every red and green byte is in place now; the blue bytes come last.
    if (state.Finished())
        CopySame(window, 0, 0, w, h, source);
    return {ByLevel(level, 50, 5, 18, 1)};
}

TEffectResult Snow(TEffectState &state, QImage &window, const QImage &source, int level, QRandomGenerator &random)
{
    const int w = source.width(), h = source.height();
    // A negative SubStep marks the start of a source row: it gets a new random order of its 16
    // columns.
    if (state.SubStep < 0) {
        state.SubStep = 0;
        RandomPermutation(state.EffectBuffer.data(), 16, random);
    }
    // EffectPos is the row where falling flakes settle. It starts at h, and the first lowering
    // waits h calls.
    if (state.StepCounter == 0 && state.SubStep == 0) {
        window.fill(Black);
        state.EffectPos = h;
        state.EffectCountdown = h;
    }
    const int column = state.EffectBuffer[size_t(state.SubStep)];
    const int y = state.EffectPos;
    // Source rows are used from the bottom up, one per 16 calls (h - StepCounter - 1).
    const QRgb *sourceRow = Row(source, std::clamp(h - state.StepCounter - 1, 0, h - 1));
    // The flakes of this step: one column in sixteen of S's row.
    auto flake = [&](int x) { return (x & 15) == column ? sourceRow[x] : Black; };
    if (y > 0) {
        // The row above the settled line is ORed into it, so flakes pile up; rows 0..y-2 then fall
        // one row, overwriting row y - 1, which has already been merged.
        if (y < h) {
            QRgb *settled = Row(window, y);
            const QRgb *above = Row(window, y - 1);
            for (int x = 0; x < w; ++x)
                settled[x] |= above[x];
            if (y >= 2)
                MoveRect(window, 0, 0, w, y - 1, 0, 1);
        } else if (h >= 2) {
            // Before the settled line has risen into the picture, everything falls one row.
            MoveRect(window, 0, 0, w, h, 0, 1);
        }
        QRgb *top = Row(window, 0);
        for (int x = 0; x < w; ++x)
            top[x] = flake(x);
    } else {
        QRgb *top = Row(window, 0);
        for (int x = 0; x < w; ++x)
            top[x] |= flake(x);
    }
    // Nothing falls yet above the settled part: hurry.
    bool dark = true;
    // Rows 0 to the settled line are checked; when all are black, the step returns interval 1
    // instead of the level's delay.
    for (int row = 0; row <= std::min(std::max(y, 0), h - 1) && dark; ++row) {
        const QRgb *line = Row(window, row);
        dark = std::all_of(line, line + w, [](QRgb p) { return (p & 0xFFFFFFu) == 0; });
    }
    // After the first h calls the settled line rises one row every 15 calls.
    if (--state.EffectCountdown < 1) {
        state.EffectCountdown = 15;
        --state.EffectPos;
    }
    if (++state.SubStep >= 16) {
        state.SubStep = -1;
        Advance(state, 1, h);
    }
    return {dark ? 1 : ByLevel(level, 105, 10, 41, 2)};
}

TEffectResult JumpShoot(TEffectState &state, QImage &window, const QImage &source, bool shoot, int level,
                        QRandomGenerator &random)
{
    const int w = source.width(), h = source.height(), c = state.StepCounter;
    // Jump moves one piece 8 columns wide over the full height, one set a column. Shoot moves
    // pieces 16 wide one row high: the 16 sets each take one row per group of 16 rows, in random
    // order.
    const int band = shoot ? 1 : h, group = shoot ? 16 : h;
    const int piece = shoot ? 16 : 8, stride = shoot ? 32 : 16;
    const int sets = (band + group - 1) / band;
    // A negative SubStep marks a new column c: the permutation of the sets is drawn again, and the
    // window is blanked only at the very first column.
    if (state.SubStep < 0) {
        if (c == 0)
            window.fill(Black);
        state.SubStep = 0;
        state.EffectPos = 0;
        RandomPermutation(state.EffectBuffer.data(), sets, random);
    }
    const int travelled = state.EffectPos;
    // The last piece of a width that is no multiple of the piece width is
    // cut to what is left, so it never covers landed pieces.
    const int width = std::min(piece, w - c);
    // The shift lands the piece exactly at column c (never moving it back).
    int e = stride;
    if (c + travelled + piece + e > w)
        e = std::max(0, w - c - travelled);
    for (int y = 0; y < h; y += group) {
        const int r = state.EffectBuffer[size_t(state.SubStep)] * band + y;
        const int rEnd = std::min(r + band, h);
        if (travelled == 0) {
            // The piece first appears at the right edge, holding source columns c onward.
            CopyFrom(window, w - width, r, w, rEnd, source, c, r);
        } else if (e > 0) {
            // Only columns from c + e move, so pieces already landed left of c stay as they are;
            // the freed right edge turns black.
            MoveRect(window, c + e, r, w, rEnd, -e, 0);
            FillBlack(window, w - e, r, w, rEnd);
        }
    }
    if (travelled == 0) {
        state.EffectPos = piece;
    } else {
        state.EffectPos += stride;
        // Once the next full stride would overshoot, the piece has landed: the next set starts,
        // and after the last set the column advances by a piece width.
        if (c + state.EffectPos + piece > w) {
            state.EffectPos = 0;
            if (++state.SubStep >= sets) {
                state.SubStep = -1;
                Advance(state, piece, w);
            }
        }
    }
    // Shoot waits 26 - 2 x level below level 8 and 14 - level / 2 above.
    return {shoot ? ByLevel(level, 26, 2, 14 - level / 2, 0) : ByLevel(level, 52, 4, 28, 1)};
}

TEffectResult Explode(TEffectState &state, QImage &window, const QImage &source, int level,
                      QRandomGenerator &random)
{
    static const uint8_t sparks[5][8] = {
        {0x00, 0x00, 0x08, 0x1C, 0x08, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x08, 0x14, 0x08, 0x00, 0x00, 0x00},
        {0x00, 0x2A, 0x00, 0x2A, 0x00, 0x2A, 0x00, 0x00}, {0x49, 0x2A, 0x00, 0x63, 0x00, 0x2A, 0x49, 0x00},
        {0x49, 0x2A, 0x00, 0x63, 0x00, 0x22, 0x41, 0x00},
    };
    const int w = source.width(), h = source.height(), c = state.StepCounter;
    if (c == 0)
        RandomPermutation(state.EffectBuffer.data(), 64, random);
    // The picture is cut into 128 x 32 tiles of 64 cells of 8 x 8 each: v % 16 is the cell's
    // column and v / 16 its row. Every tile uses the same random order.
    for (int ty = 0; ty < h; ty += 32)
        for (int tx = 0; tx < w; tx += 128)
            for (int f = 0; f <= 5; ++f) {
                if (c - f < 0 || c - f >= 64)
                    continue;
                const int v = state.EffectBuffer[size_t(c - f)];
                const int x = tx + (v % 16) * 8, y = ty + (v / 16) * 8;
                if (f == 5)
                    CopySame(window, x, y, x + 8, y + 8, source);
                else
                    DrawSprite(window, x, y, sparks[f]);
            }
    // The sprites stay inside their own tile.
    Advance(state, 1, 69);
    return {ByLevel(level, 57, 4, 41, 2)};
}

TEffectResult PacMan(TEffectState &state, QImage &window, const QImage &source, int level)
{
    static const uint8_t figures[4][8] = {
        {0x1E, 0x7C, 0xD0, 0xE0, 0xF0, 0x7C, 0x1E, 0x00},  // open, facing right
        {0x1C, 0x7E, 0xDF, 0xFF, 0xFF, 0x7E, 0x1C, 0x00},  // closed
        {0x78, 0x3E, 0x0B, 0x07, 0x0F, 0x3E, 0x78, 0x00},  // open, facing left
        {0x38, 0x7E, 0xFB, 0xFF, 0xFF, 0x7E, 0x38, 0x00},  // closed
    };
    const int w = source.width(), h = source.height(), c = state.StepCounter;
    int parity = 0;
    // Bands of 8 rows alternate: even bands run left to right, odd bands right to left with the
    // left-facing figures (2 and 3).
    for (int y = 0; y < h; y += 8, parity ^= 1) {
        // The mouth opens and closes every 8 steps: (c / 8) & 1 switches between the open and the
        // closed figure.
        const int figure = ((c / 8) & 1) + 2 * parity;
        if (parity == 0) {
            // The 8 columns behind the figure take the source before the figure is drawn over its
            // new place.
            CopySame(window, c - 8, y, c, y + 8, source);
            DrawSprite(window, c - 7, y, figures[figure]);
        } else {
            CopySame(window, w - c, y, w - c + 8, y + 8, source);
            DrawSprite(window, w - 1 - c, y, figures[figure]);
        }
    }
    // Complete once the figure has left: c - 7 > w.
    Advance(state, 1, w + 8);
    return {ByLevel(level, 105, 10, 41, 2)};
}

// The wave mask: 32 rows of 256 pixels; rows 0 to 15 as runs from the left
// edge, lit first; rows 16 to 31 repeat rows 15 to 0.
QImage MakeWavePattern()
{
    // Each row's runs alternate lit and unlit, starting lit, and add up to the 256 columns; row 15
    // is lit across.
    static const std::initializer_list<int> runs[16] = {
        {6, 122, 4, 124},      {8, 118, 8, 122},      {11, 112, 14, 119},    {14, 106, 20, 116},
        {17, 100, 25, 113, 1}, {20, 94, 31, 108, 3},  {23, 88, 38, 101, 6},  {27, 80, 45, 95, 9},
        {31, 72, 52, 88, 13},  {35, 64, 60, 81, 16},  {39, 56, 68, 73, 20},  {43, 48, 77, 64, 24},
        {48, 38, 88, 53, 29},  {53, 28, 99, 40, 36},  {59, 16, 116, 19, 46}, {256},
    };
    QByteArray bits(32 * 32, '\0');
    for (int row = 0; row < 16; ++row) {
        int x = 0;
        bool lit = true;
        for (const int run : runs[row]) {
            for (int i = 0; i < run; ++i, ++x)
                if (lit) {
                    bits[row * 32 + x / 8] = char(bits[row * 32 + x / 8] | (0x80 >> (x % 8)));
                    // Row 31 - row copies each byte as it is set, giving the mirrored lower half.
                    bits[(31 - row) * 32 + x / 8] = bits[row * 32 + x / 8];
                }
            lit = !lit;
        }
    }
    QImage pattern(256, 32, QImage::Format_RGB32);
    DrawBitRows(pattern, bits, 256, 32);
    return pattern;
}

TEffectResult Wave(TEffectState &state, QImage &window, const QImage &source)
{
    // The mask is built once; each run keeps its own copy, taken at the first step.
    static const QImage pattern = MakeWavePattern();
    const int w = source.width(), h = source.height(), c = state.StepCounter;
    if (c == 0) {
        state.WavePattern = pattern;
        window.fill(Black);
        state.WaveSpan = 256;
    }
    // e is how far the mask's left edge lies past the window's left edge; below 0 only the mask's
    // last c + 1 columns are inside the window. Example: c = 0 uses mask column 255 at window
    // column 0.
    const int e = c - 255;
    // Once the mask reaches the right edge, WaveSpan shrinks so the mask is cut there.
    if (w < state.WaveSpan + e)
        state.WaveSpan = w - e;
    const int x = std::max(e, 0);
    for (int y = 0; y < h; y += 32) {
        const int bandHeight = std::min(32, h - y);
        const int a = std::min(e >= 0 ? state.WaveSpan : state.WaveSpan + e, w - x);
        if (a < 1)
            break;
        const int from = e < 0 ? state.WaveSpan - a : 0;
        if (from < 0 || from + a > state.WavePattern.width())
            break;
        for (int r = 0; r < bandHeight; ++r) {
            const QRgb *mask = Row(state.WavePattern, r) + from;
            const QRgb *src = Row(source, y + r) + x;
            QRgb *dst = Row(window, y + r) + x;
            for (int i = 0; i < a; ++i)
                dst[i] = Black | (mask[i] & src[i]);
        }
    }
    // The wave moves 6 columns a step and ends once its left edge has passed the window's width.
    state.StepCounter += 6;
    if (state.StepCounter - 255 > w)
        state.StepCounter = -1;
    return {10};
}

} // namespace

void RandomPermutation(int32_t *buffer, int n, QRandomGenerator &random)
{
    // Each draw is ranked against the earlier ones. buffer[k] ends as the rank of draw k, ties
    // ranked by index, so the buffer holds 0..n-1 once each. Example: draws 50, 10, 30 give 2, 0,
    // 1.
    std::array<uint32_t, 128> drawn{};
    // n is limited to the 128 draws kept here; the renderers ask for at most 128.
    n = std::clamp(n, 0, int(drawn.size()));
    for (int i = 0; i < n; ++i) {
        drawn[size_t(i)] = random.bounded(0x7FFFFFFFu);
        buffer[i] = 0;
        for (int j = 0; j < i; ++j) {
            if (drawn[size_t(i)] >= drawn[size_t(j)])
                ++buffer[i];
            else
                ++buffer[j];
        }
    }
}

TEffectResult RunEffectStep(TEffectState &state, QImage &window, const QImage &source, const TRdfMethod &method,
                            uint16_t sourceKind, QRandomGenerator &random)
{
    // Without a source, a single black pixel is shown at once and the effect ends.
    if (source.isNull())
        return Immediate(state, window, QImage(1, 1, QImage::Format_RGB32));
    const int level = SpeedCodeToLevel(method.Speed);
    const int d = MapDirection(method.Direction);
    switch (method.Effect) {
    case ecSlide:
    case ecCover:
    case ecRoll:
    case ecInterlacedSlide:
    case ecInterlacedRoll:
    case ecShutter:
    case ecJump:
    case ecSnow:
    case ecRandom:
    case ecShoot:
    case ecExplode:
    case ecPacMan:
    case ecWave:
        // Text running left is shown in a window WindowWidth wide, so its page scrolls through a
        // narrower view; every other effect sizes the window to the source.
        MatchSize(window, sourceKind == TRdfTask::skTextLeft && state.WindowWidth > 0
                              ? QSize(state.WindowWidth, source.height())
                              : source.size());
        break;
    // Effects not listed here show the source at once.
    default:
        return Immediate(state, window, source);
    }
    switch (method.Effect) {
    case ecSlide: return SlideRoll(state, window, source, false, level, d, sourceKind);
    case ecRoll: return SlideRoll(state, window, source, true, level, d, sourceKind);
    case ecCover: return Cover(state, window, source, level, d);
    case ecInterlacedSlide: return Interlaced(state, window, source, false, level);
    case ecInterlacedRoll: return Interlaced(state, window, source, true, level);
    case ecShutter: return Shutter(state, window, source, level);
    case ecJump: return JumpShoot(state, window, source, false, level, random);
    case ecShoot: return JumpShoot(state, window, source, true, level, random);
    case ecSnow: return Snow(state, window, source, level, random);
    case ecRandom: return RandomPixels(state, window, source, level, random);
    case ecExplode: return Explode(state, window, source, level, random);
    case ecPacMan: return PacMan(state, window, source, level);
    default: return Wave(state, window, source);
    }
}

TEffectResult TwinkleStep(TEffectState &state, const QImage &window, uint8_t speed, int32_t pause)
{
    const int level = SpeedCodeToLevel(speed);
    // Example: level 3 gives t = 20, and level 10 gives 14 - 5 = 9.
    const int t = level < 8 ? 26 - 2 * level : 14 - level / 2;
    // The number of steps is the pause divided by t, rounded up and at least 1. Example: pause 100
    // at t = 20 gives 5.
    const int steps = pause >= 0 ? std::max(1, int((int64_t(pause) + t - 1) / t)) : 1;
    const int c = std::max(state.StepCounter, 0);
    // Masked is a fresh copy each step; the window itself is never changed.
    state.Masked = window.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < state.Masked.height(); ++y) {
        // The dark column of row y moves one to the left per row down.
        const int phase = (((c - y) % 8) + 8) % 8;
        QRgb *line = Row(state.Masked, y);
        for (int x = phase; x < state.Masked.width(); x += 8)
            line[x] = Black;
    }
    if (pause < 0)
        state.StepCounter = (c + 1) % 8;  // an endless pause: the grid keeps moving
    else
        Advance(state, 1, steps);
    return {t, TEffectShow::Masked};
}

TEffectResult FlashStep(TEffectState &state, uint8_t speed, int32_t pause)
{
    const int level = SpeedCodeToLevel(speed);
    const int t = level < 8 ? 498 - 31 * level : 394 - 18 * level;
    // A cycle shows the window for t and black for t; the count rounds the pause to the nearest
    // whole cycle, at least 1. Example: level 0 gives t = 498, and pause 2000 gives 2498 / 996 = 2
    // cycles, 4 steps.
    const int cycles = pause >= 0 ? std::max(1, int((int64_t(pause) + t) / (2 * t))) : 1;
    const int c = std::max(state.StepCounter, 0);
    // Even steps show the window and odd steps black, so a pause always begins on the window.
    const TEffectShow show = (c & 1) ? TEffectShow::Black : TEffectShow::Window;
    if (pause < 0)
        state.StepCounter = (c + 1) % 2;  // an endless pause: blink for ever
    else
        Advance(state, 1, 2 * cycles);
    return {t, show};
}
