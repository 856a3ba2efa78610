// libFuzzer target of the ".rdf" reader: any bytes either fail with a clear
// message and leave the open document as it was, or read into a document
// that the writer and reader agree on. The same bytes are also pasted as
// clipboard records.
//
// Build with clang, the libraries instrumented too:
//   cmake -DLUMACOR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
//         "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined" ...
// then run: fuzz_rdffile -max_len=4096 corpus/
#include "tests/editors/rdffixture.h"

#include <QGuiApplication>
#include <QMimeData>
#include <cstdlib>

namespace {

// The open document an input is read over: one task with one frame.
void Populate(TRdfDocument &doc)
{
    doc.SetScreenSize(96, 24);
    TRdfNode *node = doc.AddNodeUnique(doc.RootNode(), QStringLiteral("Kept"), std::make_unique<TRdfTask>());
    doc.AddFrameNode(node, std::make_unique<TRdfFrame>());
}

void Paste(TRdfDocument &doc, TRdfNode *selection, const QString &format, const QByteArray &bytes)
{
    const QString before = Dump(doc.RootNode());
    QMimeData data;
    data.setData(format, bytes);
    try {
        doc.Paste(selection, data);
    } catch (const Exception &) {
        if (Dump(doc.RootNode()) != before)
            std::abort();  // a failed paste changed the tree
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TRdfDocument doc;
    Populate(doc);
    const QString before = Dump(doc.RootNode());
    try {
        doc.LoadFromBytes(bytes);
    } catch (const Exception &) {
        if (Dump(doc.RootNode()) != before || doc.Root().Width != 96 || doc.Sources().Count() != 0)
            std::abort();  // a failed read changed the document
        // The same input as clipboard records.
        TRdfNode *task = doc.RootNode()->Child(0);
        Paste(doc, task, RdfTaskMimeType, bytes);
        Paste(doc, task, RdfFrameMimeType, bytes);
        return 0;
    }
    // What was read writes and reads back to the same bytes. Only documents
    // that carry nothing: the others name files this machine does not have.
    if (doc.Sources().Count() != 0)
        return 0;
    QByteArray saved;
    try {
        saved = doc.SaveToBytes();
    } catch (const Exception &) {
        return 0;  // names a file that is neither carried nor on disk
    }
    TRdfDocument again;
    again.LoadFromBytes(saved);
    if (again.SaveToBytes() != saved || Dump(again.RootNode()) != Dump(doc.RootNode()))
        std::abort();
    return 0;
}
