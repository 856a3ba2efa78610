#pragma once
// The strokes whose cost the image window's test and benchmark measure: a
// pencil dot, a short line, a small fill and a small selection moved, made
// with the pointer on a full-colour picture as a photograph has them.
#include "editors/widgets/imgprop.h"
#include "tests/editors/imagehost.h"

#include <QCheckBox>

#include <QImage>
#include <QKeyEvent>
#include <QPoint>
#include <QRect>
#include <algorithm>
#include <functional>

// The block of one colour that the fill fills (every other pixel differs
// from it and from its neighbours).
inline const QRect StrokeBlock(20, 8, 12, 12);
constexpr QRgb StrokeBlockColour = 0xFF010203u;

// A photograph's worth of colours: no two neighbours alike, so nothing
// compresses the whole picture away; and the block.
inline QImage StrokePhoto(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    uint32_t seed = 12345;
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = 0xFF800000u | (seed >> 8 & 0x7FFFFFu);
        }
    }
    for (int y = StrokeBlock.top(); y <= StrokeBlock.bottom(); ++y)
        std::fill_n(reinterpret_cast<QRgb *>(img.scanLine(y)) + StrokeBlock.left(), StrokeBlock.width(),
                    StrokeBlockColour);
    return img;
}

inline void StrokeClick(TImageForm &form, int x, int y)
{
    form.OnImageMouseDown(0, 0, ScreenPoint(form, x, y));
    form.OnImageMouseUp(0, 0, ScreenPoint(form, x, y));
}

// The pointer dragged from a to b in ten moves, the button held.
inline void StrokeDrag(TImageForm &form, QPoint a, QPoint b)
{
    form.OnImageMouseDown(0, 0, ScreenPoint(form, a.x(), a.y()));
    for (int i = 1; i <= 10; ++i) {
        const QPoint p = a + (b - a) * i / 10;
        form.OnImageMouseMove(0, ScreenPoint(form, p.x(), p.y()));
    }
    form.OnImageMouseUp(0, 0, ScreenPoint(form, b.x(), b.y()));
}

struct TStroke {
    const char *Name;
    int Tool;
    std::function<void(TImageForm &)> Run;
};

inline const TStroke Strokes[] = {
    {"pencil dot", 3, [](TImageForm &f) { StrokeClick(f, 10, 5); }},
    // The second click finishes the line.
    {"short line", 4,
     [](TImageForm &f) {
         StrokeDrag(f, QPoint(2, 20), QPoint(40, 28));
         StrokeClick(f, 40, 28);
     }},
    {"small fill", 2, [](TImageForm &f) { StrokeClick(f, StrokeBlock.center().x(), StrokeBlock.center().y()); }},
    // An 8 x 8 selection, lifted, moved by (6, 10) and dropped with Enter.
    {"8x8 selection moved", 0,
     [](TImageForm &f) {
         StrokeDrag(f, QPoint(40, 4), QPoint(48, 12));
         StrokeClick(f, 48, 12);
         StrokeDrag(f, QPoint(44, 8), QPoint(50, 18));
         QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
         f.FormKeyDown(&enter);
     }},
};

// A canvas handle (hit code 1 to 8) dragged by `by` image pixels.
inline void DragHandle(TImageForm &form, int handle, QPoint by)
{
    const QSize box = form.PaintBox()->size();
    const int xs[] = {2, box.width() / 2, box.width() - 3};
    const int ys[] = {2, box.height() / 2, box.height() - 3};
    // Column and row of each handle among the three of each side.
    constexpr int columns[] = {0, 1, 2, 0, 2, 0, 1, 2}, rows[] = {0, 0, 0, 1, 1, 2, 2, 2};
    const QPoint at(xs[columns[handle - 1]], ys[rows[handle - 1]]);
    const QPoint to = at + QPoint(ImageToScreen(by.x(), form.ZoomLevel()), ImageToScreen(by.y(), form.ZoomLevel()));
    form.OnImageMouseDown(0, 0, at);
    form.OnImageMouseMove(0, to);
    form.OnImageMouseUp(0, 0, to);
}

// The Resize dialog on the whole picture, closed with OK on a size grown by
// `by` pixels, the picture stretched or not.
inline void ResizeDialog(TImageForm &form, QPoint by, bool stretch)
{
    const QSize size = form.Bitmap().size() + QSize(by.x(), by.y());
    form.OnRunPropDialog = [size, stretch](TImagePropDlg &dialog, int tag) {
        dialog.Prepare(tag);
        dialog.cbStretch->setChecked(stretch);
        dialog.SetWidthValue(size.width());
        dialog.SetHeightValue(size.height());
        return true;
    };
    form.OnImageStretchClick(0);
    form.OnRunPropDialog = nullptr;
}

// Edits that change the size of the canvas, and the pixels each changes on
// a picture of a size: those it cut and those it added.
struct TCanvasEdit {
    const char *Name;
    std::function<void(TImageForm &)> Run;
    std::function<qint64(QSize)> ChangedPixels;
};

inline const TCanvasEdit CanvasEdits[] = {
    {"bottom handle +2 px", [](TImageForm &f) { DragHandle(f, 7, QPoint(0, 2)); },
     [](QSize s) { return qint64(s.width()) * 2; }},
    {"bottom handle -2 px (crop)", [](TImageForm &f) { DragHandle(f, 7, QPoint(0, -2)); },
     [](QSize s) { return qint64(s.width()) * 2; }},
    {"top left handle +2 px", [](TImageForm &f) { DragHandle(f, 1, QPoint(-2, -2)); },
     [](QSize s) { return qint64(s.width() + 2) * (s.height() + 2) - qint64(s.width()) * s.height(); }},
    {"left handle -2 px (crop)", [](TImageForm &f) { DragHandle(f, 4, QPoint(2, 0)); },
     [](QSize s) { return qint64(s.height()) * 2; }},
    {"Resize +2 px", [](TImageForm &f) { ResizeDialog(f, QPoint(2, 2), false); },
     [](QSize s) { return qint64(s.width() + 2) * (s.height() + 2) - qint64(s.width()) * s.height(); }},
    {"Resize -2 px (crop)", [](TImageForm &f) { ResizeDialog(f, QPoint(-2, -2), false); },
     [](QSize s) { return qint64(s.width()) * s.height() - qint64(s.width() - 2) * (s.height() - 2); }},
    // Every pixel changes: the whole picture before and after.
    {"Resize +2 px stretched", [](TImageForm &f) { ResizeDialog(f, QPoint(2, 2), true); },
     [](QSize s) { return qint64(s.width()) * s.height() + qint64(s.width() + 2) * (s.height() + 2); }},
};
