// Save As PNG from the image window's document against Qt's PNG writer on the
// same picture, at every colour type: a wide picture (16384 x 1539, opened
// from its GIF as the window opens it), a generated 1024 x 768 picture and a
// real 1024 x 768 photograph. Prints the ratio ours / Qt in time (aim: 1.5 or
// less for the generated pictures; for the photograph 3 or less and 1 s).
#include "editors/animation.h"
#include "foundation/common.h"
#include "foundation/gif89a.h"

#include "bench/benchsupport.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace {

// A picture as wide as a long running sign: coloured bars with a few lit
// pixels, in a two-colour GIF as small as the one it is opened from.
QImage WidePicture()
{
    QImage img(16384, 1539, QImage::Format_RGB32);
    img.fill(qRgb(0, 0, 0));
    for (int y = 0; y < img.height(); y += 97)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, (x / 64) % 2 ? qRgb(255, 0, 0) : qRgb(0, 255, 0));
    return img;
}

QImage PhotoPicture()
{
    std::mt19937 rng(1);
    QImage img(1024, 768, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int n = int(rng() % 9) - 4;
            line[x] = qRgb(std::clamp(int(128 + 100 * std::sin(x / 90.0) + n), 0, 255),
                           std::clamp(int(128 + 100 * std::cos(y / 70.0) + n), 0, 255),
                           std::clamp((x + y) / 8 + n, 0, 255));
        }
    }
    return img;
}

// The picture's file, written once for the run.
QString PictureFile(const char *name, const QImage &picture)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(name));
    if (!QFileInfo::exists(path) && !(path.endsWith(QLatin1String(".gif")) ? WriteGifFile(path, picture, 1)
                                                                              : picture.save(path)))
        std::abort();
    return path;
}

QString WideFile() { return PictureFile("wide.gif", WidePicture()); }
QString PhotoFile() { return PictureFile("photo.png", PhotoPicture()); }
// A photograph as a camera and ImageMagick wrote it: its noise is what makes
// the highest compression level slow.
QString CameraFile() { return QStringLiteral(LUMACOR_BENCH_DATA "/photo-im.png"); }

// The document as the window holds it after opening the file at the type.
TAnimDocument &Opened(const QString &file, int colorType)
{
    static std::map<std::pair<QString, int>, std::unique_ptr<TAnimDocument>> docs;
    auto &doc = docs[{file, colorType}];
    if (!doc) {
        SignColorType = colorType;
        doc = std::make_unique<TAnimDocument>();
        doc->LoadFromFile(file);
    }
    SignColorType = colorType;
    return *doc;
}

void SaveOurs(benchmark::State &state, const QString &file)
{
    TAnimDocument &doc = Opened(file, int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(doc.EncodeImage(QStringLiteral(".png")).size());
}

void SaveQt(benchmark::State &state, const QString &file)
{
    const QImage picture = Opened(file, 8).Bitmap();
    for (auto _ : state) {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        benchmark::DoNotOptimize(data.size());
    }
}

void BM_SavePng_Wide_Ours(benchmark::State &s) { SaveOurs(s, WideFile()); }
void BM_SavePng_Wide_Qt(benchmark::State &s) { SaveQt(s, WideFile()); }
void BM_SavePng_Photo_Ours(benchmark::State &s) { SaveOurs(s, PhotoFile()); }
void BM_SavePng_Photo_Qt(benchmark::State &s) { SaveQt(s, PhotoFile()); }
void BM_SavePng_Camera_Ours(benchmark::State &s) { SaveOurs(s, CameraFile()); }
void BM_SavePng_Camera_Qt(benchmark::State &s) { SaveQt(s, CameraFile()); }

BENCHMARK(BM_SavePng_Wide_Qt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePng_Wide_Ours)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePng_Photo_Qt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePng_Photo_Ours)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePng_Camera_Qt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePng_Camera_Ours)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

void PrintRatios(const TRatioReporter &reporter, const char *title, const std::string &ours, const char *qt)
{
    const double ref = reporter.SecondsOf(qt);
    if (ref <= 0)
        return;
    std::printf("\n%-28s %10s %8s\n", title, "ms", "ratio");
    std::printf("%-28s %10.1f %8s\n", "Qt's PNG writer", ref * 1e3, "1.00");
    for (int type = 0; type <= 8; ++type) {
        const double t = reporter.SecondsOf(ours + "/" + std::to_string(type));
        if (t > 0)
            std::printf("ours, colour type %-10d %10.1f %8.2f\n", type, t * 1e3, t / ref);
    }
}

} // namespace

int main(int argc, char **argv)
{
    TRatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);
    PrintRatios(reporter, "Save As PNG, 16384 x 1539", "BM_SavePng_Wide_Ours", "BM_SavePng_Wide_Qt");
    PrintRatios(reporter, "Save As PNG, 1024 x 768 photo", "BM_SavePng_Photo_Ours", "BM_SavePng_Photo_Qt");
    PrintRatios(reporter, "Save As PNG, photograph", "BM_SavePng_Camera_Ours", "BM_SavePng_Camera_Qt");
    return 0;
}
