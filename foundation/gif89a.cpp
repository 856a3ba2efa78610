#include "foundation/gif89a.h"
#include "platform/exceptions.h"
#include "platform/safefile.h"

#include "foundation/signcolor.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

const char GifNetscapeId[12] = "NETSCAPE2.0";

ETooManyFrames::ETooManyFrames(const QString &fileName)
    : EStreamError(FileMessage(fileName, QStringLiteral("The animation is too large to open (more than %1 frames).")
                                             .arg(TGif89a::MaxListedFrames)))
{
}

namespace {

// Interlaced rows: first row and row step of each pass.
constexpr int PassStart[4] = {0, 4, 2, 1};
constexpr int PassStep[4] = {8, 8, 4, 2};

void SkipSubBlocks(TBoundedReader &r)
{
    for (;;) {
        const uint8_t size = r.ReadU8();
        if (size == 0)
            return;
        r.Skip(size);
    }
}

// Black past the end of a table: a table shorter than the indexes is as if
// filled up with zeros.
TColor TableColor(const QByteArray &table, int index)
{
    if (index < 0 || 3 * qsizetype(index) + 2 >= table.size())
        return clBlack;
    const auto *p = reinterpret_cast<const uint8_t *>(table.constData()) + 3 * index;
    return RGBColor(p[0], p[1], p[2]);
}

QRect FrameRect(int left, int top, int width, int height, const QImage &bitmap)
{
    return QRect(left, top, width, height).intersected(bitmap.rect());
}

// The formats PixelMap draws in.
bool MappedFormat(const QImage &bitmap)
{
    return bitmap.format() == QImage::Format_Indexed8 || bitmap.format() == QImage::Format_RGB888;
}

// Draws n pixels of `bytes` bytes each, one for each index of the row, those
// of the transparent index left as they are.
template <int Bytes, bool Transparent>
void DrawPixels(uchar *line, const uint16_t *row, int n, const uint32_t *pixels, uint16_t transparent)
{
    for (int x = 0; x < n; ++x) {
        if (Transparent && row[x] == transparent)
            continue;
        const uint32_t p = pixels[row[x]];
        if constexpr (Bytes == 4) {
            reinterpret_cast<uint32_t *>(line)[x] = p;
        } else if constexpr (Bytes == 1) {
            line[x] = uchar(p);
        } else {
            line[3 * x] = uchar(p);
            line[3 * x + 1] = uchar(p >> 8);
            line[3 * x + 2] = uchar(p >> 16);
        }
    }
}

template <bool Transparent>
void DrawPixels(int bytes, uchar *line, const uint16_t *row, int n, const uint32_t *pixels, uint16_t transparent)
{
    if (bytes == 1)
        DrawPixels<1, Transparent>(line, row, n, pixels, transparent);
    else if (bytes == 3)
        DrawPixels<3, Transparent>(line, row, n, pixels, transparent);
    else
        DrawPixels<4, Transparent>(line, row, n, pixels, transparent);
}

} // namespace

TGif89a::TGif89a() = default;

TGif89a::~TGif89a() { Clear(); }

void TGif89a::Clear()
{
    FData.clear();
    FHeader = TGifHeader();
    FGlobalTable.clear();
    FColorsOf.reset();
    FFrames.clear();
    FrameCount = 0;
    FSaved = QImage();
    BackgroundColor = clWhite;
    TooManyFrames = false;
}

void TGif89a::LoadGifFile(const QString &fileName)
{
    FileName = fileName;
    Clear();
    // A file of too many frames is told by the part that lists them: the
    // rest of it is not read.
    const QByteArray data = TBoundedReader::ReadFile(fileName, MaxFileSize, [](const QByteArray &part) {
        TGif89a probe;
        probe.LoadGifData(part);
        return probe.TooManyFrames;
    });
    LoadGifData(data);
}

void TGif89a::LoadGifData(const QByteArray &data)
{
    Clear();
    bool ok = false;
    try {
        ok = Scan(data);
    } catch (const EStreamError &) {
        ok = false;  // the file ends inside a block
    }
    if (!ok) {
        const bool tooMany = FFrames.size() > size_t(MaxListedFrames);
        Clear();
        TooManyFrames = tooMany;
        return;
    }
    FData = data;
    FrameCount = int32_t(FFrames.size());
}

void TGif89a::LoadFrameList(const QByteArray &data)
{
    LoadGifData(data);
    if (TooManyFrames)
        throw ETooManyFrames();
}

void TGif89a::LoadFrameListFile(const QString &fileName, const QString &shownName)
{
    LoadGifFile(fileName);
    if (TooManyFrames)
        throw ETooManyFrames(shownName.isEmpty() ? fileName : shownName);
}

bool TGif89a::Scan(const QByteArray &data)
{
    TBoundedReader r(data);
    r.Read(&FHeader.Signature, 6);
    if (std::memcmp(FHeader.Signature, "GIF", 3) != 0)
        return false;
    FHeader.ScreenWidth = r.ReadU16();
    FHeader.ScreenHeight = r.ReadU16();
    FHeader.Packed = r.ReadU8();
    FHeader.BackgroundIndex = r.ReadU8();
    FHeader.AspectRatio = r.ReadU8();
    if (FHeader.Packed & 0x80) {
        FGlobalTable = r.ReadBytes(3 * (qsizetype(2) << (FHeader.Packed & 7)));
        BackgroundColor = TableColor(FGlobalTable, FHeader.BackgroundIndex);
    }

    bool haveControl = false;
    uint8_t control[4] = {};
    for (;;) {
        const uint8_t block = r.ReadU8();
        if (block == 0x21) {
            const uint8_t label = r.ReadU8();
            if (label == 0xF9) {
                const uint8_t size = r.ReadU8();
                if (size > 0) {
                    std::memset(control, 0, sizeof control);
                    const QByteArray first = r.ReadBytes(size);
                    std::memcpy(control, first.constData(), std::min<size_t>(4, size_t(size)));
                    haveControl = true;
                    SkipSubBlocks(r);
                }
            } else {
                SkipSubBlocks(r);
            }
        } else if (block == 0x2C) {
            TFrame f;
            if (haveControl) {
                f.HasControl = true;
                f.ControlPacked = control[0];
                f.Delay = uint16_t(control[1] | (control[2] << 8));
                f.TransparentIndex = control[3];
                haveControl = false;
            }
            f.Left = r.ReadU16();
            f.Top = r.ReadU16();
            f.Width = r.ReadU16();
            f.Height = r.ReadU16();
            f.Packed = r.ReadU8();
            if (f.Packed & 0x80)
                f.LocalTable = r.ReadBytes(3 * (qsizetype(2) << (f.Packed & 7)));
            f.DataPosition = r.Position();
            r.ReadU8();  // LZW minimum code size
            f.DataLength = 1;
            for (;;) {
                const uint8_t size = r.ReadU8();
                if (size == 0)
                    break;
                r.Skip(size);
                f.DataLength += size;
            }
            FFrames.push_back(std::move(f));
            if (FFrames.size() > size_t(MaxListedFrames))
                return false;  // stopped before the rest of the file costs anything
        } else if (block == 0x3B) {
            return true;
        } else {
            return false;
        }
    }
}

const TGif89a::TFrame *TGif89a::Frame(int frame) const
{
    return frame >= 0 && frame < int(FFrames.size()) ? &FFrames[size_t(frame)] : nullptr;
}

int TGif89a::GetWidth() const { return FFrames.empty() ? 0 : FHeader.ScreenWidth; }

int TGif89a::GetHeight() const { return FFrames.empty() ? 0 : FHeader.ScreenHeight; }

bool TGif89a::HasGlobalColorTable() const { return FHeader.Packed & 0x80; }

int TGif89a::GlobalColorBits() const { return (FHeader.Packed & 7) + 1; }

bool TGif89a::HasLocalColorTable(int frame) const
{
    const TFrame *f = Frame(frame);
    return f && (f->Packed & 0x80);
}

bool TGif89a::IsInterlaced(int frame) const
{
    const TFrame *f = Frame(frame);
    return f && (f->Packed & 0x40);
}

int TGif89a::LocalColorBits(int frame) const
{
    const TFrame *f = Frame(frame);
    return f ? (f->Packed & 7) + 1 : 0;
}

int TGif89a::GetDisposal(int frame) const
{
    const TFrame *f = Frame(frame);
    return f && f->HasControl ? (f->ControlPacked >> 2) & 7 : 0;
}

bool TGif89a::IsTransparent(int frame) const
{
    const TFrame *f = Frame(frame);
    return f && f->HasControl && (f->ControlPacked & 1);
}

int TGif89a::GetDelay(int frame) const
{
    const TFrame *f = Frame(frame);
    return f && f->HasControl ? f->Delay * 10 : 0;
}

TColor TGif89a::GetColor(int frame, int index) const
{
    const TFrame *f = Frame(frame);
    if (!f)
        return clWhite;
    if (f->Packed & 0x80)
        return TableColor(f->LocalTable, index);
    if (FHeader.Packed & 0x80)
        return TableColor(FGlobalTable, index);
    return clWhite;
}

TColor TGif89a::GetTransparentColor(int frame) const
{
    const TFrame *f = Frame(frame);
    return f ? GetColor(frame, f->TransparentIndex) : clWhite;
}

int TGif89a::SelectFrame(int frame)
{
    FCurrent = frame;
    return GetDelay(frame);
}

bool TGif89a::GetFrameInfo(TGifFrameInfo &info) const
{
    info = TGifFrameInfo();
    const TFrame *f = Frame(FCurrent);
    if (!f)
        return false;
    info.Left = f->Left;
    info.Top = f->Top;
    info.Width = f->Width;
    info.Height = f->Height;
    info.Transparent = IsTransparent(FCurrent);
    info.TransparentColor = GetTransparentColor(FCurrent);
    info.Delay = GetDelay(FCurrent);
    return true;
}

// Codes read least significant bit first from a frame's data sub-blocks,
// which are joined a few at a time as the decode reaches them, up to a zero
// size or the end of the file: what a decode does not reach is never read.
// The joined bytes end in zero bytes, so the missing high bits of a last,
// partial code read as 0.
struct TGifCodes {
    const uint8_t *Data;
    qsizetype Size;               // of the file
    qsizetype Block;              // file position of the next sub-block's size
    std::vector<uint8_t> &Joined; // the sub-blocks read so far, then 4 zero bytes
    const int &Width;
    qsizetype Bits = 0;           // bits joined
    qsizetype Pos = 0;            // bit position of the next code
    bool Ended = false;

    int Next()
    {
        if (Pos + Width > Bits && !Ended)
            Join();
        if (Pos >= Bits)
            return -1;
        uint32_t v;
        std::memcpy(&v, Joined.data() + (Pos >> 3), 4);
        const int code = int((qFromLittleEndian(v) >> (Pos & 7)) & ((1u << Width) - 1));
        Pos += Width;
        return code;
    }

private:
    void Join()
    {
        constexpr qsizetype Chunk = 4096;
        Joined.resize(size_t(Bits / 8));
        for (qsizetype joined = 0; joined < Chunk;) {
            if (Block >= Size || Data[Block] == 0) {
                Ended = true;
                break;
            }
            const qsizetype n = std::min<qsizetype>(Data[Block], Size - Block - 1);
            Joined.insert(Joined.end(), Data + Block + 1, Data + Block + 1 + n);
            Block += 1 + n;
            joined += n;
        }
        Bits = qsizetype(Joined.size()) * 8;
        Joined.resize(Joined.size() + 4, 0);
    }
};

// Takes the decoded strings row by row and draws each row's pixels onto the
// bitmap (those of the transparent index left as they are); pixels past the
// frame and rows outside the bitmap are dropped. It is full once no row to
// come can reach the bitmap.
struct TGif89a::TRowWriter {
    TGif89a &Gif;
    const TFrame &F;
    QImage &Bitmap;
    const uint32_t *Pixels = nullptr; // of each index
    int X = 0;
    int Y = 0;
    int Pass = 0;
    int Step = 1;
    int Shown = 0; // rows 0 to Shown - 1 of the frame can reach the bitmap

    TRowWriter(TGif89a &gif, const TFrame &f, QImage &bitmap) : Gif(gif), F(f), Bitmap(bitmap)
    {
        if (F.Left < Bitmap.width())
            Shown = std::clamp(Bitmap.height() - F.Top, 0, int(F.Height));
        Step = Interlaced() ? 8 : 1;
        Y = -Step;
        NextRow();  // row 0 (or the first row that exists)
    }
    bool Interlaced() const { return F.Packed & 0x40; }
    // Rows come in order within a pass, and every pass after the first
    // starts at row 1, 2 or 4: past the shown rows in the last pass, or in
    // any pass when only row 0 is shown, nothing more is drawn.
    bool Full() const { return Y >= Shown && (Pass == 3 || Shown <= 1 || !Interlaced()); }

    bool Put(const uint16_t *values, int n)
    {
        while (n > 0) {
            const int take = std::min(n, F.Width - X);
            if (Y < Shown)
                std::memcpy(Gif.FRow.data() + X, values, size_t(take) * 2);
            X += take;
            values += take;
            n -= take;
            if (X == F.Width) {
                DrawRow();
                NextRow();
                if (Full())
                    return false;
            }
        }
        return true;
    }
    // The part of a row that was decoded when the data ended.
    void Finish()
    {
        if (X > 0)
            DrawRow();
    }

private:
    void DrawRow()
    {
        const int y = F.Top + Y;
        const int n = std::min(X, Bitmap.width() - F.Left);
        if (Y >= Shown || n <= 0)
            return;
        const int bytes = Bitmap.depth() / 8;
        uchar *line = Bitmap.scanLine(y) + F.Left * bytes;
        if (F.HasControl && (F.ControlPacked & 1))
            DrawPixels<true>(bytes, line, Gif.FRow.data(), n, Pixels, F.TransparentIndex);
        else
            DrawPixels<false>(bytes, line, Gif.FRow.data(), n, Pixels, 0);
    }
    void NextRow()
    {
        X = 0;
        Y += Step;
        if (Interlaced()) {
            // Passes whose first row is outside the frame hold no pixel.
            while (Y >= F.Height && Pass < 3) {
                ++Pass;
                Y = PassStart[Pass];
                Step = PassStep[Pass];
            }
        }
    }
};

bool TGif89a::DrawFrame(int frame, QImage &bitmap)
{
    const TFrame *f = Frame(frame);
    if (!f)
        return false;
    const bool mapped = PixelMap && MappedFormat(bitmap);
    if (!mapped && bitmap.format() != QImage::Format_RGB32)
        bitmap = bitmap.convertToFormat(QImage::Format_RGB32);
    if (GetDisposal(frame) == 3) {
        const QRect r = FrameRect(f->Left, f->Top, f->Width, f->Height, bitmap);
        FSaved = bitmap.copy(r);
        FSavedAt = r.topLeft();
    }
    // Indexes past the colour table (up to the largest root code) are black.
    const QByteArray table = f->Packed & 0x80 ? f->LocalTable : FHeader.Packed & 0x80 ? FGlobalTable : QByteArray();
    if (FColorsOf != table) { // a table read holds 6 bytes at least: none is never one
        FColors.assign(size_t(1) << (MaxCodeWidth - 1), 0xFF000000u);
        for (int i = 0; i < 256; ++i)
            FColors[size_t(i)] = ColorToRgb(GetColor(frame, i));
        FColorsOf = table;
    }
    if (mapped) {
        // The table's colours and black, once each.
        FPixels.resize(FColors.size());
        PixelMap(FColors.data(), 257, FPixels.data());
        std::fill(FPixels.begin() + 257, FPixels.end(), FPixels[256]);
    }

    FRow.resize(std::max<size_t>(1, f->Width));
    TRowWriter rows(*this, *f, bitmap);
    rows.Pixels = mapped ? FPixels.data() : FColors.data();
    if (rows.Full())
        return true; // nothing of it reaches the bitmap
    // The minimum code size, then the codes. Read through constData: the
    // bytes are shared with the caller, and writable access would copy the
    // whole file.
    const uint8_t *data = reinterpret_cast<const uint8_t *>(FData.constData());
    if (f->DataPosition >= FData.size())
        return false;
    const int minCodeSize = data[f->DataPosition];
    FCodes.clear();
    TGifCodes codes{data, FData.size(), f->DataPosition + 1, FCodes, FCodeWidth};
    const bool ok = DecodeWith(minCodeSize, codes, rows);
    rows.Finish();
    return ok;
}

void TGif89a::DisposeFrame(int frame, QImage &bitmap)
{
    const TFrame *f = Frame(frame);
    if (!f)
        return;
    const int disposal = GetDisposal(frame);
    const bool mapped = PixelMap && MappedFormat(bitmap);
    if ((disposal == 2 || disposal == 3) && !mapped && bitmap.format() != QImage::Format_RGB32)
        bitmap = bitmap.convertToFormat(QImage::Format_RGB32);
    const int bytes = bitmap.depth() / 8;
    if (disposal == 2) {
        const QRect r = FrameRect(f->Left, f->Top, f->Width, f->Height, bitmap);
        const QRgb color = ColorToRgb(BackgroundColor);
        uint32_t pixel = color;
        if (mapped)
            PixelMap(&color, 1, &pixel);
        // Every index of a row of zeros names the one pixel.
        const std::vector<uint16_t> zeros(size_t(std::max(0, r.width())), 0);
        for (int y = r.top(); y <= r.bottom(); ++y)
            DrawPixels<false>(bytes, bitmap.scanLine(y) + r.left() * bytes, zeros.data(), r.width(), &pixel, 0);
    } else if (disposal == 3 && !FSaved.isNull()) {
        const QRect r = QRect(FSavedAt, FSaved.size()).intersected(bitmap.rect());
        const QImage saved = FSaved.convertToFormat(bitmap.format());
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memcpy(bitmap.scanLine(y) + r.left() * bytes, saved.constScanLine(y - FSavedAt.y())
                            + (r.left() - FSavedAt.x()) * bytes, size_t(r.width()) * size_t(bytes));
        FSaved = QImage();
    }
}

bool TGif89a::RenderFrame(int frame, QImage &bitmap)
{
    if (qint64(GetWidth()) * GetHeight() > MaxScreenPixels) {
        bitmap = QImage();
        return false;
    }
    bitmap = QImage(GetWidth(), GetHeight(), QImage::Format_RGB32);
    bitmap.fill(ColorToRgb(BackgroundColor));
    if (!Frame(frame))
        return false;
    for (int i = 0; i < frame; ++i) {
        DrawFrame(i, bitmap);
        DisposeFrame(i, bitmap);
    }
    return DrawFrame(frame, bitmap);
}

// ---- Writing ------------------------------------------------------------------

void CheckGifArea(const QRect &area)
{
    // In 64 bits: an area far out must not wrap into range.
    const auto fits = [](qint64 start, qint64 length) { return start >= 0 && start + length <= MaxGifSide; };
    if (!fits(area.x(), area.width()) || !fits(area.y(), area.height()))
        throw Exception(QStringLiteral("The picture is too large for a GIF file (at most %1 x %1 pixels).")
                            .arg(MaxGifSide));
}

TGifHeader TGifHeader::OfScreen(QSize size)
{
    CheckGifArea(QRect(QPoint(0, 0), size));
    TGifHeader header;
    header.ScreenWidth = uint16_t(size.width());
    header.ScreenHeight = uint16_t(size.height());
    return header;
}

int WriteGifHeader(TGifHeader &header, TStreamWriter &stream, const QImage &bitmap, int32_t colorType)
{
    int depth;
    std::vector<TColor> table;
    if (colorType >= 3) {
        depth = 8;
        header.Packed = 0xF7;
        // An 8-bit bitmap brings the palette its pixels are written in.
        if (bitmap.format() == QImage::Format_Indexed8) {
            table.assign(256, clBlack);
            const QList<QRgb> colors = bitmap.colorTable();
            for (qsizetype i = 0; i < colors.size() && i < 256; ++i)
                table[size_t(i)] = RgbToColor(colors[i]);
        } else {
            const TSignPalette palette = PicturePalette({bitmap}, colorType);
            table.assign(palette.begin(), palette.end());
        }
    } else {
        depth = GetPaletteBitDepth(bitmap);
        header.Packed = depth == 2 ? 0xA1 : 0xA2;
        table = {clBlack, clRed, clLime, clYellow};
        if (depth != 2)
            table.insert(table.end(), {clBlue, clFuchsia, clAqua, clWhite});
    }
    header.BackgroundIndex = 0;
    header.AspectRatio = 0;
    stream.Write(header.Signature, 6);
    stream.WriteU16(header.ScreenWidth);
    stream.WriteU16(header.ScreenHeight);
    stream.WriteU8(header.Packed);
    stream.WriteU8(header.BackgroundIndex);
    stream.WriteU8(header.AspectRatio);
    for (TColor c : table) {
        stream.WriteU8(uint8_t(GetRValue(c)));
        stream.WriteU8(uint8_t(GetGValue(c)));
        stream.WriteU8(uint8_t(GetBValue(c)));
    }
    return depth;
}

void WriteGifImage(int depth, TStreamWriter &stream, const QImage &bitmap, QPoint position, int32_t colorType)
{
    CheckGifArea(QRect(position, bitmap.size()));
    stream.WriteU8(0x2C);
    stream.WriteU16(uint16_t(position.x()));
    stream.WriteU16(uint16_t(position.y()));
    stream.WriteU16(uint16_t(bitmap.width()));
    stream.WriteU16(uint16_t(bitmap.height()));
    stream.WriteU8(0);  // no local table, not interlaced
    const int minCodeSize = colorType >= 3 ? 8 : depth == 2 ? 2 : 3;
    stream.WriteU8(uint8_t(minCodeSize));

    TStreamWriter pixels;
    WritePackedPixels(minCodeSize, bitmap, pixels, colorType);
    TBoundedReader source(pixels.Data());
    TStreamWriter codes;
    TLzwStream lzw;
    lzw.PixelBits = minCodeSize;
    lzw.EncodeStream(source, codes);

    const QByteArray &data = codes.Data();
    for (qsizetype pos = 0; pos < data.size(); pos += 255) {
        const qsizetype n = std::min<qsizetype>(255, data.size() - pos);
        stream.WriteU8(uint8_t(n));
        stream.Write(data.constData() + pos, n);
    }
    stream.WriteU8(0);
}

void WriteGif(TStreamWriter &stream, const QImage &source, int32_t colorType)
{
    TGifHeader header = TGifHeader::OfScreen(source.size());
    // Above type 2 the header's palette and the pixels' indexes come from
    // one 8-bit copy.
    const QImage bitmap = colorType >= 3 ? ToSignIndexed8(source, colorType) : source;
    const int depth = WriteGifHeader(header, stream, bitmap, colorType);
    WriteGifImage(depth, stream, bitmap, QPoint(0, 0), colorType);
    stream.WriteU8(0x3B);
}

bool WriteGifFile(const QString &fileName, const QImage &bitmap, int32_t colorType)
{
    TStreamWriter out;
    WriteGif(out, bitmap, colorType);
    return TryWriteWholeFile(fileName, out.Data());
}

void WriteGifLoopBlock(TStreamWriter &stream, uint16_t loopCount)
{
    stream.WriteU8(0x21);
    stream.WriteU8(0xFF);
    stream.WriteU8(11);
    stream.Write(GifNetscapeId, 11);
    stream.WriteU8(3);
    stream.WriteU8(1);
    stream.WriteU16(loopCount);
    stream.WriteU8(0);
}
