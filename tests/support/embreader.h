#pragma once
// A reader of sign page files (".emb") for tests: inflates the body with zlib
// and decodes every record, so a test can state what a page holds. It follows
// the file layout on its own and shares no code with the writer.
#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <vector>

namespace testsupport {

struct TEmbGlyph {
    uint32_t Code = 0;
    uint16_t Advance = 0;
    int16_t A = 0;
    uint16_t InkWidth = 0;
    int16_t C = 0;
    QImage Picture;  // InkWidth x the field's FontHeight; null when InkWidth is 0
};

struct TEmbField {
    uint32_t Background = 0;  // from the "bKGD" entry before the record
    QByteArray Tag;           // "TIME", "TMPR" or "DECN"
    uint16_t Left = 0, Top = 0, Width = 0, Height = 0;
    QByteArray Format;        // the compiled format
    uint16_t FontHeight = 0, Ascent = 0, Descent = 0, Reserved = 0;
    std::vector<TEmbGlyph> Glyphs;
    uint16_t CharSpace = 0;

    const TEmbGlyph *Glyph(uint32_t code) const;
    std::vector<uint32_t> Codes() const;
};

struct TEmbPage {
    // Header (only from a whole file).
    QByteArray Signature;
    uint32_t Version = 0;
    uint16_t PageWidth = 0, PageHeight = 0;
    uint32_t ColorType = 0;
    uint32_t HasBackground = 0;
    // Body.
    QByteArray Body;          // the inflated body
    uint32_t BtmpReserved = 0;
    QImage Picture;           // Format_RGB32; plane pixels as 0 or 255 per channel
    qsizetype PictureBytes = 0;
    uint32_t Background = 0;
    std::vector<TEmbField> Fields;
};

// Raw inflate (no zlib header) followed by the big-endian Adler-32 of the
// inflated bytes; throws std::runtime_error on damaged data.
QByteArray InflateRawBytes(const QByteArray &data);

// A whole page file. Throws on any damage (bad signature, short data, bytes
// after FEND).
TEmbPage ReadEmbFile(const QByteArray &file);
// An uncompressed body of the colour type's encoding.
TEmbPage ReadEmbBody(const QByteArray &body, uint32_t colorType);
// The part of a body from the page's "bKGD" entry through "FEND".
void ReadEmbFields(const QByteArray &data, uint32_t colorType, TEmbPage &page);

// A pixel of a picture in memory as the page file of the colour type keeps
// it: one bit a channel below the 8-bit types, the palette's colour at the
// 8-bit ones, itself at 24 bits.
QRgb AsSent(QRgb c, int32_t colorType);

}  // namespace testsupport
