#pragma once
// JPEG decoding through IJG libjpeg's decompression interface. libjpeg's
// fatal errors come back as a failed load (never exit()), its warnings are
// kept quiet, and a picture above the size caps is refused before decoding.
#include "foundation/common.h"

#include <QByteArray>
#include <QImage>
#include <QString>

class TJpegImage {
public:
    // Largest file read, and the largest bitmap made (pixels).
    static constexpr qsizetype MaxFileSize = 64 * 1024 * 1024;
    static constexpr qint64 MaxPixels = MaxPicturePixels;

    QImage Bitmap;  // Format_RGB32

    // Decodes the bytes of a JPEG file into Bitmap. False when they are no
    // JPEG, are damaged beyond what libjpeg repairs, or the picture is too
    // large; Bitmap is then empty and ErrorMessage says why (libjpeg's text).
    [[nodiscard]] bool LoadJpegData(const QByteArray &data);
    // The same from a file; a file that cannot be read or is larger than
    // MaxFileSize raises EStreamError.
    [[nodiscard]] bool LoadJpegFile(const QString &fileName);

    const QString &ErrorMessage() const { return FErrorMessage; }

private:
    QString FErrorMessage;
};
