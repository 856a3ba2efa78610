/*
 * Lays out and drives the schedule preview. GetScreenRect fits the sign screen into the client
 * with its aspect kept, and MapTaskRect maps a task's area into that rectangle. Rebuild turns the
 * bound node into TRdfPreview children through BindingOf and starts each one; FDue holds one due
 * time per preview, in FPreviews' order. StepDue runs the due steps and gathers their changed
 * pixels for TakeChanged, and NextRun tells the caller when to call it again. Postpone, SetPaused,
 * Restart and WakeWaiting rewrite FDue.
 */
#include "editors/preview.h"

#include "editors/rdfdoc.h"

#include <QPainter>
#include <algorithm>
#include <utility>

TAdvPreview::TAdvPreview(const TPreviewContext &context) : FContext(context) {}

TAdvPreview::~TAdvPreview() = default;

QRect TAdvPreview::GetScreenRect() const
{
    // 64-bit products keep sh * cw from overflowing, and max(1, …) keeps an empty screen from
    // dividing by zero. Example: a 200x100 client and a 64x16 screen give h = 16*200/64 = 50 and w
    // = 200, a rect from (1,26) to (200,75). A 16x64 screen gives h = 400 > 100, so h = 100 and w
    // = 16*100/64 = 25.
    const int64_t cw = FClientSize.width(), ch = FClientSize.height();
    const int64_t sw = std::max(1, ScreenWidth), sh = std::max(1, ScreenHeight);
    int64_t h = sh * cw / sw, w = cw;
    if (h > ch) {
        h = ch;
        w = sw * ch / sh;
    }
    // At least 2x2, so the inclusive spans MapTaskRect divides up are never zero.
    w = std::max<int64_t>(w, 2);
    h = std::max<int64_t>(h, 2);
    const int left = int((cw - w) / 2 + 1), top = int((ch - h) / 2 + 1);
    return QRect(QPoint(left, top), QPoint(left + int(w) - 1, top + int(h) - 1));
}

QRect TAdvPreview::MapTaskRect(const TRdfObject &area) const
{
    const QRect s = GetScreenRect();
    const int64_t sw = std::max(1, ScreenWidth), sh = std::max(1, ScreenHeight);
    // Spans are the inclusive width and height minus one. Example: with the rect (1,26)-(200,75)
    // and a 64-wide screen, spanX = 199, and Left 32 maps to 32*199/64 + 1 = 100.
    const int64_t spanX = s.right() - s.left(), spanY = s.bottom() - s.top();
    const int left = int(area.Left * spanX / sw + s.left());
    const int top = int(area.Top * spanY / sh + s.top());
    const int right = std::max(int(left + area.Width * spanX / sw), left + 1);
    const int bottom = std::max(int(top + area.Height * spanY / sh), top + 1);
    return QRect(left, top, right - left, bottom - top);
}

namespace {

// A task node with the frames below it.
TPreviewTask PlayedOf(const TRdfNode &taskNode)
{
    TPreviewTask played{taskNode.Task(), {}};
    for (int i = 0; i < taskNode.Count(); ++i)
        if (TRdfFrame *frame = taskNode.Child(i)->Frame())
            played.Frames.push_back(frame);
    return played;
}

// The tasks of a sequence node.
std::vector<TPreviewTask> MembersOf(const TRdfNode &sequence)
{
    std::vector<TPreviewTask> members;
    for (int i = 0; i < sequence.Count(); ++i)
        if (sequence.Child(i)->Task())
            members.push_back(PlayedOf(*sequence.Child(i)));
    return members;
}

// What a preview of the node plays: the task, the sequence with its members,
// or the frame with its task.
TPreviewBinding BindingOf(const TRdfNode &node)
{
    TPreviewBinding binding;
    switch (node.Kind()) {
    case rokSequence:
        binding.Kind = TPreviewBinding::bkSequence;
        binding.Task = {node.Task(), {}};
        binding.Members = MembersOf(node);
        break;
    case rokTask:
        binding.Kind = TPreviewBinding::bkTask;
        binding.Task = PlayedOf(node);
        break;
    case rokFrame:
        // A frame whose parent holds no task leaves the binding as it was constructed.
        if (node.Parent() && node.Parent()->Task()) {
            binding.Kind = TPreviewBinding::bkFrame;
            binding.Task = PlayedOf(*node.Parent());
            binding.Frame = node.Frame();
        }
        break;
    default:
        break;
    }
    return binding;
}

} // namespace

void TAdvPreview::Rebuild(TRdfNode *root, TRdfNode *selection)
{
    if (IsUpdating() || !root)
        return;
    BeginUpdate();
    // With no selection the root is bound and each of its children gets its own preview.
    FBoundNode = selection ? selection : root;
    ScreenWidth = root->Object()->Width;
    ScreenHeight = root->Object()->Height;
    FPreviews.clear();
    // Only root children and a selected sequence follow their schedule; a selected task or frame
    // plays without it.
    auto add = [&](const TRdfNode &node, const TRdfObject &area, bool useSchedule) {
        const TPreviewBinding binding = BindingOf(node);
        if (binding.Kind == TPreviewBinding::bkNone)
            return;
        auto preview = std::make_unique<TRdfPreview>(FContext);
        // An area beyond the screen gets no more back buffer than the screen.
        preview->SetBounds(MapTaskRect(area).intersected(GetScreenRect()));
        preview->Bind(binding, useSchedule);
        FPreviews.push_back(std::move(preview));
    };
    if (FBoundNode == root) {
        for (int i = 0; i < root->Count(); ++i)
            add(*root->Child(i), *root->Child(i)->Object(), true);
    } else {
        // A frame takes its area from its task; a frame with no parent gets no preview.
        const TRdfNode *taskNode = FBoundNode->Kind() == rokFrame ? FBoundNode->Parent() : FBoundNode;
        if (taskNode)
            add(*FBoundNode, *taskNode->Object(), FBoundNode->Kind() == rokSequence);
    }
    for (const auto &preview : FPreviews)
        preview->Start(ScreenWidth, ScreenHeight);
    // This count accumulates over every Rebuild, while FStepsRun restarts at zero here.
    FPreviewsBuilt += int64_t(FPreviews.size());
    FDue.assign(FPreviews.size(), DueAtOnce);
    FChanged = QRegion();
    FStepsRun = 0;
    EndUpdate();
}

void TAdvPreview::SetPaused(bool paused)
{
    for (const auto &preview : FPreviews)
        preview->SetPaused(paused);
    // NoStep keeps paused previews out of StepDue and out of NextRun.
    FDue.assign(FPreviews.size(), paused ? NoStep : DueAtOnce);
}

void TAdvPreview::Restart()
{
    for (const auto &preview : FPreviews)
        preview->Restart();
    FDue.assign(FPreviews.size(), DueAtOnce);
}

std::vector<int> TAdvPreview::StepDue(int64_t now)
{
    std::vector<int> stepped;
    for (;;) {
        // Each pass takes the earliest due entry, so a preview due again within the window runs
        // again before later ones. Example: at now 1000, a preview due at 998 that returns 2 steps
        // at 998, 1000 and 1002, and stops once it is due at 1004.
        const auto first = std::min_element(FDue.begin(), FDue.end());
        if (first == FDue.end() || *first == NoStep || *first > now + CoalesceMs)
            break;
        const int index = int(first - FDue.begin());
        int64_t &when = *first;
        TRdfPreview &preview = *FPreviews[size_t(index)];
        const int interval = preview.Step();
        ++FStepsRun;
        if (const QRect changed = preview.Changed(); !changed.isEmpty())
            FChanged += changed.translated(preview.Bounds().topLeft());
        stepped.push_back(index);
        // A first step, or one more than MaxLateMs late, counts from now. Example: due 850 at now
        // 1000 with interval 40 gives 1040, not a burst from 890. Otherwise the due time is the
        // base, so jitter does not drift. An interval of zero or less ends the steps.
        const bool fresh = when == DueAtOnce || when < now - MaxLateMs;
        when = interval <= 0 ? NoStep : (fresh ? now : when) + interval;
    }
    if (!stepped.empty())
        FLastRun = now;
    return stepped;
}

QRegion TAdvPreview::TakeChanged()
{
    return std::exchange(FChanged, QRegion());
}

int64_t TAdvPreview::NextRun() const
{
    const auto first = std::min_element(FDue.begin(), FDue.end());
    if (first == FDue.end() || *first == NoStep)
        return NoStep;
    // Before any run, the first due time is used as it is. After a run, runs stay FramePeriodMs
    // apart: a last run at 1000 and a first step due at 1010 give 1033.
    return FLastRun == DueAtOnce ? *first : std::max(*first, FLastRun + FramePeriodMs);
}

void TAdvPreview::Postpone(int64_t ms)
{
    // The sentinels are not times: shifting them would overflow or delay a step due at once.
    for (int64_t &when : FDue)
        if (when != NoStep && when != DueAtOnce)
            when += ms;
    if (FLastRun != DueAtOnce)
        FLastRun += ms;
}

void TAdvPreview::WakeWaiting()
{
    for (size_t i = 0; i < FPreviews.size(); ++i)
        if (FPreviews[i]->Waiting() && !FPreviews[i]->Paused())
            FDue[i] = DueAtOnce;
}

void TAdvPreview::Paint(QPainter &painter, const QColor &controlColor) const
{
    painter.fillRect(QRect(QPoint(0, 0), FClientSize), controlColor);
    // With no screen size, only the control colour is drawn.
    if (ScreenWidth < 1 || ScreenHeight < 1)
        return;
    painter.fillRect(GetScreenRect(), QColor(0x80, 0x80, 0x80));
    for (const auto &preview : FPreviews)
        painter.drawImage(preview->Bounds().topLeft(), preview->BackBuffer());
}
