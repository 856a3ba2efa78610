// libFuzzer target of the inflate: a raw deflate stream is inflated by ours
// and by zlib, and the two must agree (CompareInflateWithZlib).
//
// The first byte chooses the window and how the input is handed over: window
// bits 8 + (byte & 7), input spans of (byte >> 3) bytes (0: all at once). The
// rest is the deflate stream. The corpus in corpus/inflate is replayed by the
// foundation tests.
//
// Build with clang, the libraries instrumented too:
//   cmake -DLUMACOR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
//         "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined" ...
// then run: fuzz_inflate -max_len=16384 -rss_limit_mb=2048 corpus/
#include "tests/foundation/inflatecheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString diff = CheckInflateInput(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!diff.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(diff));
        std::abort();
    }
    return 0;
}
