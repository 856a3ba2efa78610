#pragma once
// The frames of an image window: TAnimation, an ordered list of TAnimFrame
// (a bitmap and a delay), read from every frame of a GIF file and written as
// an animated, looping GIF89a whose frames are cropped to their lit pixels.
// TAnimDocument is the frame state of one image window (its working bitmap,
// current frame and flags) that the undo journal and the animation panel's
// commands work on; the window owns one and is told about changes through
// its hooks.
#include "foundation/common.h"
#include "foundation/docprotocol.h"
#include "foundation/gif89a.h"
#include "foundation/kqstream.h"
#include "foundation/signcolor.h"
#include "foundation/tiledimage.h"
#include "editors/keptpixels.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

class TImageUndo;

class TAnimFrame {
public:
    TAnimFrame() = default;
    // The bitmap is kept in the sign pixel format of the colour type.
    TAnimFrame(const QImage &bitmap, int32_t delay, int32_t colorType = SignColorType);
    // A black frame of the size.
    static TAnimFrame Black(QSize size, int32_t delay = 10, int32_t colorType = SignColorType);

    // The frame as held: in the sign pixel format (CopyToSignPixelFormat),
    // one byte a pixel for the types with a palette, in tiles shared with
    // the frames it came from.
    const TTiledImage &Pixels() const { return FPixels; }
    // The pixels exactly as held elsewhere (undo), in their format.
    void SetPixels(const TTiledImage &pixels) { FPixels = pixels; }
    QSize Size() const { return FPixels.Size(); }
    // The frame as one bitmap in the sign pixel format.
    QImage Bitmap() const { return FPixels.ToImage(); }
    // Keeps the tiles that the bitmap leaves as they were.
    void SetBitmap(const QImage &bitmap, int32_t colorType = SignColorType);
    // As SetBitmap, but every pixel is kept as it is given (what the window
    // shows, what undo brings back): in the sign pixel format where that
    // holds it, else the frame takes three bytes a pixel (a picture from
    // before a change to fewer colours).
    void SetBitmapExactly(const QImage &bitmap, int32_t colorType = SignColorType);
    // The pixels of `part`, lying at `at`, replace the frame's there, kept
    // exactly; the rest stays as it is (and shares its tiles).
    void SetBitmapAreaExactly(const QImage &part, QPoint at, int32_t colorType = SignColorType);
    // The frame as the window edits it: Format_RGB32, in the sign's colours.
    QImage Picture() const { return FPixels.ToRgb32(); }
    int32_t Delay = 10; // in 10 ms, the GIF unit

private:
    friend class TAnimation; // builds loaded frames from the one before
    TTiledImage FPixels;
};

class TAnimation {
public:
    // Most bytes LoadFromGif spends on a file: the composed screen, and the
    // frames with what each holds beyond the one before it. A frame shares
    // the tiles that did not change, so a long screen recording costs about
    // what changed in it; a file of 30,000 whole new frames of 96 x 96 at
    // full colour is refused.
    static constexpr qint64 MaxTotalBytes = 256LL * 1024 * 1024;
    // What a frame costs besides its pixels and its table of tiles: the
    // frame, the reader's record of it while loading, and the animation
    // panel's list entry and name.
    static constexpr qint64 FrameOverheadBytes = 2048;
    // What every frame of a screen of that size costs however little it holds.
    static qint64 FrameBaseBytes(QSize screen);
    // A file with more is refused while its frames are counted, before the
    // window spends seconds on a list nobody can use.
    static constexpr int MaxFrames = TGif89a::MaxListedFrames;

    int Count() const { return int(FFrames.size()); }
    TAnimFrame &GetFrame(int i) { return FFrames.at(size_t(i)); }
    const TAnimFrame &GetFrame(int i) const { return FFrames.at(size_t(i)); }
    void Add(const TAnimFrame &frame) { FFrames.push_back(frame); }
    // index 0..Count(); Count() appends.
    void Insert(int index, const TAnimFrame &frame);
    void Delete(int index);
    // Takes the frame out and puts it back at `to`.
    void Move(int from, int to);
    void Clear() { FFrames.clear(); }

    // The largest frame width and height (0 without frames).
    int MaxWidth() const;
    int MaxHeight() const;
    // The bytes the frames hold, a tile that frames share counted once.
    qint64 BytesHeld() const;
    // Every frame in the sign pixel format of another colour type.
    void ChangeColorType(int32_t colorType);
    // The colours besides black that the one colour table of a GIF holds.
    static constexpr int GifTableColors = 255;
    // Frames whose colours together pass what the one colour table of their
    // GIF holds (at the types of 24-bit pixels) become what the GIF shows:
    // each colour its nearest entry of the type's fixed palette.
    void FitOneGifTable(int32_t colorType = SignColorType);

    // Replaces the frames with every frame of the GIF composed over the ones
    // before it. Raises EStreamError (the list unchanged) for a file that
    // cannot be read, holds no frame, or is too large to keep.
    void LoadFromGif(const QString &fileName, int32_t colorType = SignColorType);
    void LoadFromGifData(const QByteArray &data, int32_t colorType = SignColorType);
    // Replaces the frames with those of a picture file (ReadPictureFile):
    // every frame of a GIF, one frame (delay 10) of any other picture.
    // Raises, the list unchanged, for a file that cannot be read.
    void LoadFromFile(const QString &fileName, int32_t colorType = SignColorType);
    // The animated GIF, written whole through the safe writer (raises
    // Exception when it cannot be written; the old file stays).
    void SaveToGif(const QString &fileName, int32_t colorType = SignColorType) const;
    void WriteGif(TStreamWriter &stream, int32_t colorType = SignColorType) const;
    // The frame's bitmap cut to the box of its non-black pixels, in the sign
    // pixel format; an all-black frame gives 1 x 1 at (0, 0).
    void CropFrame(int i, QPoint &origin, QImage &cropped) const;

private:
    // The frames of a GIF scanned with LoadFrameList.
    void LoadFrames(TGif89a &gif, int32_t colorType);
    std::vector<TAnimFrame> FFrames;
};

// The frames' pixels, in order.
std::vector<const TTiledImage *> PixelsOf(const TAnimation &animation);

// What the main window's animation panel shows for a document.
struct TAnimPanelState {
    bool Visible = false;    // the document is an animation
    QStringList Items;       // "Frame 1", "Frame 2", ...
    QList<TTiledImage> Frames; // the thumbnails' pictures
    int Selected = 0;
    int Delay = 0;
    bool DeleteEnabled = false;
    bool UpEnabled = false;
    bool DownEnabled = false;
};

struct TAnimDocumentHooks {
    std::function<void()> DocChanged;        // CM_DOCCHANGED to the main window
    std::function<void()> ShowingFrame;      // Bitmap is about to be replaced
    std::function<void()> FrameShown;        // Bitmap was replaced: lay out, repaint
    std::function<void(const TAnimPanelState &)> ShowAnimPanel;
    std::function<void(bool commit)> EndStroke; // commit or drop a stroke or floating selection
    std::function<void(const QString &caption, const QString &text)> ShowError;
    std::function<void()> ShowPreview;       // the animation preview, modal
};

class TAnimDocument {
public:
    TAnimDocument();

    TAnimation Animation; // a still image has one frame too
    int CurrentFrame = 0;
    bool IsAnimation = false;
    bool Modified = false;
    bool Sent = false;
    int32_t OldDelay = 0;
    // The picture is saved as a GIF by its name (an animation always is).
    bool NamedGif = false;
    TAnimDocumentHooks Hooks;

    // At the types of 24-bit pixels a GIF's one colour table holds black and
    // GifTableColors others. While the document is saved as a GIF, what an
    // edit brings in beyond that is shown at once as it will be saved and
    // sent: when its new colours do not all fit beside those in use, each
    // takes its nearest among those in use and, as room allows, the entries
    // of the type's fixed palette nearest to the new colours (those of most
    // pixels first), as an opened GIF of too many colours is shown. Edits
    // that fit keep every colour exactly.
    bool KeepsOneColorTable() const;
    // The pixels changed since the base, fitted before they are recorded.
    void FitEditToOneTable();
    // A picture about to float over the frame (a paste), fitted.
    void FitPictureToOneTable(QImage &picture);
    // The colours of the frames as last counted.
    const TTiledImage::TColorCensus &ColorCensus() const { return FColors; }

    // Reads a picture file: a GIF of more than one frame as an animation,
    // any other picture as one frame; the first frame is shown, unmodified
    // and not sent, and a stroke in progress is dropped. Raises for a file
    // that cannot be read, and the document stays as it was.
    void LoadFromFile(const QString &fileName);
    // The bytes of the file for an extension (".bmp", ".gif", ".png",
    // ".jpg"): the shown picture, or every frame of an animation (only as
    // ".gif"). A GIF holds frames of more colours together than its one
    // colour table as the frames fitted to it (each colour its nearest entry
    // of the type's fixed palette), as an opened GIF's frames are; `held`,
    // when given, gets the frames as the file holds them. The document stays
    // as it is. Raises with the refusal texts.
    QByteArray EncodeImage(const QString &extension, TAnimation *held = nullptr);
    // Writes the file whole by the name's extension; the old file stays when
    // it cannot be written.
    void SaveToFile(const QString &fileName, TAnimation *held = nullptr);

    // The working copy of the current frame (Format_RGB32), as the window
    // shows it. Every change goes through EditBitmap or EditWholeBitmap, so
    // that what an edit costs follows what it touches.
    const QImage &Bitmap() const { return FBitmap; }
    // The bitmap, about to change within `area` only; `alsoKeep` keeps the
    // pixels about to change too (a stroke's own backup).
    QImage &EditBitmap(const QRect &area, TKeptPixels *alsoKeep = nullptr);
    // The bitmap, about to change anywhere or be replaced; `movedTo` is
    // where its pixels will lie in what replaces it.
    QImage &EditWholeBitmap(QPoint movedTo = QPoint(0, 0));
    // The current frame's pixels when it was last selected or recorded, for
    // the parts changed since: what undoing its next edit returns to.
    const TKeptPixels &Base() const { return FBase; }
    // The bitmap as it is now is what the next edit is undone to.
    void SetBase() { FBase.Reset(FBitmap); }

    // Makes frame i (kept within the list) current and shows it.
    void SelectFrame(int i);
    // Copies Bitmap into the current frame (what changed since it last did).
    void UpdateCurrentFrame();
    // Modified, not sent, and the main window told.
    void MarkModified();
    void UpdateAnimPanel() const;
    TAnimPanelState AnimPanelState() const;

private:
    // UpdateCurrentFrame without showing the panel again.
    void StoreBitmap();

    QImage FBitmap;
    TKeptPixels FBase;
    // Stepping from frame to frame, or back after an edit, makes only the
    // tiles that changed anew.
    TTiledImage::TWorkingCopy FShown;
    // The colours of the frames, brought up to date at the cost of the tiles
    // changed since it was last.
    TTiledImage::TColorCensus FColors;
    // What of the bitmap the current frame has not taken yet.
    QRect FUnsaved;
    bool FUnsavedWhole = false;
};

// The animation panel's commands. Each that changes the frames or shows
// another first ends the stroke in progress (committed, but for a deleted
// frame), so that the stroke is recorded before it. A delay that a GIF
// cannot hold (below 0, above 65535) is refused with a message.
void PerformAnimCommand(TAnimDocument &doc, TImageUndo &journal, const TAnimCommand &command);
