/*
 * Decodes sign page files for tests. ReadEmbFile checks the signature and header, raw-inflates the
 * rest with InflateRawBytes, and passes the result to ReadEmbBody, which reads the BTMP picture
 * and then the field records through ReadFieldsFrom. Each parse reads through one TBoundedReader
 * over a byte array, so records are consumed strictly in file order; a wrong tag, too many glyphs
 * or bytes left after FEND throw std::runtime_error. ReadEmbFields reads only the field part into
 * a page the caller already holds. AsSent maps a colour in memory to what a page of a colour type
 * stores, so tests can compare pictures.
 */
#include "tests/support/embreader.h"

#include "foundation/kqstream.h"
#include "foundation/signcolor.h"

#include <stdexcept>
#include <zlib.h>

namespace testsupport {

namespace {

void Expect(TBoundedReader &in, const char *tag)
{
    // Reads four bytes and compares them with the first four of tag; on a mismatch the message
    // gives the found bytes as hex and their start offset, which is the position after the read
    // minus 4.
    const QByteArray got = in.ReadBytes(4);
    if (got != QByteArray(tag, 4))
        throw std::runtime_error("expected " + std::string(tag) + ", found " + got.toHex().toStdString() +
                                 " at " + std::to_string(in.Position() - 4));
}

// Three one-bit planes (red, green, blue; rows padded to bytes, MSB first)
// below colour type 3, else R, G, B bytes per pixel.
QImage ReadPicture(TBoundedReader &in, int w, int h, uint32_t colorType, qsizetype *bytes = nullptr)
{
    const qsizetype start = in.Position();
    QImage image(w, h, QImage::Format_RGB32);
    // Every pixel starts as opaque black, so the planes below can OR their channels in.
    image.fill(0xFF000000);
    // Below colour type 3 the picture is three bit planes one after another, each h rows of (w +
    // 7) / 8 bytes; for w = 10 that is 2 bytes a row, with the last six bits of the second byte
    // unused.
    if (colorType < 3) {
        const int rowBytes = (w + 7) / 8;
        for (int plane = 0; plane < 3; ++plane)
            for (int y = 0; y < h; ++y) {
                const QByteArray row = in.ReadBytes(rowBytes);
                for (int x = 0; x < w; ++x)
                    if (uint8_t(row[x / 8]) & (0x80 >> (x % 8))) {
                        // Plane 0 shifts 0xFF by 16 (red), plane 1 by 8 (green) and plane 2 by 0
                        // (blue), so a set bit gives 255 in that channel.
                        QRgb *p = reinterpret_cast<QRgb *>(image.scanLine(y)) + x;
                        *p |= 0xFFu << (16 - 8 * plane);
                    }
            }
    } else {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Otherwise there are three bytes a pixel, row by row, with no row padding.
                const int r = in.ReadU8(), g = in.ReadU8(), b = in.ReadU8();
                image.setPixel(x, y, qRgb(r, g, b));
            }
    }
    // The byte count is how far the reader moved while reading the picture.
    if (bytes)
        *bytes = in.Position() - start;
    return image;
}

void ReadFieldsFrom(TBoundedReader &in, uint32_t colorType, TEmbPage &page)
{
    // The page's own background entry is required and comes first; each further bKGD opens a field
    // record, and FEND ends the list.
    Expect(in, "bKGD");
    page.Background = in.ReadU32();
    for (;;) {
        const QByteArray tag = in.ReadBytes(4);
        if (tag == "FEND")
            break;
        if (tag != "bKGD")
            throw std::runtime_error("expected bKGD or FEND, found " + tag.toHex().toStdString());
        TEmbField f;
        f.Background = in.ReadU32();
        f.Tag = in.ReadBytes(4);
        // Only three field tags are accepted; any other tag throws before the rest of the record
        // is read.
        if (f.Tag != "TIME" && f.Tag != "TMPR" && f.Tag != "DECN")
            throw std::runtime_error("unknown field tag " + f.Tag.toHex().toStdString());
        f.Left = in.ReadU16();
        f.Top = in.ReadU16();
        f.Width = in.ReadU16();
        f.Height = in.ReadU16();
        // The format has a one-byte length prefix, so it holds 0 to 255 bytes.
        f.Format = in.ReadBytes(in.ReadU8());
        const uint32_t count = in.ReadU32();
        // The glyph count is capped at 256 before any glyph is read.
        if (count > 256)
            throw std::runtime_error("too many glyphs");
        f.FontHeight = in.ReadU16();
        f.Ascent = in.ReadU16();
        f.Descent = in.ReadU16();
        f.Reserved = in.ReadU16();
        for (uint32_t i = 0; i < count; ++i) {
            TEmbGlyph g;
            g.Code = in.ReadU32();
            g.Advance = in.ReadU16();
            g.A = in.ReadI16();
            g.InkWidth = in.ReadU16();
            g.C = in.ReadI16();
            // Picture bytes are present only when both the ink width and the field's font height
            // are nonzero; otherwise nothing is read and Picture stays null.
            if (g.InkWidth > 0 && f.FontHeight > 0)
                g.Picture = ReadPicture(in, g.InkWidth, f.FontHeight, colorType);
            f.Glyphs.push_back(g);
        }
        f.CharSpace = in.ReadU16();
        page.Fields.push_back(std::move(f));
    }
}

}  // namespace

const TEmbGlyph *TEmbField::Glyph(uint32_t code) const
{
    // A linear search: with duplicate codes the first glyph in file order wins, and nullptr means
    // that no glyph matches.
    for (const TEmbGlyph &g : Glyphs)
        if (g.Code == code)
            return &g;
    return nullptr;
}

// Codes come in file order, with duplicates kept.
std::vector<uint32_t> TEmbField::Codes() const
{
    std::vector<uint32_t> codes;
    for (const TEmbGlyph &g : Glyphs)
        codes.push_back(g.Code);
    return codes;
}

QByteArray InflateRawBytes(const QByteArray &data)
{
    z_stream z{};
    // Window bits of -15 make zlib expect raw deflate data with no header or trailer, so the
    // trailer is checked by hand below.
    if (inflateInit2(&z, -15) != Z_OK)
        throw std::runtime_error("inflateInit2");
    QByteArray out;
    char buffer[16384];
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    int rc = Z_OK;
    // Inflates 16 KiB at a time and appends what each call produced.
    while (rc != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef *>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&z);
            throw std::runtime_error("inflate failed");
        }
        out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
        // Z_OK with the input used up while output space remains means that the stream stopped
        // short of its end.
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
            inflateEnd(&z);
            throw std::runtime_error("deflate stream not finished");
        }
    }
    // The zlib stream's Adler-32 trailer (big-endian) follows the deflate data.
    const QByteArray trailer = data.right(qsizetype(z.avail_in));
    inflateEnd(&z);
    if (trailer.size() != 4)
        throw std::runtime_error("no Adler-32 trailer after the deflate stream");
    uint32_t expected = 0;
    // The bytes are big-endian: 01 02 03 04 give 0x01020304.
    for (char c : trailer)
        expected = (expected << 8) | uint8_t(c);
    // The checksum covers the inflated bytes and starts from adler32's initial value.
    const uLong adler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef *>(out.constData()),
                                uInt(out.size()));
    if (adler != expected)
        throw std::runtime_error("Adler-32 mismatch");
    return out;
}

// Shares the field parser with ReadEmbBody; all of data must be consumed.
void ReadEmbFields(const QByteArray &data, uint32_t colorType, TEmbPage &page)
{
    TBoundedReader in(data);
    ReadFieldsFrom(in, colorType, page);
    if (!in.AtEnd())
        throw std::runtime_error("bytes after FEND");
}

TEmbPage ReadEmbBody(const QByteArray &body, uint32_t colorType)
{
    TEmbPage page;
    page.Body = body;
    page.ColorType = colorType;
    TBoundedReader in(body);
    Expect(in, "BTMP");
    page.BtmpReserved = in.ReadU32();
    const int w = in.ReadU16(), h = in.ReadU16();
    // The picture's size comes from the body, not from the page size in the file header.
    page.Picture = ReadPicture(in, w, h, colorType, &page.PictureBytes);
    ReadFieldsFrom(in, colorType, page);
    if (!in.AtEnd())
        throw std::runtime_error("bytes after FEND");
    return page;
}

TEmbPage ReadEmbFile(const QByteArray &file)
{
    TBoundedReader in(file);
    const QByteArray signature = in.ReadBytes(8);
    if (signature != QByteArray("\x8B" "EMB\r\n\x1A\n", 8))
        throw std::runtime_error("bad signature");
    const uint32_t version = in.ReadU32();
    const uint16_t width = in.ReadU16(), height = in.ReadU16();
    const uint32_t colorType = in.ReadU32();
    const uint32_t background = in.ReadU32();
    // Everything after the header is the compressed body. Header values are copied onto the page
    // only after the body has parsed, so a damaged body throws first.
    TEmbPage page = ReadEmbBody(InflateRawBytes(in.ReadBytes(in.Remaining())), colorType);
    page.Signature = signature;
    page.Version = version;
    page.PageWidth = width;
    page.PageHeight = height;
    page.HasBackground = background;
    return page;
}

QRgb AsSent(QRgb c, int32_t colorType)
{
    // Below the 8-bit single-colour type each channel keeps only its top bit: a channel of 0x90
    // becomes 255 and 0x7F becomes 0.
    if (colorType < sctSingleColour8)
        return qRgb(qRed(c) & 0x80 ? 255 : 0, qGreen(c) & 0x80 ? 255 : 0, qBlue(c) & 0x80 ? 255 : 0);
    // At 8-bit pixel formats the colour is replaced by the palette entry that its index selects,
    // made opaque.
    if (GetSignPixelFormat(colorType) == 8)
        return ColorToRgb(SignPalette(colorType)[SignPaletteIndex(RgbToColor(c), colorType)]) | 0xFF000000u;
    // Otherwise the colour itself is used, with alpha forced to opaque.
    return c | 0xFF000000u;
}

}  // namespace testsupport
