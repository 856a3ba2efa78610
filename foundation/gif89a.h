#pragma once
// GIF reader and writer. TGif89a scans a file once (frame positions and
// sizes) and decodes any frame on demand onto a bitmap, honouring local and
// global colour tables, transparency, interlacing, delays and the disposal
// methods 2 (restore to background) and 3 (restore previous). WriteGif writes
// one bitmap as a single-frame GIF in the colours the sign shows; the
// animated writer builds on WriteGifHeader, WriteGifImage and the loop block.
#include "foundation/common.h"
#include "foundation/kqstream.h"
#include "foundation/lzwcodec.h"
#include "platform/tcolor.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// A GIF of more frames than any reader takes: "The animation is too large
// to open (more than 30000 frames)."
class ETooManyFrames : public EStreamError {
public:
    // Named by the file it came from, when there is one.
    explicit ETooManyFrames(const QString &fileName = QString());
};

// The application-extension identifier of the looping block.
extern const char GifNetscapeId[12];  // "NETSCAPE2.0"

struct TGifFrameInfo {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    bool Transparent = false;
    TColor TransparentColor = 0;
    int32_t Delay = 0;  // milliseconds
};

// A GIF keeps its screen size and each image's size and position in 16 bits.
constexpr int MaxGifSide = 65535;
// Raises Exception "The picture is too large for a GIF file (at most 65535 x
// 65535 pixels)." unless the area lies within 0 to MaxGifSide on both axes.
// The writers pass the screen and every image through here before writing.
void CheckGifArea(const QRect &area);

// The 13 bytes of the GIF header and logical screen descriptor.
struct TGifHeader {
    // A header for a screen of that size, checked by CheckGifArea.
    static TGifHeader OfScreen(QSize size);

    char Signature[6] = {'G', 'I', 'F', '8', '9', 'a'};
    uint16_t ScreenWidth = 0;
    uint16_t ScreenHeight = 0;
    uint8_t Packed = 0;  // bit 7 global colour table, bits 0 to 2 its size
    uint8_t BackgroundIndex = 0;
    uint8_t AspectRatio = 0;
};

class TGif89a : public TLzwCodec {
public:
    TGif89a();
    ~TGif89a() override;

    QString FileName;
    int32_t FrameCount = 0;
    TColor BackgroundColor = clWhite;
    // Set by the players and the image window. The scanned file is held in
    // memory, so both ways of reading a frame's data read the same bytes.
    bool PreloadData = false;
    // Set by a scan that stopped at more than MaxListedFrames frames; the
    // file then has no frames (a file that is no GIF or is truncated leaves
    // it clear).
    bool TooManyFrames = false;
    // Set to compose frames in another pixel format: DrawFrame and
    // DisposeFrame then draw on a Format_Indexed8 or Format_RGB888 bitmap
    // each colour as the pixel this gives for it (n colours into n pixels,
    // a pixel's bytes from the low one up). Without it, or for a bitmap of
    // any other format, they draw in Format_RGB32.
    std::function<void(const QRgb *colors, int n, uint32_t *pixels)> PixelMap;

    // Largest file scanned, and the largest screen RenderFrame makes (pixels).
    static constexpr qsizetype MaxFileSize = 64 * 1024 * 1024;
    static constexpr qint64 MaxScreenPixels = MaxPicturePixels;
    // More frames than a frame list can be worked with (50 minutes at 100 ms
    // a frame): the most any reader takes, for the image window's frames, a
    // schedule's animation task and the image control alike.
    static constexpr int32_t MaxListedFrames = 30000;

    TGif89a(const TGif89a &) = default;
    TGif89a &operator=(const TGif89a &) = default;

    // Drops the frames and colour tables; BackgroundColor white.
    void Clear();
    // Sets FileName and scans the file. A file that is no GIF or is truncated
    // has no frames; a file that cannot be read raises EStreamError. Of a
    // file of too many frames little more than the part that lists them is
    // read.
    void LoadGifFile(const QString &fileName);
    // Scans the bytes of a GIF file.
    void LoadGifData(const QByteArray &data);
    // LoadGifData and LoadGifFile for a reader that tells the user: a file of
    // more than MaxListedFrames frames is refused while they are counted,
    // with ETooManyFrames (no frames kept) naming the file the user knows:
    // shownName, when the file read is a copy of it, else the file itself.
    void LoadFrameList(const QByteArray &data);
    void LoadFrameListFile(const QString &fileName, const QString &shownName = QString());

    // The screen size; 0 when there is no frame.
    int GetWidth() const;
    int GetHeight() const;
    bool HasGlobalColorTable() const;
    int GlobalColorBits() const;
    bool HasLocalColorTable(int frame) const;
    bool IsInterlaced(int frame) const;
    int LocalColorBits(int frame) const;
    // 0 without a control extension or past the last frame.
    int GetDisposal(int frame) const;
    bool IsTransparent(int frame) const;
    // Milliseconds (the file's 1/100 s times 10).
    int GetDelay(int frame) const;
    // From the frame's local table, else the global one, else white; white
    // past the last frame; black for an index past the table.
    TColor GetColor(int frame, int index) const;
    TColor GetTransparentColor(int frame) const;

    // Makes the frame current; result its delay in ms (0 past the last frame).
    int SelectFrame(int frame);
    // The current frame's information and true; an all-zero record and false
    // past the last frame.
    bool GetFrameInfo(TGifFrameInfo &info) const;

    // Decodes the frame onto the bitmap (Format_RGB32, or the format
    // PixelMap draws in) at its left and top, clipped to the bitmap; for
    // disposal 3 the area it covers is saved first. Decoding stops once the
    // last of the frame's rows that reach the bitmap is drawn: codes past it
    // are not read. False when the frame does not exist or its data are bad
    // or end before that (what was decoded stays drawn).
    bool DrawFrame(int frame, QImage &bitmap);
    // Disposal 2 fills the frame's rectangle with BackgroundColor; disposal 3
    // puts the saved area back and forgets it; others do nothing.
    void DisposeFrame(int frame, QImage &bitmap);
    // The bitmap sized to the screen and filled with BackgroundColor, frames
    // 0 to frame - 1 drawn and disposed in turn, then the frame drawn. False
    // when the frame does not exist, its data are bad, or the screen is
    // larger than MaxScreenPixels (the bitmap is then left empty).
    bool RenderFrame(int frame, QImage &bitmap);

private:
    struct TFrame {
        uint16_t Left = 0, Top = 0, Width = 0, Height = 0;
        uint8_t Packed = 0;
        QByteArray LocalTable;
        bool HasControl = false;
        uint8_t ControlPacked = 0;
        uint16_t Delay = 0;
        uint8_t TransparentIndex = 0;
        qsizetype DataPosition = 0;
        qsizetype DataLength = 0;
    };

    struct TRowWriter;

    bool Scan(const QByteArray &data);
    const TFrame *Frame(int frame) const;

    QByteArray FData;  // the scanned file
    TGifHeader FHeader;
    QByteArray FGlobalTable;
    std::vector<TFrame> FFrames;
    int FCurrent = 0;

    // Decoding state.
    QImage FSaved;  // the area under a disposal-3 frame
    QPoint FSavedAt;
    std::vector<uint8_t> FCodes;  // a frame's data sub-blocks joined
    std::vector<uint16_t> FRow;   // a frame row's colour indexes
    std::vector<QRgb> FColors;    // colour of each index a code can give
    // The table bytes FColors was made from (null: no table), so that frames
    // sharing one table do not make it again.
    std::optional<QByteArray> FColorsOf;
    std::vector<uint32_t> FPixels; // those colours through PixelMap
};

// The bitmap as a one-frame GIF in the colours the sign shows; raises as
// CheckGifArea, before writing, for a bitmap that does not fit.
void WriteGif(TStreamWriter &stream, const QImage &bitmap, int32_t colorType = SignColorType);
// The same into a file, created or replaced whole (QSaveFile); false when it
// cannot be written. A bitmap that does not fit raises and leaves the file.
[[nodiscard]] bool WriteGifFile(const QString &fileName, const QImage &bitmap,
                                int32_t colorType = SignColorType);
// Completes the header (packed byte, background index 0, aspect 0) for the
// colour type and the bitmap's colours, writes it and the global colour table.
// Above type 2 the table is a Format_Indexed8 bitmap's own colour table (the
// images then come in that palette, see WritePackedPixels), else the
// bitmap's PicturePalette. Result: the palette depth every image uses: 8, or
// 2 or 4 for types 0 to 2.
int WriteGifHeader(TGifHeader &header, TStreamWriter &stream, const QImage &bitmap,
                   int32_t colorType = SignColorType);
// One image at position: descriptor, LZW minimum code size and the coded
// pixels in sub-blocks of at most 255 bytes, then the block terminator.
// Raises as CheckGifArea, before writing, for an image that does not fit.
void WriteGifImage(int depth, TStreamWriter &stream, const QImage &bitmap, QPoint position,
                   int32_t colorType = SignColorType);
// The application extension that makes an animation loop (0 = for ever).
void WriteGifLoopBlock(TStreamWriter &stream, uint16_t loopCount = 0);
