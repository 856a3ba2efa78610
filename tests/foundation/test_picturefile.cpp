// Picture files without widgets: every format written for a colour type
// reads back as the picture the sign shows, BMP keeps the type's depth, a
// GIF gives any of its frames, and bad names and bytes raise.
#include "foundation/gif89a.h"
#include "foundation/picturefile.h"
#include "foundation/signcolor.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Every primary along the rows, mapped to the type's colours.
QImage Primaries(int32_t type)
{
    QImage image(16, 6, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, ColorToRgb(SnapToSignColor(CodeToColor((x + y) % 8), type)));
    MapToSignColors(image, type);
    return image;
}

QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &data)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    return path;
}

} // namespace

TEST(PictureFile, EachFormatReadsBackAsWritten)
{
    QTemporaryDir dir;
    for (int32_t type : {sctBiColour, sctTriColour, sctSingleColour8, sctTriColour65536}) {
        const QImage picture = Primaries(type);
        for (const char *ext : {".bmp", ".gif", ".png", ".PNG"}) {
            SCOPED_TRACE(std::to_string(type) + ext);
            const QByteArray data = EncodePictureFile(picture, QLatin1String(ext), type);
            const QString path = WriteFile(dir, QStringLiteral("p") + QLatin1String(ext), data);
            const QImage back = ReadPictureFile(path);
            EXPECT_EQ(back.format(), QImage::Format_RGB32);
            EXPECT_EQ(back, picture);
        }
        // The bitmap file keeps the type's palette where it has one.
        const QByteArray bmp = EncodePictureFile(picture, QStringLiteral(".bmp"), type);
        ASSERT_GT(bmp.size(), 30);
        EXPECT_EQ(uint8_t(bmp[28]), GetSignPixelFormat(type) == 8 ? 8 : 24) << type; // bits a pixel
    }
    const QImage photo = Primaries(sctTriColour65536);
    const QString jpg = WriteFile(dir, "p.jpg", EncodePictureFile(photo, ".jpg", sctTriColour65536));
    EXPECT_EQ(ReadPictureFile(jpg).size(), photo.size());
}

TEST(PictureFile, GifFramesByIndex)
{
    QTemporaryDir dir;
    TStreamWriter s;
    QImage red(4, 2, QImage::Format_RGB32), green(2, 1, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    green.fill(qRgb(0, 255, 0));
    TGifHeader header;
    header.ScreenWidth = 4;
    header.ScreenHeight = 2;
    const int depth = WriteGifHeader(header, s, red, sctTriColour);
    WriteGifImage(depth, s, red, QPoint(0, 0), sctTriColour);
    WriteGifImage(depth, s, green, QPoint(2, 1), sctTriColour);
    s.WriteU8(0x3B);
    const QString path = WriteFile(dir, "two.gif", s.Data());

    EXPECT_EQ(ReadPictureFile(path).pixel(3, 1), qRgb(255, 0, 0));
    // A frame alone on black, not composed over the ones before it.
    const QImage second = ReadPictureFile(path, 1);
    EXPECT_EQ(second.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(second.pixel(3, 1), qRgb(0, 255, 0));
    EXPECT_THROW(ReadPictureFile(path, 2), EInvalidGraphic);
}

// A picture read from a GIF (the text window's and the schedule's pictures)
// keeps the frame cap of every other reader, with its message.
TEST(PictureFile, AGifPastTheFrameCapIsRefusedWithTheCapsMessage)
{
    QTemporaryDir dir;
    const QString atCap = WriteFile(dir, "at.gif", testsupport::tinyFramesGif(2, 1, TGif89a::MaxListedFrames));
    EXPECT_EQ(ReadPictureFile(atCap, TGif89a::MaxListedFrames - 1).pixel(0, 0), qRgb(255, 0, 0));
    const QString pastCap = WriteFile(dir, "past.gif", testsupport::tinyFramesGif(2, 1, TGif89a::MaxListedFrames + 1));
    try {
        ReadPictureFile(pastCap);
        ADD_FAILURE() << "not refused";
    } catch (const ETooManyFrames &e) {
        EXPECT_EQ(e.Message(), QDir::toNativeSeparators(pastCap) +
                                   QStringLiteral(": The animation is too large to open (more than 30000 frames)."));
    }
}

TEST(PictureFile, BadNamesAndBytes)
{
    QTemporaryDir dir;
    const QImage picture = Primaries(sctTriColour);
    EXPECT_THROW(EncodePictureFile(picture, ".tif", sctTriColour), Exception);
    EXPECT_THROW(EncodePictureFile(picture, QString(), sctTriColour), Exception);
    // Other extensions read as no picture; damaged files raise.
    EXPECT_TRUE(ReadPictureFile(WriteFile(dir, "a.txt", "text")).isNull());
    for (const char *name : {"bad.bmp", "bad.gif", "bad.png", "bad.jpg"}) {
        SCOPED_TRACE(name);
        const QString path = WriteFile(dir, QLatin1String(name), "not a picture");
        EXPECT_THROW(ReadPictureFile(path), Exception);
    }
    EXPECT_THROW(ReadPictureFile(dir.filePath("missing.png")), Exception);
}
