#pragma once
// Picture files without widgets: reading a ".bmp", ".gif" (any of its
// frames), ".png" or ".jpg" file into a bitmap, and writing a bitmap in one
// of those formats in the colours the sign shows. The image control, the
// image document and the windows that insert pictures all read through here.
#include "foundation/common.h"
#include "platform/exceptions.h"

#include <QByteArray>
#include <QImage>
#include <QString>

class TGif89a;

// A picture file that cannot be decoded: "Invalid image" after the file's
// name (FileMessage).
class EInvalidGraphic : public Exception {
public:
    explicit EInvalidGraphic(const QString &fileName);
};

// Largest ".bmp" file read.
constexpr qsizetype MaxBmpFileSize = 64 * 1024 * 1024;

// The picture as a Format_RGB32 bitmap, by the file's extension (in any
// case); for a GIF the frame `frame` alone on black. Any other extension
// gives a null image. A file that cannot be read or decoded, a GIF without
// that frame or of more frames than any reader takes raises
// (EInvalidGraphic, EStreamError, ETooManyFrames).
QImage ReadPictureFile(const QString &fileName, int frame = 0);
// Frame `frame` of a scanned GIF alone on black (Format_RGB32). Raises
// EInvalidGraphic without that frame or for a screen above the picture cap.
QImage GifFramePicture(TGif89a &gif, int frame);
// The name has the extension ".gif" (in any case).
bool IsGifFileName(const QString &fileName);

// The bytes of a picture file for the extension (".bmp", ".gif", ".png" or
// ".jpg", in any case): BMP in 8 bits with the sign's palette where the
// colour type has one, else 24 bits; GIF and PNG in the sign's palette.
// Raises Exception for any other extension or when encoding fails.
QByteArray EncodePictureFile(const QImage &bitmap, const QString &extension,
                             int32_t colorType = SignColorType);
