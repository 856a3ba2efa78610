// libFuzzer target of what opening a ".kqt" does: any bytes either fail with
// a clear message, or open into a document whose save opens again as the same
// text with the same pages and page files, saves to the same bytes, and whose
// pages lay out, paint and export (or are refused with a message). The check
// is the one the corpus replay runs (kqtcheck.h).
//
// Build with clang, the libraries instrumented too:
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Sanitize \
//         -DLUMACOR_FUZZ=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
//   cmake --build build-fuzz --target fuzz_kqtfile
// then run: fuzz_kqtfile -max_len=4096 -rss_limit_mb=4096 found tests/textedit/corpus/kqt
#include "tests/textedit/kqtcheck.h"

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString fault = CheckKqtInput(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!fault.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(fault));
        std::abort();
    }
    return 0;
}
