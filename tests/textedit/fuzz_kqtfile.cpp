// libFuzzer target of the ".kqt" reader: any bytes either fail with a clear
// message or read into an editor whose text saves and reads back again.
//
// Build with clang: cmake -DLUMACOR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ ...
// then run: fuzz_kqtfile -max_len=4096 corpus/
#include "textedit/kqtfile.h"

#include <QGuiApplication>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TBoundedReader stream(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    TKQEdit edit;
    try {
        LoadFromStream(edit, stream, true);
    } catch (const Exception &) {
        if (edit.TextLength() != 0)
            std::abort();  // a failed read changed the document
        return 0;
    }
    // What was read is a document the writer and reader agree on.
    TStreamWriter out;
    SaveToStream(edit, out, false);
    TBoundedReader again(out.Data());
    TKQEdit copy;
    LoadFromStream(copy, again, true);
    TStreamWriter out2;
    SaveToStream(copy, out2, false);
    if (out.Data() != out2.Data())
        std::abort();
    return 0;
}
