#pragma once
// The editor's command messages (copy, cut, paste, delete, select all, undo,
// redo) and the clipboard transfers they use.
//
// The clipboard carries three formats: a picture of the selection, the
// editor's own ".kqt" stream under "cfKQRichText", and plain text.
#include "textedit/kqcaret.h"
#include "textedit/kqedit.h"
#include "textedit/kqtfile.h"

#include <QImage>
#include <QString>
#include <functional>
#include <memory>

class QMimeData;

constexpr uint32_t CM_EDITBASE = 0xB000 + 100;
constexpr uint32_t CM_EDITCOPY = 0xB064;
constexpr uint32_t CM_EDITCUT = 0xB065;
constexpr uint32_t CM_EDITPASTE = 0xB066;
constexpr uint32_t CM_EDITCLEAR = 0xB067;
constexpr uint32_t CM_EDITSELECTALL = 0xB068;
constexpr uint32_t CM_EDITUNDO = 0xB069;
constexpr uint32_t CM_EDITREDO = 0xB06A;

// The name of the editor's own clipboard format, and the MIME type it travels
// under (on Windows Qt registers it as a clipboard format of that name).
extern const QString KQRichTextFormatName;
extern const QString KQRichTextMimeType;

// Draws the selected cells as a picture; the text view supplies it.
using TSelectionRenderer = std::function<QImage(TKQEdit &)>;

// Runs one command message; the result is always 0. Paste raises when the
// clipboard's own-format data is damaged (the document is left as it was).
int EditCommand(TKQEdit &edit, uint32_t message, const TSelectionRenderer &render = {});

// ---- Clipboard transfers ---------------------------------------------------

// Adds the selection as "cfKQRichText" to data.
void CopyOwnFormat(TKQEdit &edit, QMimeData &data);
// The clipboard holds the editor's format or text.
bool CanPaste(const QMimeData *data);
bool CanPaste();

// What a paste inserts, read and checked before anything changes.
struct TClipboardContent {
    std::unique_ptr<TKQTFragment> Fragment;  // the editor's own format, when present
    QString Text;                            // otherwise the text
    bool Empty() const { return !Fragment && Text.isEmpty(); }
};
// Raises "Bad file format" for damaged own-format data.
TClipboardContent ReadClipboard(const QMimeData *data);
// Inserts at the caret: a fragment without its page settings, or the text
// with the caret attributes, CR LF, LF and CR each as one line break and
// other control characters dropped.
void InsertClipboardContent(TKQEdit &edit, const TClipboardContent &content);
// The system clipboard at the caret.
void PasteClipboard(TKQEdit &edit);
void PasteOwnFormat(TKQEdit &edit);
