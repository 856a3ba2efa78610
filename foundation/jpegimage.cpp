#include "foundation/jpegimage.h"

#include "foundation/kqstream.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>

extern "C" {
#include <jpeglib.h>
}

namespace {

// libjpeg's default error handler ends the process; ours jumps back to the
// decoder with the message.
struct TJpegErrorMgr {
    jpeg_error_mgr Pub;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<TJpegErrorMgr *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->Message);
    std::longjmp(err->Jump, 1);
}

// Warnings (a picture cut short, bad data that libjpeg repairs) stay quiet.
void JpegOutputMessage(j_common_ptr) {}

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr J_COLOR_SPACE Rgb32Space = JCS_EXT_BGRA;
#else
constexpr J_COLOR_SPACE Rgb32Space = JCS_EXT_ARGB;
#endif

// CMYK rows arrive four bytes a pixel, as many bytes as an RGB32 row; Adobe
// writes them inverted, which is how nearly every CMYK JPEG is stored.
void CmykRowToRgb32(uint8_t *row, int width, bool inverted)
{
    auto *out = reinterpret_cast<QRgb *>(row);
    for (int x = 0; x < width; ++x) {
        int c = row[x * 4], m = row[x * 4 + 1], y = row[x * 4 + 2], k = row[x * 4 + 3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        out[x] = qRgb(c * k / 255, m * k / 255, y * k / 255);
    }
}

// Holds no object with a destructor: a longjmp out of libjpeg lands in here.
bool Decode(jpeg_decompress_struct *cinfo, TJpegErrorMgr *err, const uint8_t *data,
            unsigned long size, QImage *bitmap)
{
    if (setjmp(err->Jump)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    jpeg_create_decompress(cinfo);
    cinfo->mem->max_memory_to_use = 512L * 1024 * 1024;
    jpeg_mem_src(cinfo, data, size);
    jpeg_read_header(cinfo, TRUE);
    if (qint64(cinfo->image_width) * cinfo->image_height > TJpegImage::MaxPixels) {
        std::snprintf(err->Message, sizeof err->Message, "Image too large (%ux%u)",
                      cinfo->image_width, cinfo->image_height);
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = cmyk ? JCS_CMYK : Rgb32Space;
    jpeg_start_decompress(cinfo);
    *bitmap = QImage(int(cinfo->output_width), int(cinfo->output_height), QImage::Format_RGB32);
    if (bitmap->isNull()) {
        std::snprintf(err->Message, sizeof err->Message, "Out of memory");
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    while (cinfo->output_scanline < cinfo->output_height) {
        uint8_t *line = bitmap->scanLine(int(cinfo->output_scanline));
        JSAMPROW row = line;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1)
            break;  // the memory source never suspends; be safe anyway
        if (cmyk)
            CmykRowToRgb32(line, int(cinfo->output_width), cinfo->saw_Adobe_marker);
    }
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return true;
}

}  // namespace

bool TJpegImage::LoadJpegData(const QByteArray &data)
{
    Bitmap = QImage();
    FErrorMessage.clear();
    jpeg_decompress_struct cinfo{};
    TJpegErrorMgr err{};
    cinfo.err = jpeg_std_error(&err.Pub);
    err.Pub.error_exit = JpegErrorExit;
    err.Pub.output_message = JpegOutputMessage;
    QImage bitmap;
    if (!Decode(&cinfo, &err, reinterpret_cast<const uint8_t *>(data.constData()),
                static_cast<unsigned long>(data.size()), &bitmap)) {
        FErrorMessage = QString::fromLocal8Bit(err.Message);
        return false;
    }
    Bitmap = std::move(bitmap);
    return true;
}

bool TJpegImage::LoadJpegFile(const QString &fileName)
{
    return LoadJpegData(TBoundedReader::ReadFile(fileName, MaxFileSize));
}
