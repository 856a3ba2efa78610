#include "editors/rdfpreview.h"

#include "foundation/gif89a.h"
#include "foundation/picturefile.h"
#include "foundation/resstrings.h"
#include "foundation/signcolor.h"
#include "platform/exceptions.h"

#include <QPainter>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr QRgb PreviewGrey = 0xFF808080u;

// ---- Schedule masks ---------------------------------------------------------------

uint32_t DateMaskOf(uint8_t scheduleType)
{
    switch (scheduleType) {
    case 0: return 0;           // always
    case 1: return 0xFFFF;      // every year: month and day
    case 2: return 0xFF;        // every month: day
    case 3:                     // every day
    case 4: return 0;           // every hour
    default: return 0x7FFFFFFF; // the whole date
    }
}

uint32_t TimeMaskOf(uint8_t scheduleType)
{
    switch (scheduleType) {
    case 0: return 0;
    case 4: return 0xFFFF;  // minute and second
    default: return 0xFFFFFF;
    }
}

// A daily (or hourly) time window; it wraps when it ends before it starts.
struct TWindow {
    uint32_t Start, End;
    bool Wraps() const { return End < Start; }
};

// Whether a wrapping window and a plain one meet.
bool WrapMeets(const TWindow &wrapping, const TWindow &plain)
{
    return !(wrapping.End < plain.Start && wrapping.Start > plain.End);
}

// Whether two plain windows meet.
bool PlainMeet(const TWindow &a, const TWindow &b)
{
    return !(std::min(a.End, b.End) < std::max(a.Start, b.Start));
}

bool WindowsMeet(const TWindow &a, const TWindow &b)
{
    if (a.Wraps() && b.Wraps())
        return true;
    if (a.Wraps())
        return WrapMeets(a, b);
    if (b.Wraps())
        return WrapMeets(b, a);
    return PlainMeet(a, b);
}

} // namespace

// ---- Schedule rules -----------------------------------------------------------------

bool IsScheduledNow(const TRdfTask &task, const QDateTime &now)
{
    const QDate date = now.date();
    const QTime time = now.time();
    const uint32_t today = uint32_t(date.year()) << 16 | uint32_t(date.month()) << 8 | uint32_t(date.day());
    const uint32_t clock = uint32_t(time.hour()) << 16 | uint32_t(time.minute()) << 8 | uint32_t(time.second());
    if (task.ScheduleType == 5) {
        if (task.StartDate > today || (task.StartDate == today && task.StartTime > clock) ||
            task.EndDate < today || (task.EndDate == today && task.EndTime < clock))
            return false;
    } else {
        // No wrap over a year or month end: a window from December to January never matches.
        const uint32_t dm = DateMaskOf(task.ScheduleType);
        if ((task.StartDate & dm) > (today & dm) || (task.EndDate & dm) < (today & dm))
            return false;
        const uint32_t tm = TimeMaskOf(task.ScheduleType);
        const uint32_t s = task.StartTime & tm, e = task.EndTime & tm, n = clock & tm;
        if (e < s) {
            if (n > e && n < s)
                return false;
        } else if (n < s || n > e) {
            return false;
        }
    }
    const int dayOfWeek = date.dayOfWeek() % 7;  // 0 Sunday
    return (task.WeekDays >> dayOfWeek) & 1;
}

namespace {

// Whether the spans [start, start + size) share a place; an empty span
// shares none.
bool SpansMeet(int64_t startA, int64_t sizeA, int64_t startB, int64_t sizeB)
{
    return sizeA > 0 && sizeB > 0 && startA < startB + sizeB && startB < startA + sizeA;
}

} // namespace

bool TasksCollide(const TRdfTask &a, const TRdfTask &b)
{
    // Two areas overlap only where they share a pixel.
    if (!SpansMeet(a.Left, a.Width, b.Left, b.Width) || !SpansMeet(a.Top, a.Height, b.Top, b.Height))
        return false;
    // A later rule overrides an earlier one.
    auto either = [&](uint8_t type) { return a.ScheduleType == type || b.ScheduleType == type; };
    uint32_t dm = 0x7FFFFFFF, tm = 0xFFFFFF;
    if (either(0))
        dm = tm = 0;
    if (either(1))
        dm = 0xFFFF;
    if (either(2))
        dm = 0xFF;
    if (either(3))
        dm = 0;
    if (either(4)) {
        dm = 0;
        tm = 0xFFFF;
    }
    const uint32_t d0 = std::max(a.StartDate & dm, b.StartDate & dm);
    const uint32_t d1 = std::min(a.EndDate & dm, b.EndDate & dm);
    if (d1 < d0)
        return false;
    const TWindow wa{a.StartTime & tm, a.EndTime & tm}, wb{b.StartTime & tm, b.EndTime & tm};
    const bool givenA = a.ScheduleType == 5, givenB = b.ScheduleType == 5;
    bool meet;
    if (!givenA && !givenB) {
        meet = WindowsMeet(wa, wb);
    } else if (givenA != givenB) {
        const TRdfTask &p = givenA ? a : b;
        const TWindow &wp = givenA ? wa : wb, &wq = givenA ? wb : wa;
        if (d1 > d0)
            meet = true;
        else if (p.StartDate == p.EndDate)
            meet = wq.Wraps() ? WrapMeets(wq, wp) : PlainMeet(wp, wq);
        else
            meet = wq.Wraps() || PlainMeet(wp, wq);
    } else {
        meet = d1 > d0 || PlainMeet(wa, wb);
    }
    return meet && (a.WeekDays & b.WeekDays) != 0;
}

bool FindOverlappingTasks(const std::vector<const TRdfTask *> &tasks, int &first, int &second)
{
    for (size_t i = 0; i < tasks.size(); ++i)
        for (size_t j = i + 1; j < tasks.size(); ++j)
            if (TasksCollide(*tasks[i], *tasks[j])) {
                first = int(i);
                second = int(j);
                return true;
            }
    return false;
}

// ---- Drawing -------------------------------------------------------------------------

void FillRect(QImage &image, const QRect &rect, QRgb color)
{
    const QRect r = rect.normalized().intersected(image.rect());
    if (r.isEmpty())
        return;
    uchar *bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const auto row = [&](int y) { return reinterpret_cast<QRgb *>(bits + y * stride) + r.left(); };
    // One row pixel by pixel, the others copied from it (a block copy is
    // many times faster than a loop of pixels).
    std::fill_n(row(r.top()), r.width(), color);
    for (int y = r.top() + 1; y <= r.bottom(); ++y)
        std::memcpy(row(y), row(r.top()), size_t(r.width()) * sizeof(QRgb));
}

void StretchDraw(QImage &image, const QRect &target, const QImage &picture)
{
    if (target.width() <= 0 || target.height() <= 0 || picture.isNull())
        return;
    if (picture.format() != QImage::Format_RGB32 || image.format() != QImage::Format_RGB32) {
        QPainter painter(&image);  // a picture with alpha is blended
        painter.drawImage(target, picture);
        return;
    }
    const QRect drawn = target.intersected(image.rect());
    if (drawn.isEmpty())
        return;
    // QPainter's sampling: a 16.16 step from the centre of the first pixel
    // drawn; a last row or column whose step would fall past the picture is
    // left out.
    const double sx = double(picture.width()) / target.width();
    const double sy = double(picture.height()) / target.height();
    const int ix = int(0x10000 * sx);
    const int iy = int(0x10000 * sy);
    const quint32 basex = quint32(int(std::ceil((drawn.left() + 0.5 - target.left()) * sx * 65536)) - 1);
    quint32 srcy = quint32(int(std::ceil((drawn.top() + 0.5 - target.top()) * sy * 65536)) - 1);
    int width = drawn.width();
    int height = drawn.height();
    const int yend = int((srcy + quint32(iy) * quint32(height - 1)) >> 16);
    if (yend < 0 || yend >= picture.height())
        --height;
    const int xend = int((basex + quint32(ix) * quint32(width - 1)) >> 16);
    if (xend < 0 || xend >= picture.width())
        --width;
    const uchar *source = picture.constBits();
    const qsizetype sourceStride = picture.bytesPerLine();
    uchar *bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const size_t rowBytes = size_t(std::max(width, 0)) * sizeof(QRgb);
    const QRgb *previous = nullptr;  // the row drawn last, and from which picture row
    quint32 previousRow = 0;
    for (int y = 0; y < height; ++y, srcy += quint32(iy)) {
        QRgb *to = reinterpret_cast<QRgb *>(bits + (drawn.top() + y) * stride) + drawn.left();
        const quint32 sourceRow = srcy >> 16;
        if (previous && sourceRow == previousRow) {
            std::memcpy(to, previous, rowBytes);  // enlarged: the row again
            continue;
        }
        const QRgb *from = reinterpret_cast<const QRgb *>(source + sourceRow * sourceStride);
        if (ix == 0x10000) {
            std::memcpy(to, from + (basex >> 16), rowBytes);  // at its own size
        } else {
            quint32 srcx = basex;
            for (int x = 0; x < width; ++x, srcx += quint32(ix))
                to[x] = from[srcx >> 16];
        }
        previous = to;
        previousRow = sourceRow;
    }
}

// ---- TRdfPreview ----------------------------------------------------------------------

const std::vector<uint8_t> TRdfPreview::AutoEnterEffects = {3, 4, 4, 5, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12, 13, 14, 15, 16, 17};
const std::vector<uint8_t> TRdfPreview::AutoExitEffects = {4, 4, 5, 5, 6, 6, 7, 8, 9, 9, 12, 14, 17};

TRdfPreview::TRdfPreview(const TPreviewContext &context) : FContext(context)
{
    SetBounds(QRect(0, 0, 1, 1));
    FFrameBitmap = QImage(1, 1, QImage::Format_RGB32);
    FFrameBitmap.fill(Qt::black);
}

TRdfPreview::~TRdfPreview() = default;

void TRdfPreview::SetBounds(const QRect &bounds)
{
    FBounds = bounds;
    FBack = QImage(std::max(1, bounds.width()), std::max(1, bounds.height()), QImage::Format_RGB32);
    FBack.fill(PreviewGrey);
    FBefore = FBack.copy();
    FChanged = QRect();
}

void TRdfPreview::Bind(const TPreviewBinding &binding, bool useSchedule)
{
    FBinding = binding;
    FUseSchedule = useSchedule;
    FAnimation.reset();
    const bool complete = FBinding.Task.Task && (FBinding.Kind != TPreviewBinding::bkFrame || FBinding.Frame);
    if (!complete)
        FBinding.Kind = TPreviewBinding::bkNone;
}

namespace {

int32_t FramesOf(const TPreviewTask *played)
{
    return played ? int32_t(played->Frames.size()) : 0;
}

} // namespace

const TPreviewTask *TRdfPreview::PlayedTask() const
{
    if (FBinding.Kind != TPreviewBinding::bkSequence)
        return &FBinding.Task;
    if (FMemberIndex < 0 || FMemberIndex >= int(FBinding.Members.size()))
        return nullptr;
    return &FBinding.Members[size_t(FMemberIndex)];
}

void TRdfPreview::Start(int32_t screenWidth, int32_t screenHeight)
{
    FScreenWidth = screenWidth;
    FScreenHeight = screenHeight;
    FFrameIndex = 0;
    FMemberIndex = 0;
    FFrameCount = FBinding.Kind == TPreviewBinding::bkFrame ? 0 : FramesOf(PlayedTask());
    FPhase = 0;
    FEffect.Reset();
    FAutoEffect = ecAuto;
    FFrameBitmap.fill(Qt::black);
    FBack.fill(PreviewGrey);
}

void TRdfPreview::SetPaused(bool paused)
{
    FPaused = paused;
    FPhase = 0;
}

void TRdfPreview::Restart()
{
    SetPaused(true);
    FFrameBitmap.fill(Qt::black);
    SetPaused(false);
}

bool TRdfPreview::MayShow(const TRdfTask &task) const
{
    if (task.Disabled && FUseSchedule)
        return false;
    if (FBinding.Kind == TPreviewBinding::bkSequence) {
        const QDateTime now = FContext.Now ? FContext.Now() : QDateTime::currentDateTime();
        for (const TPreviewTask &member : FBinding.Members)
            if (member.Task != &task && member.Task->Priority > task.Priority && IsScheduledNow(*member.Task, now))
                return false;
    }
    return true;
}

void TRdfPreview::Fail()
{
    // The preview forgets what it played; only the next Rebuild starts it again.
    FBinding = TPreviewBinding();
    FAnimation.reset();
    FFrameCount = 0;
    FFrameIndex = 0;
    FPhase = 0;
    FInterval = 0;
}

namespace {

// The smallest rectangle holding every pixel in which two pictures of one
// size differ; empty when they are alike.
QRect DifferenceOf(const QImage &a, const QImage &b)
{
    const int width = a.width();
    const size_t rowBytes = size_t(width) * sizeof(QRgb);
    int top = -1, bottom = -1, left = width, right = -1;
    for (int y = 0; y < a.height(); ++y) {
        const auto *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *q = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        if (std::memcmp(p, q, rowBytes) == 0)
            continue;
        if (top < 0)
            top = y;
        bottom = y;
        int x = 0;
        while (x < left && p[x] == q[x])
            ++x;
        left = std::min(left, x);
        x = width - 1;
        while (x > right && p[x] == q[x])
            --x;
        right = std::max(right, x);
    }
    return top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

int TRdfPreview::Step()
{
    FChanged = QRect();
    if (!IsBound() || FPaused)
        return 0;
    // Each step draws the whole picture again, into the buffer of the one
    // before last; what it changed is what the control repaints.
    std::swap(FBack, FBefore);
    try {
        RunStep();
    } catch (const std::exception &) {
        Fail();
    }
    FChanged = DifferenceOf(FBack, FBefore);
    return FInterval;
}

void TRdfPreview::RunStep()
{
    FWaiting = false;
    FBack.fill(PreviewGrey);
    FInterval = MinInterval;
    if (FPhase == 0) {
        FPhase = 1;
        FEffect.Reset();
        FFirstStep = true;
    }
    switch (FBinding.Kind) {
    case TPreviewBinding::bkFrame:
        FBack.fill(Qt::black);  // a selected frame shows without the task's border
        if (FBinding.Task.Task->SourceKind == TRdfTask::skAnimation)
            AnimationStep(FBinding.Task, FBack.rect(), true);
        else
            FrameStep(*FBinding.Task.Task, *FBinding.Frame, FBack.rect());
        break;
    default:
        if (const TPreviewTask *played = PlayedTask(); played && played->Task)
            TaskStep(*played);
        break;
    }
    FFirstStep = FWaiting;
    if (!FEffect.Finished())
        return;
    FEffect.Reset();
    FFirstStep = true;
    if (++FPhase <= 3)
        return;
    FPhase = 0;
    if (++FFrameIndex < FFrameCount)
        return;
    FFrameIndex = 0;
    if (FBinding.Kind == TPreviewBinding::bkSequence && !FBinding.Members.empty()) {
        FMemberIndex = (FMemberIndex + 1) % int(FBinding.Members.size());
        FFrameCount = FramesOf(PlayedTask());
    }
}

void TRdfPreview::TaskStep(const TPreviewTask &played)
{
    TRdfTask &task = *played.Task;
    QRect place = FBack.rect();
    if (FBinding.Kind == TPreviewBinding::bkSequence) {
        // The member's area within the sequence's, scaled to the preview.
        const TRdfTask &sequence = *FBinding.Task.Task;
        const int64_t cw = FBack.width(), ch = FBack.height();
        const int64_t sw = std::max(1, sequence.Width), sh = std::max(1, sequence.Height);
        place = QRect(int(cw * (task.Left - sequence.Left) / sw), int(ch * (task.Top - sequence.Top) / sh),
                      std::max(1, int(cw * task.Width / sw)), std::max(1, int(ch * task.Height / sh)));
    }
    FillRect(FBack, place, ToQColor(task.BorderColor).rgb());
    FillRect(FBack,
             QRect(QPoint(place.left() + task.BorderLeft, place.top() + task.BorderTop),
                   QPoint(place.right() - task.BorderRight, place.bottom() - task.BorderBottom)),
             0xFF000000u);
    if (task.SourceKind == TRdfTask::skAnimation) {
        AnimationStep(played, place, false);
    } else if (FFrameIndex < FramesOf(&played)) {
        FrameStep(task, *played.Frames[size_t(FFrameIndex)], place);
    } else {
        // Nothing to play: a sequence moves on to its next member, a task rests.
        FEffect.StepCounter = -1;
        FPhase = 3;
        const bool moreToPlay = FBinding.Kind == TPreviewBinding::bkSequence &&
                                std::any_of(FBinding.Members.begin(), FBinding.Members.end(),
                                            [](const TPreviewTask &m) { return !m.Frames.empty(); });
        FInterval = moreToPlay ? MinInterval : 0;
    }
}

namespace {

// The image at the size (at least 1 x 1) filled with the colour; its pixels
// are reused when it has that size already and no other image shares them
// (filling a shared one would copy it first).
void Blank(QImage &image, int width, int height, TColor color)
{
    const QSize size(std::max(1, width), std::max(1, height));
    if (image.size() != size || image.format() != QImage::Format_RGB32 || !image.isDetached())
        image = QImage(size, QImage::Format_RGB32);
    image.fill(ToQColor(color));
}

} // namespace

// The black around the picture stays black.
void DrawCentred(QImage &target, const QImage &picture, bool signColors)
{
    const QPoint offset((target.width() - picture.width()) / 2, (target.height() - picture.height()) / 2);
    const QRect part = QRect(-offset, target.size()).intersected(picture.rect());
    if (part.isEmpty())
        return;
    QImage shown = picture.copy(part);
    if (signColors)
        MapToSignColors(shown);
    StretchDraw(target, part.translated(offset), shown);
}

namespace {

// The span of length `size` out of `whole` that centring draws, from its
// start: centring shows the span from (whole - target) / 2, so a span whose
// rest (whole - span) is even serves every target up to size.
std::pair<int, int> MiddleSpan(int whole, int size)
{
    if (whole <= size)
        return {0, whole};
    const int span = std::min(whole, size + ((whole - size) & 1));
    return {(whole - span) / 2, span};
}

} // namespace

QImage MiddleOf(const QImage &picture, const QSize &size)
{
    const auto [left, width] = MiddleSpan(picture.width(), size.width());
    const auto [top, height] = MiddleSpan(picture.height(), size.height());
    if (width == picture.width() && height == picture.height())
        return picture;
    return picture.copy(left, top, width, height);
}

void TRdfPreview::FrameStep(TRdfTask &task, TRdfFrame &frame, const QRect &place)
{
    switch (FPhase) {
    case 2: {
        const uint8_t effect = frame.MethodIn.Effect == ecAuto ? FLastEffect : frame.MethodIn.Effect;
        if (effect == ecFlash) {
            ShowEffect(task, FlashStep(FEffect, frame.MethodIn.Speed, frame.Pause), place);
        } else if (effect == ecTwinkle) {
            ShowEffect(task, TwinkleStep(FEffect, FFrameBitmap, frame.MethodIn.Speed, frame.Pause), place);
        } else {
            Blit(task, FFrameBitmap, place);
            // A pause of 0 or -1 (stop here) holds for the shortest step.
            FInterval = MayShow(task) ? std::max(frame.Pause, MinInterval) : MinInterval;
            FEffect.StepCounter = -1;
        }
        break;
    }
    case 3: {
        if (FFirstStep) {
            if (frame.MethodOut.Effect != ecAsMethodIn)
                FCurrentMethod.Assign(frame.MethodOut);
            const bool text = task.SourceKind >= TRdfTask::skTextPages;
            Blank(FGoal, text ? task.GetContentWidth() : task.Width, text ? task.GetContentHeight() : task.Height,
                  text ? FPageBackground : clBlack);
        }
        switch (FCurrentMethod.Effect) {
        case ecNone:
        case ecTwinkle:
        case ecFlash:
            Blit(task, FFrameBitmap, place);
            FEffect.StepCounter = -1;
            break;
        case ecImmediate:
            FFrameBitmap.fill(Qt::black);
            Blit(task, FFrameBitmap, place);
            FEffect.StepCounter = -1;
            break;
        default:
            RunEffect(task, FGoal, FCurrentMethod, place);
            break;
        }
        break;
    }
    default:
        if (FFirstStep) {
            if (!EnterGoal(task, frame, FGoal)) {
                // The picture shown stays until the new one is read.
                Blit(task, FFrameBitmap, place);
                FInterval = WaitInterval;
                FWaiting = true;
                break;
            }
            FCurrentMethod.Assign(frame.MethodIn);
        }
        RunEffect(task, FGoal, FCurrentMethod, place);
        break;
    }
}

// The picture the enter effect brings in: an image centred on black at the
// task's size in the sign's colours, or a text page centred at the content
// size on the page background (a running page longer than the content from
// its start, all of it). Loaded once per enter phase.
bool TRdfPreview::EnterGoal(TRdfTask &task, TRdfFrame &frame, QImage &goal)
{
    if (task.SourceKind == TRdfTask::skImages) {
        TPreviewPicture picture;
        if (!FContext.Loader->LoadPicture(task, frame, picture))
            return false;
        Blank(goal, task.Width, task.Height, clBlack);
        ShowSize(picture.Size.width(), picture.Size.height());
        DrawCentred(goal, picture.Middle, true);
        return true;
    }
    TPreviewPage page = FContext.Loader->LoadPage(task, frame);
    FPageBitmap = std::move(page.Bitmap);
    FPageBackground = page.Background;
    FEffect.RunningPageWidth = page.RunningWidth;
    FEffect.RunningPageHeight = page.RunningHeight;
    FEffect.WindowWidth = task.GetContentWidth();
    const int width = task.SourceKind == TRdfTask::skTextLeft ? std::max(task.GetContentWidth(), FPageBitmap.width())
                                                              : task.GetContentWidth();
    Blank(goal, width, task.GetContentHeight(), FPageBackground);
    if (task.SourceKind == TRdfTask::skTextLeft)
        ShowSize(page.RunningWidth, task.Height);
    else if (task.SourceKind == TRdfTask::skTextUp)
        ShowSize(task.Width, page.RunningHeight);
    else
        ShowSize(FPageBitmap.width(), FPageBitmap.height());
    if (!FPageBitmap.isNull())
        DrawCentred(goal, FPageBitmap, false);
    return true;
}

TGif89a &TRdfPreview::AnimationOf(const TRdfTask &task)
{
    if (FAnimation && FAnimationTask == &task)
        return *FAnimation;
    auto gif = std::make_unique<TGif89a>();
    FContext.Loader->LoadAnimation(task, *gif);
    if (qint64(std::max(1, gif->GetWidth())) * std::max(1, gif->GetHeight()) > TGif89a::MaxScreenPixels)
        throw EInvalidGraphic(task.SourceName);
    FAnimation = std::move(gif);
    FAnimationTask = &task;
    return *FAnimation;
}

void TRdfPreview::AnimationStep(const TPreviewTask &played, const QRect &place, bool selectedFrame)
{
    TRdfTask &task = *played.Task;
    TGif89a &gif = AnimationOf(task);
    const QSize screen(std::max(1, gif.GetWidth()), std::max(1, gif.GetHeight()));
    if (FFrameBitmap.size() != screen) {
        FFrameBitmap = QImage(screen, QImage::Format_RGB32);
        FFrameBitmap.fill(Qt::black);
    }
    const TRdfFrame *frame = nullptr;
    if (selectedFrame)
        frame = FBinding.Frame;
    else if (FFrameIndex < FramesOf(&played))
        frame = played.Frames[size_t(FFrameIndex)];
    const int current = frame ? frame->Index : FFrameIndex;
    if (selectedFrame) {
        gif.RenderFrame(current, FFrameBitmap);
    } else {
        // The previous frame, with its disposal, then this one.
        int previous = current - 1;
        if (current == 0)
            previous = gif.FrameCount - 1;
        gif.DrawFrame(previous, FFrameBitmap);
        gif.DisposeFrame(previous, FFrameBitmap);
        gif.DrawFrame(current, FFrameBitmap);
    }
    Blank(FShown, selectedFrame ? task.Width : task.GetContentWidth(),
          selectedFrame ? task.Height : task.GetContentHeight(), clBlack);
    DrawCentred(FShown, FFrameBitmap, true);
    Blit(task, FShown, place);
    ShowSize(gif.GetWidth(), gif.GetHeight());
    if (selectedFrame) {
        FInterval = 0;  // the frame stays
        return;
    }
    const int delay = frame ? frame->Pause : gif.GetDelay(current);
    // A GIF delay of 0 means "as fast as the viewer allows", never "stop".
    FInterval = delay > 0 ? std::max(delay, MinInterval) : ZeroDelayInterval;
    FPhase = 3;
    FEffect.StepCounter = -1;
}

void TRdfPreview::RunEffect(TRdfTask &task, const QImage &goal, TRdfMethod &method, const QRect &place)
{
    if (!MayShow(task)) {
        method.Effect = ecImmediate;
    } else if (method.Effect == ecAuto) {
        if (FAutoEffect == ecAuto) {
            const std::vector<uint8_t> &table = FPhase == 3 ? AutoExitEffects : AutoEnterEffects;
            FAutoEffect = table[size_t(FContext.Random->bounded(int(table.size())))];
            if (FAutoEffect == ecSlide || FAutoEffect == ecCover || FAutoEffect == ecRoll)
                method.Direction = uint8_t(FContext.Random->bounded(6));
        }
        method.Effect = FAutoEffect;
    }
    FLastEffect = method.Effect;
    ShowEffect(task, RunEffectStep(FEffect, FFrameBitmap, goal, method, task.SourceKind, *FContext.Random), place);
    if (FEffect.Finished())
        FAutoEffect = ecAuto;
}

void TRdfPreview::ShowEffect(const TRdfTask &task, const TEffectResult &result, const QRect &place)
{
    FInterval = result.Interval;
    switch (result.Show) {
    case TEffectShow::Window: Blit(task, FFrameBitmap, place); break;
    case TEffectShow::Masked: Blit(task, FEffect.Masked, place); break;
    case TEffectShow::Black: break;  // the content area is already black
    }
}

void TRdfPreview::Blit(const TRdfTask &task, const QImage &bitmap, const QRect &place)
{
    if (!MayShow(task))
        return;
    // Right and bottom exclusive, as the place's.
    const int left = place.left() + task.BorderLeft + task.Margin;
    const int top = place.top() + task.BorderTop + task.Margin;
    const int right = place.left() + place.width() - task.BorderRight - task.Margin;
    const int bottom = place.top() + place.height() - task.BorderBottom - task.Margin;
    if (right <= left || bottom <= top)
        return;
    StretchDraw(FBack, QRect(left, top, right - left, bottom - top), bitmap);
}

void TRdfPreview::ShowSize(int width, int height)
{
    if (FContext.ShowSize)
        FContext.ShowSize(LoadResString(SSize) + QString::asprintf(": %d x %d", width, height));
}
