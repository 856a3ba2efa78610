#pragma once
// The text message file ".kqt": signature, version and tagged chunks (page
// settings, background picture, the object lists, the text cells). The same
// stream written for a selection is the editor's clipboard format.
//
// Reading is done in two steps: the whole stream is read and checked into a
// fragment, and only a complete, valid fragment is inserted into an editor,
// so damaged data never changes a document.
#include "textedit/kqedit.h"
#include "textedit/kqobjs.h"
#include "textedit/pageprops.h"

#include <QString>
#include <memory>
#include <vector>

// The version the writer writes, and the newest the reader takes.
constexpr uint32_t KqtFileVersion = 1;
extern const char KqtSignature[8];

// Sizes that later stages (layout, the ".emb" header) can take.
constexpr int32_t KqtMaxPageSize = 65535;
// Files larger than this are refused before they are read.
constexpr qsizetype KqtMaxFileSize = qsizetype(256) << 20;

// One ".kqt" stream as read: every index in Text is valid for these lists.
struct TKQTFragment {
    uint32_t Version = KqtFileVersion;
    TPageProperties Page;  // starts at the reader's defaults
    bool HasPicture = false;
    TKQBitmap Picture;
    TKQFontList Fonts;
    TKQBitmapList Bitmaps;
    TKQTimeFormats TimeFormats;
    TKQTempFormats TempFormats;
    TKQDecounterList Decounters;
    TKQParaFormats ParaFormats;
    TKQTextColorList TextColors;
    bool HasText = false;
    std::vector<TKQCell> Text;
};

// Writes the whole text, or the selection, as a ".kqt" stream.
void SaveToStream(const TKQEdit &edit, TStreamWriter &stream, bool selectionOnly);
// The selection as an undo record keeps it: without the background picture
// (no BIMG chunk), which no undo changes and which would make every record
// as large as the picture.
void SaveSelectionText(const TKQEdit &edit, TStreamWriter &stream);
// Reads and checks a whole stream. Raises "Bad file format" for damage and
// "A newer version of QOR Lumacor is required." for a newer version.
std::unique_ptr<TKQTFragment> ReadKqtStream(TBoundedReader &stream);
// Inserts a fragment at the caret with its attributes; with applyPage the
// page settings are applied too. The caret attributes are kept.
void InsertKqtFragment(TKQEdit &edit, const TKQTFragment &fragment, bool applyPage);
// Both steps: a failed read leaves the editor as it was.
void LoadFromStream(TKQEdit &edit, TBoundedReader &stream, bool applyPage);

// Replaces the document by a read fragment, as opening a file does: the
// text, page and picture, the caret at the start, a new history, laid out.
void OpenKqtFragment(TKQEdit &edit, const TKQTFragment &fragment);

// Writes through a temporary file that replaces fileName only when complete;
// on failure the old file stays, Modified stays set and the error is raised.
void SaveToFile(TKQEdit &edit, const QString &fileName);
// Replaces the document by the file; on failure the document is unchanged.
void LoadFromFile(TKQEdit &edit, const QString &fileName);
