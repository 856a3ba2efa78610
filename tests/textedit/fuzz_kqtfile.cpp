// libFuzzer target of what opening a ".kqt" does: any bytes either fail with
// a clear message and leave the document alone, or open into a document that
// lays out, paints and exports every page (or refuses with a message), and
// whose text saves and reads back to the same bytes.
//
// Build with clang, the libraries instrumented too:
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Sanitize \
//         -DLUMACOR_FUZZ=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
//   cmake --build build-fuzz --target fuzz_kqtfile
// then run: fuzz_kqtfile -max_len=4096 -rss_limit_mb=4096 corpus/
#include "textedit/embedded.h"
#include "textedit/kqtfile.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

namespace {

// Pages painted and exported per input: enough to reach every page kind,
// few enough to keep the runs fast.
constexpr int MaxPagesChecked = 3;

QByteArray Save(const TKQEdit &edit)
{
    TStreamWriter out;
    SaveToStream(edit, out, false);
    return out.Data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TBoundedReader stream(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    TKQEdit edit;
    std::unique_ptr<TKQTFragment> fragment;
    try {
        fragment = ReadKqtStream(stream);
    } catch (const Exception &) {
        return 0;
    }
    OpenKqtFragment(edit, *fragment);

    // What was read is a document the writer and reader agree on.
    const QByteArray saved = Save(edit);
    TBoundedReader again(saved);
    TKQEdit copy;
    LoadFromStream(copy, again, true);
    if (Save(copy) != saved)
        std::abort();

    // What the user sees and sends.
    for (int page = 0; page < std::min(ExportPageCount(edit), MaxPagesChecked); ++page) {
        try {
            QImage bitmap;
            edit.RenderPage(bitmap, page);
            ExportPageFile(edit, page);
        } catch (const Exception &) {
            // a page the sign cannot take, refused with a message
        }
    }
    return 0;
}
