// libFuzzer target of picture reading as the image window does it: the bytes
// are opened as a PNG, GIF, BMP and JPEG file and every frame read is shown
// (CheckPictureInput). The corpus in corpus/picture is replayed by the
// editors tests.
//
// Build with clang, the libraries instrumented too:
//   cmake -DLUMACOR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
//         "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined" ...
// then run: fuzz_picture -max_len=65536 -rss_limit_mb=2048 corpus/
#include "tests/editors/picturecheck.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {
QTemporaryDir *Folder = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    static QTemporaryDir folder;
    Folder = &folder;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString problem =
        CheckPictureInput(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), Folder->path());
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        std::abort();
    }
    return 0;
}
