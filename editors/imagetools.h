#pragma once
// The drawing tools of an image window, without a window: the stroke state
// machine fed with image-coordinate events, shapes composited through a mask
// so that only the pen, fill or original colours appear, 45-degree snapping,
// polygon closing, the flood fill, the rectangular selection and the floating
// selection that is moved, transformed and dropped, and the edits of the Edit
// and Image menus. Every finished stroke is recorded in the undo journal.
//
// Tools (the main window's tool button tags): 0 select, 1 erase, 2 fill,
// 3 pencil, 4 line, 5 rectangle, 6 polygon, 7 ellipse, 8 round rectangle,
// 9 text. Shift states: 1 Shift, 2 Alt, 4 Ctrl. Buttons: 0 left, 1 right.
#include "editors/animation.h"
#include "editors/keptpixels.h"
#include "foundation/docprotocol.h"
#include "foundation/signcolor.h"
#include "foundation/utilit.h"

#include <QImage>
#include <functional>
#include <vector>

class TImageUndo;

enum : int { ssShift = 1, ssAlt = 2, ssCtrl = 4 };

// Largest canvas side the handles and a paste make.
constexpr int MaxCanvasSide = 4096;

// Zoom level z (3 = 1:1 .. 6 = 1:8): screen and image lengths, signed, the
// quotient truncated toward zero.
inline int ImageToScreen(int v, int zoomLevel) { return int((qint64(v) << zoomLevel) / 8); }
inline int ScreenToImage(int v, int zoomLevel) { return int(qint64(v) * 8 / (qint64(1) << zoomLevel)); }

// b moves to the nearest horizontal, vertical or diagonal from a.
void SnapTo45(TPoint a, TPoint &b);

// Fills the 4-connected region of the colour at (x, y) with colour; an
// iterative scanline fill, so any size runs without deep recursion.
// beforeWrite is told each run of pixels before it is filled.
void FloodFill(QImage &image, int x, int y, QRgb colour,
               const std::function<void(const QRect &run)> &beforeWrite = {});

// Rotated, flipped or inverted copy of a bitmap: 0 flip horizontal, 1 flip
// vertical, 2 rotate 90 degrees anticlockwise, 3 rotate 180, 4 rotate 270,
// 5 invert each colour to the sign's complement.
QImage TransformBitmap(const QImage &source, int tag, int32_t colorType = SignColorType);

struct TImageToolHooks {
    // The tool state of the main window (tool, parameters, colours).
    std::function<TImageToolState()> Tools;
    std::function<void()> Repaint;
    // The selection or its floating state changed: the ants timer follows.
    std::function<void()> SelectionChanged;
    // The bitmap's size may have changed.
    std::function<void()> Layout;
    // As if the tool's button was clicked.
    std::function<void(int tool)> PressTool;
    // The text tool's frame over an image rectangle.
    std::function<void(const TRect &rect)> ShowTextFrame;
};

class TImageTools {
public:
    TImageTools(TAnimDocument &doc, TImageUndo &journal);

    TImageToolHooks Hooks;
    int ZoomLevel = 6; // for polygon closing, which counts screen pixels

    // --- state ------------------------------------------------------------
    bool Drawing = false;
    bool PolygonMode = false;
    bool MovingSelection = false;
    bool Floating = false;
    bool Commit = false;
    int StrokeButton = 0;
    int ShiftState = 0;
    std::vector<TPoint> Points;
    // The image as it was when the stroke began, where the stroke has
    // written since: every preview redraw starts from it.
    TKeptPixels Backup;
    QImage FloatBitmap;
    TRect Selection;
    TRect SavedSelection;

    bool SelectionEmpty() const { return Selection.Left >= Selection.Right || Selection.Top >= Selection.Bottom; }
    // A stroke is active and is not a floating selection at rest.
    bool IsBusy() const { return Drawing && !(Floating && !MovingSelection); }
    // The pointer of a polygon under construction sits on its first vertex.
    bool NearStart() const { return PolygonMode && IsNearStart(); }

    // --- events -----------------------------------------------------------
    // The start of a press, before the window looks where it hit: true when
    // the press only ended (or cancelled) a stroke.
    bool PressEndsStroke(int button);
    // A press on the image (hit code 9).
    void PressOnImage(TPoint p, int button, int shift = 0);
    void Move(TPoint p, int shift = 0);
    void Release();
    // Enter: finishes a polygon, commits a stroke.
    void KeyEnter();
    // Esc: the stroke is cancelled; the selection goes unless it floats.
    void KeyEscape();
    // Ctrl+D: a floating selection at rest is dropped in place.
    void KeyDrop();
    // What is pending ends so that the picture can be left or undone: a
    // floating selection, moved or at rest, is dropped where it shows and
    // recorded; a stroke half drawn is cancelled, as Esc cancels it.
    void Settle();
    // Whatever is pending ends as the user finishes it: a polygon closes, a
    // shape takes its own colours, a moved or floating selection is dropped
    // where it shows. Recorded before the picture is left.
    void FinishStroke();
    void ToolChanged(int tool, int reason);

    void EndSelection(bool commit);
    void DrawToolStroke();
    void FinishPolygon();
    void SetSelection(const TRect &rect);

    // --- edits ------------------------------------------------------------
    // The selection (floating or not) or, with none, the image itself.
    QImage &GetWorkBitmap();
    void PlaceResult(const TRect &rect, bool lift);
    // Image menu tags 0 to 5 (TransformBitmap).
    void Transform(int tag);
    // Edit menu: Fill (tag 0, the draw colour) and Clear (tag 1, the other).
    void FillOrClear(int tag);
    // The selected area as the clipboard gets it; null without a selection.
    QImage Copy();
    QImage Cut();
    void Paste(const QImage &picture);
    void SelectAll();
    // The canvas grows or shrinks: the old picture lands at (dx, dy), the
    // rest takes the canvas colour. Nothing happens for an unchanged canvas.
    void ResizeCanvas(int dx, int dy, int width, int height);
    // The picture was replaced (resize dialog on the whole image, undo).
    void DropStroke();
    // The picture is about to be replaced under a stroke that goes on (an
    // undo while a selection moves).
    void PictureReplacing();

private:
    TImageToolState State() const;
    int Tool() const { return State().Tool; }
    const QImage &Image() const { return FDoc.Bitmap(); }
    // The image, about to change within `area` (kept for the stroke's
    // previews and for undo first).
    QImage &Edit(const QRect &area);
    // The image, about to be rewritten or replaced by one that holds its
    // pixels at `movedTo`.
    QImage &EditWhole(QPoint movedTo = QPoint(0, 0));
    void BeginBackup();
    void EndBackup();
    // The image as the stroke began, where the last preview drew.
    void RestorePreview();
    // The image, about to take a preview within `area`.
    QImage &Preview(const QRect &area);
    // Every pixel the stroke wrote goes back.
    void RestoreBackup();
    void Changed() const;
    void Repaint() const;
    bool IsNearStart() const;
    bool CanCloseAt() const;
    void AddPolygonPoint(TPoint p);
    // b is where the line ends (snapped already); nothing outside clip is drawn.
    static void DrawLine(QImage &image, const QRect &clip, TPoint a, TPoint b, TColor colour, int width);
    // kind 0 rectangle, 1 round rectangle, 2 ellipse, 3 polygon.
    void DrawShape(int kind, TColor pen, TColor fill);
    void DrawPolygonStroke(TColor pen, TColor fill);
    void DrawFloatingSelection();
    void FillRect(const TRect &rect, TColor colour);
    void LiftSelection(bool leaveSource);
    void StartFloating();
    void Record();

    TAnimDocument &FDoc;
    TImageUndo &FJournal;
    // Where the last preview of a line, shape or floating selection drew.
    QRect FPreview;
};
