#pragma once
// The preview of one task, sequence or frame of a schedule (TRdfPreview),
// and the schedule rules it and the window's before-send check use.
//
// The preview is headless: Step() runs one step of its phase machine into a
// back buffer of the preview's size and returns the interval in ms until the
// next step; the widget that shows the buffer runs the steps from a timer,
// never from painting. The local time, the random generator and the loading
// of pictures, text pages and animations are injected.
#include "editors/effects.h"
#include "foundation/rdffile.h"

#include <QDateTime>
#include <QImage>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QRandomGenerator;
class TGif89a;

// ---- Schedule rules -------------------------------------------------------------

// Whether the task's schedule covers the local date and time now.
bool IsScheduledNow(const TRdfTask &task, const QDateTime &now);
// Whether two tasks may show on the same part of the screen at the same time.
bool TasksCollide(const TRdfTask &a, const TRdfTask &b);
// The first pair (first < second) of the root's tasks that collide; false
// when none does.
bool FindOverlappingTasks(const std::vector<const TRdfTask *> &tasks, int &first, int &second);

// ---- Drawing without a QPainter ---------------------------------------------------
// A preview draws hundreds of times a second; starting a QPainter for each
// draw cost more than the drawing. These give the pixels QPainter gives.

// Fills the rectangle (normalised, as QPainter takes it) cut to the image.
void FillRect(QImage &image, const QRect &rect, QRgb color);
// Draws the picture stretched over the target rectangle, cut to the
// image, each pixel taking the picture's pixel that QPainter's unsmoothed
// scaling takes.
void StretchDraw(QImage &image, const QRect &target, const QImage &picture);

// ---- What a preview loads --------------------------------------------------------

// Draws the picture centred on the target (cut where it is larger); with
// signColors the part drawn is first mapped to the sign's colours.
void DrawCentred(QImage &target, const QImage &picture, bool signColors);
// The part of the picture that DrawCentred shows on a target of at most the
// size, and no more: centred on any such target it draws what the whole
// picture draws (one row or column more than the size where the rest is odd).
QImage MiddleOf(const QImage &picture, const QSize &size);

// The picture of an image frame as a preview keeps it.
struct TPreviewPicture {
    QImage Middle;  // MiddleOf the picture for the task's size (Format_RGB32)
    QSize Size;     // the whole picture's size
};

// A text page as the sign shows it.
struct TPreviewPage {
    QImage Bitmap;                 // the page at 1:1 (a running page's live fields may reach past it)
    TColor Background = clBlack;   // the page background colour
    int32_t RunningWidth = 0;      // the running page size of a text scrolling left ...
    int32_t RunningHeight = 0;     // ... or up
};

// Reads the carried sources of the schedule. Each call raises an Exception
// when the source cannot be read; the preview then stops.
class IPreviewLoader {
public:
    virtual ~IPreviewLoader() = default;
    // The picture of an image frame; false while it is still being read
    // (the preview asks again).
    virtual bool LoadPicture(const TRdfTask &task, const TRdfFrame &frame, TPreviewPicture &picture) = 0;
    // Page frame.Index of the task's text, laid out as the task shows it.
    virtual TPreviewPage LoadPage(const TRdfTask &task, const TRdfFrame &frame) = 0;
    // The task's GIF animation into gif (once per bound preview).
    virtual void LoadAnimation(const TRdfTask &task, TGif89a &gif) = 0;
};

// What every preview of one window shares.
struct TPreviewContext {
    IPreviewLoader *Loader = nullptr;
    QRandomGenerator *Random = nullptr;
    // The local date and time (schedule rules).
    std::function<QDateTime()> Now;
    // The window's "Size:" label.
    std::function<void(const QString &)> ShowSize;
};

// A task with its frames in play order (the frame nodes below it).
struct TPreviewTask {
    TRdfTask *Task = nullptr;
    std::vector<TRdfFrame *> Frames;
};

// What a preview plays: a task, a sequence with its member tasks, or one
// frame of a task. The objects belong to the document; a Rebuild replaces
// the previews before they go.
struct TPreviewBinding {
    enum TKind { bkNone, bkTask, bkSequence, bkFrame };
    TKind Kind = bkNone;
    TPreviewTask Task;                  // the task, the sequence, or the frame's task
    std::vector<TPreviewTask> Members;  // a sequence's tasks
    TRdfFrame *Frame = nullptr;         // a bound frame
};

class TRdfPreview {
public:
    // Enter effects that Auto picks from (every phase but exit), and exit ones.
    static const std::vector<uint8_t> AutoEnterEffects;
    static const std::vector<uint8_t> AutoExitEffects;
    // The shortest hold of a step.
    static constexpr int MinInterval = 10;
    // How long a GIF frame without a delay shows.
    static constexpr int ZeroDelayInterval = 100;
    // How soon a preview asks again for a picture still being read, unless
    // it is woken when the picture was read.
    static constexpr int WaitInterval = 100;

    explicit TRdfPreview(const TPreviewContext &context);
    ~TRdfPreview();
    TRdfPreview(const TRdfPreview &) = delete;
    TRdfPreview &operator=(const TRdfPreview &) = delete;

    // Where the preview sits in its screen control; the back buffer takes its size.
    void SetBounds(const QRect &bounds);
    QRect Bounds() const { return FBounds; }
    // The control's picture: grey, with the task's place drawn by the last step.
    const QImage &BackBuffer() const { return FBack; }
    // Where the last step changed the picture (in the preview's own
    // coordinates); empty when it changed no pixel.
    QRect Changed() const { return FChanged; }

    void Bind(const TPreviewBinding &binding, bool useSchedule);
    // Resets the machine to the first frame; the screen size is the root's.
    void Start(int32_t screenWidth, int32_t screenHeight);
    bool IsBound() const { return FBinding.Kind != TPreviewBinding::bkNone; }
    // The last step waited for a picture still being read.
    bool Waiting() const { return FWaiting; }
    // One paint step; the result is the interval until the next one, 0 when
    // no step is to follow (unbound, paused, a selected animation frame).
    int Step();

    // Pausing sets the phase to 0: resuming starts the frame with its enter effect.
    void SetPaused(bool paused);
    bool Paused() const { return FPaused; }
    // Pause, clear the frame picture to black, resume.
    void Restart();

    // Whether the task's picture may be drawn (disabled tasks and members
    // outranked by a scheduled member stay dark).
    bool MayShow(const TRdfTask &task) const;

    // State, readable for the window and tests.
    int32_t FrameCount() const { return FFrameCount; }
    int32_t FrameIndex() const { return FFrameIndex; }
    int32_t MemberIndex() const { return FMemberIndex; }
    uint8_t Phase() const { return FPhase; }
    uint8_t LastEffect() const { return FLastEffect; }
    const TEffectState &Effect() const { return FEffect; }
    const QImage &FrameBitmap() const { return FFrameBitmap; }

private:
    void RunStep();
    void TaskStep(const TPreviewTask &played);
    void FrameStep(TRdfTask &task, TRdfFrame &frame, const QRect &place);
    // false while the picture is still being read.
    bool EnterGoal(TRdfTask &task, TRdfFrame &frame, QImage &goal);
    void AnimationStep(const TPreviewTask &played, const QRect &place, bool selectedFrame);
    // The task's animation, loaded on its first step and kept while bound.
    TGif89a &AnimationOf(const TRdfTask &task);
    void RunEffect(TRdfTask &task, const QImage &goal, TRdfMethod &method, const QRect &place);
    void Blit(const TRdfTask &task, const QImage &bitmap, const QRect &place);
    void ShowEffect(const TRdfTask &task, const TEffectResult &result, const QRect &place);
    const TPreviewTask *PlayedTask() const;
    void ShowSize(int width, int height);
    void Fail();

    TPreviewContext FContext;
    TPreviewBinding FBinding;
    bool FUseSchedule = false;
    QRect FBounds;
    QImage FBack;
    QImage FBefore;  // the picture before the last step, its buffer reused by the next
    QRect FChanged;
    QImage FFrameBitmap;  // W: the picture on the task's area
    QImage FPageBitmap;   // the current text page
    QImage FGoal;         // what the running phase's effect brings in
    QImage FShown;        // an animation frame at the task's size
    std::unique_ptr<TGif89a> FAnimation;
    const TRdfTask *FAnimationTask = nullptr;
    TEffectState FEffect;
    TRdfMethod FCurrentMethod;
    int32_t FScreenWidth = 0;
    int32_t FScreenHeight = 0;
    int32_t FFrameCount = 0;
    int32_t FFrameIndex = 0;
    int32_t FMemberIndex = 0;
    uint8_t FPhase = 0;
    bool FPaused = false;
    uint8_t FAutoEffect = ecAuto;
    uint8_t FLastEffect = 0;
    TColor FPageBackground = clBlack;
    int FInterval = MinInterval;
    bool FFirstStep = true;  // the running phase has not stepped yet
    bool FWaiting = false;   // the enter phase waits for its picture
};
