#pragma once
// The document protocol between the main window and its document windows
// (text, schedule, image). The main window never calls into a document's
// editing code for the File commands: it sends these messages, and each
// document window answers those it supports. A message the window does not
// support answers 0.
//
// The windows live in higher layers than this one, so the protocol is small
// interfaces: a document window implements IDocumentWindow beside its QWidget
// base (class TTextForm : public QWidget, public IDocumentWindow), and the main
// window implements the host roles (IDocumentHost, ITextToolHost,
// IImageToolHost), which the document registry hands to every window it makes.
// "Send" is a direct call whose result is used; "post" is a queued call, made
// by the sender, whose result is not used.
#include "foundation/tiledimage.h"
#include "platform/tcolor.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

class QKeyEvent;
class QMenu;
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

// A menu of a document window that the main window shows in its own menu bar
// while the window is active, ordered by group: the main window's "File" is
// group 0, its "Comm", "Window" and "Help" come after every document group.
struct TDocumentMenu {
    int Group = 0;
    QMenu *Menu = nullptr;
};

// A command of the main window's animation panel (the sender's tag: 0 frame
// chosen in the list, 1 delay edited, 4 New, 5 Delete, 6 Up, 7 Down,
// 8 Preview) with what it takes: the chosen frame's index (command 0) and
// the typed delay in 10 ms (command 1).
struct TAnimCommand {
    int Command = 0;
    int Frame = 0;
    int Delay = 0;
};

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
    // The installed fonts changed: a font the document names may measure
    // otherwise now.
    virtual void CMFontsChanged() {}
    // wParam 1: lParam is the grid-lines state (1 on, 0 off).
    virtual void CMGridLines(int wParam, int lParam) { (void)wParam; (void)lParam; }

    // The window's menus for the main menu bar (none: the window keeps its own).
    virtual QList<TDocumentMenu> DocumentMenus() const { return {}; }
    // The main window made this the active document, or another one; called
    // after the frame followed the new document's kind.
    virtual void DocumentActivated() {}
    virtual void DocumentDeactivated() {}

    // Keys that reach the main window while this (image) window is active.
    virtual void FormKeyDown(QKeyEvent *event) { (void)event; }
    // A main-window shortcut key that the active window takes, in its
    // present state, as a key of its own (an image window's Ctrl+D while it
    // has a selection); the main window then hands it to FormKeyDown.
    virtual bool TakesShortcutKey(const QKeyEvent &event) const { (void)event; return false; }
    virtual void FormKeyUp(QKeyEvent *event) { (void)event; }
    // A new animation fills the main window's frame list.
    virtual void UpdateAnimPanel() {}

    // The text tool bar changed; the active window applies it to its
    // selection (any kind may take the colour).
    virtual void ApplyToolbarFont() {}
    virtual void ApplyToolbarColor() {}
    virtual void ApplyToolbarOutline() {}
    virtual void ApplyToolbarOutlineColor() {}
    virtual void ApplyToolbarHorzAlign() {}
    virtual void ApplyToolbarVertAlign() {}
    virtual void ApplyToolbarZoom() {}

    // Image windows: a tool event (TToolChangeReason), a zoom level (3 for
    // 1:1 to 6 for 1:8) and a command of the animation panel.
    virtual void ToolChanged(int tool, int reason) { (void)tool; (void)reason; }
    virtual void SetZoomLevel(int level) { (void)level; }
    virtual void PerformAnimCommand(const TAnimCommand &command) { (void)command; }
};

// Why the main window tells an image window about its tools.
enum TToolChangeReason : int {
    tcSameTool = 0,        // the pressed tool button clicked again
    tcOtherTool = 1,       // another tool chosen
    tcSameParameter = 2,   // a colour or parameter clicked that was already chosen
    tcParameterChanged = 3 // a colour or parameter changed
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
    // document window becomes active. Once a window closed, the frame follows
    // the window then active by itself: another may have opened meanwhile.
    virtual void UpdateDocumentTools() = 0;
    // The text window's status panels: 0 page, 1 row and column, 2 insert or
    // overwrite, 3 free.
    virtual void SetTextStatus(int panel, const QString &text) = 0;
    // The window a document window's message boxes stand over while the
    // document window is not shown yet (a file that fails to open).
    virtual QWidget *DialogOwner() { return nullptr; }
};

// Alignment codes of the page properties that the tool bar's buttons stand for.
enum : int {
    haNone = 0, haLeft = 1, haRight = 2, haCenter = 3, haScatter = 4,
    vaNone = 0, vaMiddle = 3, vaTop = 5, vaBottom = 6,
};

// The text tool bar: what a text window applies to its selection.
struct TTextToolState {
    QString FontName;
    int FontSize = 8;
    int FontStyle = 0;      // bit 0 bold, bit 1 italic, bit 2 underline
    int ColorIndex = 0;     // sign colour index of the colour list's item
    TColor CustomFore = clRed; // the pair of the custom colour index 26
    TColor CustomBack = clBlack;
    bool Outline = false;
    TColor OutlineColor = clRed;
    int HorzAlign = haLeft;
    int VertAlign = vaTop;
    int ZoomPercent = 100;
};

// What a text window reads from and shows on the main window's text tool bar.
// The Show calls follow the caret: they change what the bar shows and apply
// nothing back to the window.
class ITextToolHost {
public:
    virtual ~ITextToolHost() = default;
    virtual TTextToolState TextTools() const = 0;
    virtual void ShowTextFont(const QString &name, int size, int style) = 0;
    // An index the list does not hold keeps the list's item.
    virtual void ShowTextColor(int colorIndex, TColor customFore, TColor customBack) = 0;
    virtual void ShowTextOutline(bool outline, TColor outlineColor) = 0;
    virtual void ShowTextAlign(int horzAlign, int vertAlign) = 0;
    virtual void ShowTextZoom(int percent) = 0;
    // Insert > Symbol: the one symbol picker, shown modeless; false when the
    // host has none.
    virtual bool ShowInsertSymbol() { return false; }
};

// The drawing tools: what an image window draws with.
struct TImageToolState {
    int Tool = 3;              // the pressed tool button's tag (3 the pencil)
    int ToolTransparency = 0;  // parameter item of tools 0 and 9
    int EraserSize = 0;        // of tool 1
    int LineWidth = 0;         // of tool 4
    int ShapeFillMode = 0;     // of tools 5 to 8
    TColor ForeColor = clRed;  // the pair strokes draw with for this colour type
    TColor BackColor = clBlack;
    TColor CanvasColor = clBlack; // what lifts and growth leave behind
    TColor CustomFore = clRed; // the RGB pane's pair and the colour list's index
    TColor CustomBack = clBlack;
    int ColorIndex = 0;
    bool GridLines = true;
};

// What an image window reads from and shows on the main window.
class IImageToolHost {
public:
    virtual ~IImageToolHost() = default;
    virtual TImageToolState ImageTools() const = 0;
    // As if the tool's button was clicked.
    virtual void PressTool(int tool) = 0;
    // The RGB pane's pair and the colour list's item, restored on activation.
    virtual void ShowImageColors(TColor customFore, TColor customBack, int colorIndex) = 0;
    // The zoom box shows the level (3 for 1:1 to 6 for 1:8); the grid button
    // is enabled from 1:4.
    virtual void ShowImageZoom(int level) = 0;
    virtual void ShowImageSize(int width, int height) = 0;
    virtual void ShowDrawStatus(const QString &text) = 0;
    // The pickers of the RGB pane's fore and back colours.
    virtual void PickForeColor() = 0;
    virtual void PickBackColor() = 0;
    // The animation panel: its frames, the selected one and its delay. The
    // panel's commands come with their input (PerformAnimCommand).
    virtual void ShowAnimFrames(const QList<TTiledImage> &frames, int current, int delay) = 0;
};

// The roles of the main window that a document window may use.
struct TDocumentHosts {
    IDocumentHost *Documents = nullptr;
    ITextToolHost *TextTools = nullptr;
    IImageToolHost *ImageTools = nullptr;
};

// Document windows register how they are made; the main window opens files and
// new documents through this table. The factory makes a window without a
// parent that implements IDocumentWindow and serves the given hosts; animation
// asks an image window for animation mode.
using TDocumentFactory = std::function<QWidget *(const TDocumentHosts &hosts, bool animation)>;
void RegisterDocumentKind(TDocumentKind kind, TDocumentFactory factory);
void UnregisterDocumentKind(TDocumentKind kind);
TDocumentFactory DocumentFactory(TDocumentKind kind); // empty when none registered

// The kind of a file by its lower-cased extension: ".kqt" text, ".rdf"
// schedule, ".bmp", ".gif", ".png", ".jpg" image; none for any other.
std::optional<TDocumentKind> DocumentKindOfFile(const QString &fileName);

// "Untitled" with the kind's extension: ".kqt", ".rdf", ".png" (image) or
// ".gif" (animation).
QString NewDocumentName(TDocumentKind kind, bool animation = false);

// What the send thread asks of a document window to send it. Every call runs
// on the user-interface thread (the thread makes them as synchronised calls);
// the windows implement it beside IDocumentWindow.
struct TSendPlan {
    // The sign files of the send, in sending order, "autorun.rdf" not among them.
    QStringList Files;
    // Whether the sign script "autorun.rdf" goes last.
    bool Script = false;
    // Whether the sign counts as having got something (its end-of-session byte).
    bool SomethingSent = false;
};

struct TSendFile {
    QString Name;
    QByteArray Data;
    QDateTime Time;
};

class ISendDocument {
public:
    virtual ~ISendDocument() = default;
    // What a send takes: full (the Send command) or only what changed since
    // the last send (Quick Send).
    virtual TSendPlan PlanSend(bool full) = 0;
    // File index of the plan, made now (a text window exports that page).
    virtual TSendFile MakeSendFile(int index) = 0;
    // The sign script for the files of the plan.
    virtual QByteArray WriteAutorunRdf() = 0;
    // The plan reached every sign: the document and what it sent are sent.
    virtual void MarkSent(const TSendPlan &plan) = 0;
    // The schedule window's preview is paused while its files are made.
    virtual void SetPreviewPaused(bool paused) { (void)paused; }
};
