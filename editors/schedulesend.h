#pragma once
// What a schedule sends to a sign: for each carried source in use, in list
// order, its page files ("IIIIPPPP.emb", a text) or its picture ("IIII.ext",
// a BMP as PNG when the settings say so), then the sign script.
//
// The send thread asks for the plan once and then for each file when it is
// its turn; every call runs on the user-interface thread (the text layout
// and the page export run there) and holds the carried sources' lock, since
// the refresh thread may copy a source meanwhile.
#include "editors/rdfdoc.h"
#include "foundation/docprotocol.h"
#include "foundation/utilit.h"

#include <map>
#include <memory>
#include <vector>

class TKQEdit;

class TScheduleSend {
public:
    explicit TScheduleSend(TRdfDocument &document);
    ~TScheduleSend();
    TScheduleSend(const TScheduleSend &) = delete;
    TScheduleSend &operator=(const TScheduleSend &) = delete;

    // Marks the sources in use, then lists the files of every source in use
    // (full) or of those not sent yet; the script goes when the send is full,
    // the document changed since its last send or any file goes. A schedule always counts
    // as having sent something. A carried text that cannot be read raises.
    TSendPlan Plan(bool full);
    // File index of the last plan. Its time is that of the source's file on
    // disk, or now when that file is gone.
    TSendFile MakeFile(int index);
    // Every sign got the plan: its sources and the document are sent. A
    // source whose copy was replaced since the plan (the refresh thread)
    // stays to be sent, and so does the document.
    void MarkSent();

private:
    struct TItem {
        int Source = -1;
        int Page = -1;  // -1: the source's file itself
        QString Name;
        QString Copy;
        TFileTime CopyTime = 0;
    };
    TRdfDocument &FDocument;
    std::vector<TItem> FItems;
    // The carried texts of the plan, laid out once for all their pages.
    std::map<int, std::unique_ptr<TKQEdit>> FTexts;
};
