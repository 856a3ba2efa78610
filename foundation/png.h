#pragma once
// PNG codec: the program's own inflate and PNG reader (every colour type, bit
// depth, filter and Adam7 interlacing, alpha blended over the bitmap), and the
// PNG writer that reduces a bitmap to what the sign can show. Compression goes
// through zlib (deflate, level 9); decompression is our own.
#include "foundation/common.h"
#include "foundation/kqstream.h"
#include "platform/exceptions.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <vector>

// A PNG or inflate format error with the catalogue's message.
class EPngError : public Exception {
public:
    using Exception::Exception;
};

class THuffmanStream;

// A canonical Huffman decoding table. Codes up to FastBits long are found with
// one table look-up; longer (rare) codes are decoded canonically, length by
// length, from the per-length counts and sorted symbols.
class THuffman {
public:
    static constexpr int MaxCodeLength = 15;
    static constexpr int FastBits = 10;

    // Builds the table from one code length per symbol (0 = unused). False
    // when the lengths over-subscribe the code space (no valid prefix code).
    bool Build(const uint8_t *lengths, int count);
    bool Valid() const { return FValid; }

protected:
    friend class THuffmanStream;
    // Entry: symbol in the low 16 bits, code length above; 0 = no short code.
    uint32_t FFast[1 << FastBits] = {};
    uint16_t FCount[MaxCodeLength + 1] = {};
    uint16_t FSymbols[320] = {};
    int FMinLength = 0;
    int FMaxLength = 0;
    bool FValid = false;
};

// The code-length alphabet of a dynamic block (symbols 0 to 18).
class TCodeLengthHuffman : public THuffman {};

// The inflate engine (RFC 1951). Input comes in spans from ReadSource, output
// leaves in spans through WriteDest; the sliding window holds the last
// WindowSize bytes for back references.
class THuffmanStream {
public:
    THuffmanStream();
    virtual ~THuffmanStream();
    THuffmanStream(const THuffmanStream &) = delete;
    THuffmanStream &operator=(const THuffmanStream &) = delete;

    // Window of 2^bits bytes (8..15); back references may not reach further.
    void SetWindowBits(int bits);
    int WindowSize() const { return FWindowSize; }

    // Inflates blocks until the final one. True when the final block ended;
    // false when the input ran out or the data are not a valid deflate stream
    // (bad block type, stored length check, a code table that is no prefix
    // code, a bad code-length repeat, a distance past the output or the
    // window). Codes that match nothing, literal/length or distance symbols
    // outside the block's alphabet raise EPngError with the catalogue's
    // message. Output already written stays written.
    bool Inflate();
    // Total bytes inflated so far.
    qint64 TotalOut() const { return FTotalOut + (FOutPos - FFlushed); }

    // Takes the next byte from the input after the deflate data (the bits of
    // the current byte after the final block are dropped); -1 at the end.
    int ReadByteAfterData();

protected:
    // The next span of input; false at the end of the input.
    virtual bool ReadSource(const uint8_t *&data, qsizetype &size) = 0;
    // Inflated bytes, in order.
    virtual void WriteDest(const uint8_t *data, qsizetype size) = 0;

private:
    struct TOutOfInput {};
    struct TBadData {};

    void Refill();
    bool NextSpan();
    uint32_t Bits(int n);  // takes n bits (n <= 32), throws TOutOfInput
    void Need(int n);
    int DecodeSymbol(const THuffman &table);
    int DecodeSlow(const THuffman &table);
    void StoredBlock();
    void ReadDynamicTables();
    void CodesBlock();
    void Flush(bool keepWindow);

    const uint8_t *FIn = nullptr;
    const uint8_t *FInEnd = nullptr;
    bool FInputEnded = false;
    uint64_t FBitBuf = 0;
    int FBitCount = 0;

    std::vector<uint8_t> FWindow;  // window + flush room + copy slack
    qsizetype FOutPos = 0;         // write position in FWindow
    qsizetype FFlushed = 0;        // FWindow bytes before this went to WriteDest
    qsizetype FOutLimit = 0;       // flush when FOutPos reaches this
    int FWindowSize = 32768;
    qint64 FTotalOut = 0;

    THuffman FLiteral;
    THuffman FDistance;
    int FLiteralCount = 0;  // symbols of the block's alphabets
    int FDistanceCount = 0;
};

// Undoes PNG filter type filterType (0 none, 1 Sub, 2 Up, 3 Average, 4 Paeth)
// in place on bytes [from, to) of a row whose earlier bytes are already
// unfiltered. row[-bytesPerPixel] to row[-1] and prior[-bytesPerPixel] to
// prior[-1] must be readable zeros; prior is the unfiltered prior row (zeros
// for the first row of a pass). Other filter types leave the bytes as they are.
void PngUnfilter(int filterType, int bytesPerPixel, uint8_t *row, const uint8_t *prior, qsizetype from,
                 qsizetype to);

// The PNG chunk reader and pixel writer: Read gives the bytes of the image
// data (IDAT contents) chunk after chunk, Write turns inflated bytes into
// pixels of the bitmap.
class TPngStream {
public:
    explicit TPngStream(const QByteArray &fileData, QImage *bitmap);

    // Checks the signature; false when the data are not a PNG file.
    bool CheckSignature();
    // The next span of IDAT data; false after IEND or at the end of the data.
    // Chunks on the way (IHDR, PLTE, others) are checked and taken in.
    bool Read(const uint8_t *&data, qsizetype &size);
    // Inflated bytes: filter bytes and filtered rows of every pass.
    void Write(const uint8_t *data, qsizetype size);
    // The next byte of image data, -1 at the end.
    int ReadByte();
    bool HeaderSeen() const { return FHeaderSeen; }
    bool Complete() const { return FPass >= 7; }

private:
    struct TInvalid {};
    friend class TPngImage;

    void ReadChunkHeader();
    void TakeHeader(TBoundedReader &chunk);
    void StartPass();
    void NextRow();
    void MakeColors();
    void EmitPixels();
    template <int Depth>
    void EmitIndexed(const uint8_t *r, QRgb *line, int dx, int from, int to);
    static void Blend(QRgb &pixel, int r, int g, int b, int a);

    TBoundedReader FFile;
    QImage *FBitmap;
    // IHDR
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    uint8_t FBitDepth = 0;
    uint8_t FColorType = 0;
    uint8_t FCompression = 0;
    uint8_t FFilter = 0;
    uint8_t FInterlace = 0;
    bool FHeaderSeen = false;
    // PLTE
    uint8_t FPalette[256 * 3] = {};
    int FPaletteCount = 0;
    // the pixel of each palette index or grey level (types 0 and 3)
    QRgb FColors[256] = {};
    int FColorCount = 0;
    // the IDAT data not yet handed out (inside FFile)
    bool FEnded = false;
    const uint8_t *FChunkData = nullptr;
    qsizetype FChunkLeft = 0;
    // rows: each buffer starts with FBytesPerPixel zero bytes
    std::vector<uint8_t> FRow;
    std::vector<uint8_t> FPrior;
    qsizetype FRowLength = 0;   // bytes of the current pass's rows
    qsizetype FRowFilled = 0;   // unfiltered bytes of the current row
    int FBytesPerPixel = 1;
    int FBitsPerPixel = 8;
    int FFilterType = 0;
    int FPixelsDone = 0;        // pixels of the current row already drawn
    int FPassWidth = 0;
    bool FAtFilterByte = true;  // the next byte is a row's filter byte
    int FY = 0;
    int FPass = 0;              // 0 without interlacing; 7 when all rows are done
};

class TPngImage : public THuffmanStream {
public:
    TPngImage();
    ~TPngImage() override;

    QString FileName;
    QImage Bitmap;  // Format_RGB32

    // Loads the file into Bitmap. False when the file is no PNG, its zlib
    // header fails its check, the data are damaged or end early (Bitmap keeps
    // what was drawn; callers say "Invalid image"). Format errors with a
    // catalogue message raise EPngError; a file that cannot be read raises
    // EStreamError.
    [[nodiscard]] bool LoadPngFile(const QString &fileName);
    // The same from the bytes of a PNG file.
    [[nodiscard]] bool LoadPngData(const QByteArray &data);

    // Largest file read; the largest bitmap made is the picture cap
    // (PictureSizeAllowed).
    static constexpr qsizetype MaxFileSize = 64 * 1024 * 1024;

protected:
    bool ReadSource(const uint8_t *&data, qsizetype &size) override;
    void WriteDest(const uint8_t *data, qsizetype size) override;

private:
    TPngStream *FStream = nullptr;
    uint32_t FAdler = 1;
};

// The bitmap as a PNG file in the colours the sign shows: palette of depth 2
// or 4 (types 0 to 2), RGB with a suggested 16-entry palette (type 3) or RGB.
void WritePng(TStreamWriter &stream, const QImage &bitmap, int32_t colorType = SignColorType);
// The same into a file, created or replaced whole (QSaveFile); false when it
// cannot be written.
[[nodiscard]] bool WritePngFile(const QString &fileName, const QImage &bitmap,
                                int32_t colorType = SignColorType);
// zlib deflate at level 9 of the whole source without its 2-byte zlib header;
// the Adler-32 trailer stays (the ".emb" page body). Sources past 256 KiB
// are deflated in pieces on several threads, joined into one stream.
void DeflateRaw(const QByteArray &source, TStreamWriter &destination);
