#include "foundation/gif89a.h"
#include "platform/safefile.h"

#include "foundation/signcolor.h"

#include <algorithm>
#include <cstring>

const char GifNetscapeId[12] = "NETSCAPE2.0";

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

} // namespace

TGif89a::TGif89a() = default;

TGif89a::~TGif89a() { Clear(); }

void TGif89a::Clear()
{
    FData.clear();
    FHeader = TGifHeader();
    FGlobalTable.clear();
    FFrames.clear();
    FrameCount = 0;
    FSaved = QImage();
    BackgroundColor = clWhite;
}

void TGif89a::LoadGifFile(const QString &fileName)
{
    FileName = fileName;
    Clear();
    LoadGifData(TBoundedReader::ReadFile(fileName, MaxFileSize));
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
        Clear();
        return;
    }
    FData = data;
    FrameCount = int32_t(FFrames.size());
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

int TGif89a::ReadByte()
{
    // The frame's data sub-blocks; a zero size ends them.
    if (FDataEnded)
        return -1;
    if (FBlockLeft == 0) {
        if (FReadPos >= FData.size() || (FBlockLeft = uint8_t(FData[FReadPos++])) == 0) {
            FDataEnded = true;
            return -1;
        }
    }
    if (FReadPos >= FData.size()) {
        FDataEnded = true;
        return -1;
    }
    --FBlockLeft;
    return uint8_t(FData[FReadPos++]);
}

void TGif89a::NextRow()
{
    FX = 0;
    FY += FStep;
    if (FDecoding->Packed & 0x40) {
        // Passes whose first row is outside the frame hold no pixel.
        while (FY >= FDecoding->Height && FPass < 3) {
            ++FPass;
            FY = PassStart[FPass];
            FStep = PassStep[FPass];
        }
    }
    const int y = FDecoding->Top + FY;
    FLine = FY < FDecoding->Height && y < FBitmap->height() ? reinterpret_cast<QRgb *>(FBitmap->scanLine(y)) : nullptr;
}

void TGif89a::WriteByte(int value)
{
    const TFrame &f = *FDecoding;
    if (FY >= f.Height)
        return;  // pixels past the frame are ignored
    if (FLine) {
        const int x = f.Left + FX;
        const bool transparent = (f.ControlPacked & 1) && f.HasControl && value == f.TransparentIndex;
        if (!transparent && FX < f.Width && x < FBitmap->width())
            FLine[x] = value < 256 ? FColors[value] : 0xFF000000u;
    }
    if (++FX >= f.Width)
        NextRow();
}

bool TGif89a::DrawFrame(int frame, QImage &bitmap)
{
    const TFrame *f = Frame(frame);
    if (!f)
        return false;
    if (bitmap.format() != QImage::Format_RGB32)
        bitmap = bitmap.convertToFormat(QImage::Format_RGB32);
    if (GetDisposal(frame) == 3) {
        const QRect r = FrameRect(f->Left, f->Top, f->Width, f->Height, bitmap);
        FSaved = bitmap.copy(r);
        FSavedAt = r.topLeft();
    }
    for (int i = 0; i < 256; ++i)
        FColors[i] = ColorToRgb(GetColor(frame, i));
    FDecoding = f;
    FBitmap = &bitmap;
    FReadPos = f->DataPosition;
    FBlockLeft = 0;
    FDataEnded = false;
    FX = 0;
    FPass = 0;
    FStep = (f->Packed & 0x40) ? 8 : 1;
    FY = -FStep;
    NextRow();  // row 0 (or the first row that exists)
    const int minCodeSize = FReadPos < FData.size() ? uint8_t(FData[FReadPos++]) : 255;
    const bool ok = minCodeSize != 255 && Decode(minCodeSize);
    FDecoding = nullptr;
    FBitmap = nullptr;
    FLine = nullptr;
    return ok;
}

void TGif89a::DisposeFrame(int frame, QImage &bitmap)
{
    const TFrame *f = Frame(frame);
    if (!f)
        return;
    const int disposal = GetDisposal(frame);
    if ((disposal == 2 || disposal == 3) && bitmap.format() != QImage::Format_RGB32)
        bitmap = bitmap.convertToFormat(QImage::Format_RGB32);
    if (disposal == 2) {
        const QRect r = FrameRect(f->Left, f->Top, f->Width, f->Height, bitmap);
        const QRgb c = ColorToRgb(BackgroundColor);
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::fill_n(reinterpret_cast<QRgb *>(bitmap.scanLine(y)) + r.left(), r.width(), c);
    } else if (disposal == 3 && !FSaved.isNull()) {
        const QRect r = QRect(FSavedAt, FSaved.size()).intersected(bitmap.rect());
        const QImage saved = FSaved.convertToFormat(bitmap.format());
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memcpy(bitmap.scanLine(y) + r.left() * 4, saved.constScanLine(y - FSavedAt.y())
                            + (r.left() - FSavedAt.x()) * 4, size_t(r.width()) * 4);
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

int WriteGifHeader(TGifHeader &header, TStreamWriter &stream, const QImage &bitmap, int32_t colorType)
{
    int depth;
    std::vector<TColor> table;
    if (colorType >= 3) {
        depth = 8;
        header.Packed = 0xF7;
        const auto &palette = SignPalette(colorType);
        table.assign(palette.begin(), palette.end());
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

void WriteGif(TStreamWriter &stream, const QImage &bitmap, int32_t colorType)
{
    TGifHeader header;
    header.ScreenWidth = uint16_t(bitmap.width());
    header.ScreenHeight = uint16_t(bitmap.height());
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
