/*
 * Reads picture files into RGB32 bitmaps by their extension and encodes bitmaps into picture file
 * bytes. A GIF frame is drawn alone on black through TGif89a; PNG and JPEG files go through their
 * own decoders, and BMP files go through Qt with a file size cap. On writing, GIF and PNG use this
 * program's encoders, while BMP and JPEG use QImageWriter into a memory buffer. A decoding failure
 * raises EInvalidGraphic. An unknown extension gives a null image on reading and raises an
 * Exception on writing.
 */
#include "foundation/picturefile.h"

#include "foundation/gif89a.h"
#include "foundation/jpegimage.h"
#include "foundation/kqstream.h"
#include "foundation/png.h"
#include "foundation/resstrings.h"
#include "foundation/signcolor.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>

EInvalidGraphic::EInvalidGraphic(const QString &fileName)
    : Exception(FileMessage(fileName, LoadResString(SInvalidImage)))
{
}

namespace {

QImage ReadGif(const QString &fileName, int frame)
{
    TGif89a gif;
    gif.LoadFrameListFile(fileName);
    return GifFramePicture(gif, frame);
}

QImage ReadPng(const QString &fileName)
{
    TPngImage png;
    if (!png.LoadPngFile(fileName))
        throw EInvalidGraphic(fileName);
    return png.Bitmap.convertToFormat(QImage::Format_RGB32);
}

QImage ReadJpeg(const QString &fileName)
{
    TJpegImage jpeg;
    if (!jpeg.LoadJpegFile(fileName))
        throw EInvalidGraphic(fileName);
    return std::move(jpeg.Bitmap);
}

QImage ReadBmp(const QString &fileName)
{
    QImage image;
    if (!image.loadFromData(TBoundedReader::ReadFile(fileName, MaxBmpFileSize), "BMP"))
        throw EInvalidGraphic(fileName);
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

QImage GifFramePicture(TGif89a &gif, int frame)
{
    const int width = gif.GetWidth(), height = gif.GetHeight();
    // The pixel count is taken in 64 bits so that a large width times height cannot overflow
    // before the cap check.
    if (frame < 0 || frame >= gif.FrameCount || qint64(width) * height > TGif89a::MaxScreenPixels)
        throw EInvalidGraphic(gif.FileName);
    // Pixels that the frame leaves undrawn stay black.
    gif.BackgroundColor = clBlack;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    gif.DrawFrame(frame, image); // a damaged frame shows what was decoded
    return image;
}

QImage ReadPictureFile(const QString &fileName, int frame)
{
    if (IsGifFileName(fileName))
        return ReadGif(fileName, frame);
    // Reading compares the suffix without a dot, but EncodePictureFile expects the extension with
    // its dot.
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("png"))
        return ReadPng(fileName);
    if (ext == QLatin1String("jpg"))
        return ReadJpeg(fileName);
    if (ext == QLatin1String("bmp"))
        return ReadBmp(fileName);
    return QImage();
}

bool IsGifFileName(const QString &fileName)
{
    return QFileInfo(fileName).suffix().toLower() == QLatin1String("gif");
}

QByteArray EncodePictureFile(const QImage &bitmap, const QString &extension, int32_t colorType)
{
    const QString ext = extension.toLower();
    TStreamWriter out;
    if (ext == QLatin1String(".gif")) {
        WriteGif(out, bitmap, colorType);
        return out.Data();
    }
    if (ext == QLatin1String(".png")) {
        WritePng(out, bitmap, colorType);
        return out.Data();
    }
    // BMP and JPEG are mapped to QImageWriter's format names; any other extension has no writer.
    const char *format = ext == QLatin1String(".bmp") ? "bmp" : ext == QLatin1String(".jpg") ? "jpg" : nullptr;
    if (!format)
        throw Exception(LoadResString(SUnsupportedImageFormat));
    // Sign types with a palette keep it in the bitmap file.
    const QImage image = ext == QLatin1String(".bmp") && GetSignPixelFormat(colorType) == 8
                             ? ToSignIndexed8(bitmap, colorType)
                             : bitmap.convertToFormat(QImage::Format_RGB888);
    // The file is written into memory through a QBuffer over data, so nothing touches the disk
    // here.
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        throw Exception(writer.errorString());
    return data;
}
