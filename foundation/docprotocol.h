#pragma once
// The document protocol between the main window and its document windows
// (text, schedule, image). The main window never calls into a document's
// editing code for the File commands: it sends these messages, and each
// document window answers those it supports. A message the window does not
// support answers 0.
//
// The windows live in higher layers than this one, so the protocol is two
// small interfaces: a document window implements IDocumentWindow beside its
// QWidget base (class TTextForm : public QWidget, public IDocumentWindow), and
// the main window implements IDocumentHost, which documents reach through the
// global DocumentHost. "Send" is a direct call whose result is used; "post" is
// a queued call, made by the sender, whose result is not used.
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class QKeyEvent;
class QWidget;

// Message numbers: the component-message base 0xB000 plus 0x6B to 0x78.
enum : uint32_t {
    CM_DOCMODIFIED = 0xB06B,
    CM_DOCSAVE = 0xB06C,
    CM_DOCSAVEAS = 0xB06D,
    CM_DOCLOAD = 0xB06E,
    CM_DOCCHANGED = 0xB06F,
    CM_DOCREFRESHSOURCES = 0xB070,
    CM_DOCFILENAME = 0xB071,
    CM_DOCBEFORESEND = 0xB072,
    CM_DOCRESETSENT = 0xB073,
    CM_APPACTIVATED = 0xB074,
    CM_APPDEACTIVATED = 0xB075,
    CM_DOCPRINT = 0xB076,
    CM_COLORTYPECHANGED = 0xB077,
    CM_GRIDLINES = 0xB078,
};

enum class TDocumentKind { Text, Rdf, Image };

class IDocumentWindow {
public:
    virtual ~IDocumentWindow() = default;

    virtual TDocumentKind DocumentKind() const = 0;
    // An image window in animation mode.
    virtual bool IsAnimation() const { return false; }
    // Set before CM_DOCLOAD, or to the new-document name for a new window.
    virtual void SetFileName(const QString &fileName) = 0;

    // Sent by the main window.
    virtual int CMDocModified() { return 0; }       // non-zero: unsaved changes
    virtual int CMDocSave() { return 0; }           // 1 when saved ("Untitled" names save as)
    virtual int CMDocSaveAs() { return 0; }         // non-zero when saved
    virtual int CMDocLoad() { return 0; }           // non-zero when the file was loaded
    virtual QString CMDocFileName() { return QString(); }
    virtual int CMDocBeforeSend() { return 0; }     // non-zero stops the send
    virtual int CMDocPrint() { return 0; }

    // Posted by the main window.
    virtual void CMDocRefreshSources() {}
    virtual void CMDocResetSent() {}
    virtual void CMAppActivated() {}
    virtual void CMAppDeactivated() {}
    virtual void CMColorTypeChanged() {}
    // wParam 1: lParam is the grid-lines state (1 on, 0 off).
    virtual void CMGridLines(int wParam, int lParam) { (void)wParam; (void)lParam; }

    // Keys that reach the main window while this (image) window is active.
    virtual void FormKeyDown(QKeyEvent *event) { (void)event; }
    virtual void FormKeyUp(QKeyEvent *event) { (void)event; }
    // A new animation fills the main window's frame list.
    virtual void UpdateAnimPanel() {}
};

// What a document window may ask of the main window.
class IDocumentHost {
public:
    virtual ~IDocumentHost() = default;

    // CM_DOCCHANGED: the host refreshes its File menu and recent files later,
    // from the event loop; safe to call from any handler of a document.
    virtual void PostDocChanged() = 0;
    // CM_GRIDLINES from an image window, handled later like PostDocChanged.
    virtual void PostGridLines(int wParam, int lParam) = 0;
    virtual void AddRecentFile(const QString &fileName) = 0;
    // The frame follows the kind of the active document; called when a
    // document window becomes active, and on close (ResetDocumentTools).
    virtual void UpdateDocumentTools() = 0;
    virtual void ResetDocumentTools() = 0;
    // The text window's status panels: 0 page, 1 row and column, 2 insert or
    // overwrite, 3 free.
    virtual void SetTextStatus(int panel, const QString &text) = 0;
};

// The main window while it exists; null before and after.
extern IDocumentHost *DocumentHost;

// The state of the "Grid Lines" button, kept in step with the image windows.
extern bool ImageGridLines;

// Document windows register how they are made; the main window opens files and
// new documents through this table. The factory makes a window without a
// parent that implements IDocumentWindow; animation asks an image window for
// animation mode.
using TDocumentFactory = std::function<QWidget *(bool animation)>;
void RegisterDocumentKind(TDocumentKind kind, TDocumentFactory factory);
void UnregisterDocumentKind(TDocumentKind kind);
TDocumentFactory DocumentFactory(TDocumentKind kind); // empty when none registered

// The kind of a file by its lower-cased extension: ".kqt" text, ".rdf"
// schedule, ".bmp", ".gif", ".png", ".jpg" image; none for any other.
std::optional<TDocumentKind> DocumentKindOfFile(const QString &fileName);

// "Untitled" with the kind's extension: ".kqt", ".rdf", ".png" (image) or
// ".gif" (animation).
QString NewDocumentName(TDocumentKind kind, bool animation = false);
