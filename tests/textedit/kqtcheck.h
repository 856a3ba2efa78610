#pragma once
// Bytes opened as File > Open opens a ".kqt", then saved and opened again as
// a user does. Shared by the replay of the ".kqt" corpus and the ".kqt" fuzz
// target.
#include "platform/exceptions.h"
#include "textedit/embedded.h"
#include "textedit/kqtfile.h"

#include <QImage>
#include <QString>
#include <algorithm>
#include <memory>

namespace kqtcheck {

// Pages painted and exported per input: enough to reach every page kind,
// few enough to keep the fuzzer's runs fast.
constexpr int MaxPagesChecked = 3;

inline QByteArray Save(const TKQEdit &edit)
{
    TStreamWriter out;
    SaveToStream(edit, out, false);
    return out.Data();
}

// Opens bytes as File > Open does; false when the read fails (the document
// is then left as it was).
inline bool Open(TKQEdit &edit, const QByteArray &bytes)
{
    TBoundedReader stream(bytes);
    std::unique_ptr<TKQTFragment> fragment;
    try {
        fragment = ReadKqtStream(stream);
    } catch (const Exception &) {
        return false;
    }
    OpenKqtFragment(edit, *fragment);
    return true;
}

}  // namespace kqtcheck

// Empty when all is well, else what went wrong. Bytes that open give a
// document whose save opens again and saves to the same bytes (Open, Save,
// Open, Save), whose save also reads where the clipboard and undo read it,
// and whose pages paint and export or are refused with a message.
inline QString CheckKqtInput(const QByteArray &bytes)
{
    using namespace kqtcheck;
    TKQEdit edit;
    if (!Open(edit, bytes))
        return QString();

    const QByteArray saved = Save(edit);
    TKQEdit reopened;
    if (!Open(reopened, saved))
        return QStringLiteral("the saved document does not open");
    if (Save(reopened) != saved)
        return QStringLiteral("open, save, open, save changed the bytes");

    // A paste or an undo of the whole text reads the same bytes at a caret.
    TKQEdit pasted;
    try {
        TBoundedReader stream(saved);
        LoadFromStream(pasted, stream, true);
    } catch (const Exception &e) {
        return QStringLiteral("the saved document does not paste: ") + e.Message();
    }

    for (int page = 0; page < std::min(ExportPageCount(edit), MaxPagesChecked); ++page) {
        try {
            QImage bitmap;
            edit.RenderPage(bitmap, page);
            ExportPageFile(edit, page);
        } catch (const Exception &) {
            // a page the sign cannot take, refused with a message
        }
    }
    return QString();
}
