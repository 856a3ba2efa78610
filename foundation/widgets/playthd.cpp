#include "foundation/widgets/playthd.h"

#include "foundation/gif89a.h"
#include "foundation/widgets/kqimage.h"
#include "platform/clock.h"

#include <algorithm>

TPlayThread::TPlayThread(const TGif89a &gif, TKQImage *owner, uint64_t generation)
    : FOwner(owner), FGeneration(generation), FGif(std::make_unique<TGif89a>(gif))
{
}

TPlayThread::~TPlayThread()
{
    Stop();
}

void TPlayThread::SetPaused(bool paused)
{
    {
        std::lock_guard lock(FMutex);
        FPaused = paused;
    }
    FWake.notify_all();
}

bool TPlayThread::Paused() const
{
    std::lock_guard lock(FMutex);
    return FPaused;
}

void TPlayThread::Stop()
{
    Terminate();
    {
        // Under the lock, so that a waiter between its test and its sleep
        // cannot miss the wake-up.
        std::lock_guard lock(FMutex);
    }
    FWake.notify_all();
    wait();
}

bool TPlayThread::TakeLatest(QImage &picture)
{
    std::lock_guard lock(FMutex);
    FPosted = false;
    if (FLatest.isNull())
        return false;
    picture = std::move(FLatest);
    FLatest = QImage();
    return true;
}

bool TPlayThread::Delay(int64_t ms)
{
    // Short steps, so that an end request is noticed within one of them.
    const int64_t step = 20;
    for (;;) {
        {
            std::unique_lock lock(FMutex);
            FWake.wait(lock, [this] { return !FPaused || Terminated(); });
        }
        if (Terminated())
            return false;
        if (ms <= 0)
            return true;
        const int64_t now = std::min(ms, step);
        Clock().Sleep(now);
        ms -= now;
    }
}

void TPlayThread::HandOver()
{
    {
        std::lock_guard lock(FMutex);
        FLatest = FDestination;
        // One hand-over in flight at a time: a slow user-interface thread
        // gets the newest picture, not a queue of them.
        if (FPosted)
            return;
        FPosted = true;
    }
    TKQImage *owner = FOwner;
    const uint64_t generation = FGeneration;
    QMetaObject::invokeMethod(
        owner, [owner, generation] { owner->TakeFrame(generation); }, Qt::QueuedConnection);
}

void TPlayThread::DrawCurrentFrame()
{
    FGif->DrawFrame(FCurrent, FDestination);
    HandOver();
}

void TPlayThread::DisposeCurrentFrame()
{
    FGif->DisposeFrame(FCurrent, FDestination);
}

void TPlayThread::Execute()
{
    FGif->PreloadData = true;
    const int width = FGif->GetWidth();
    const int height = FGif->GetHeight();
    if (FGif->FrameCount == 0 || qint64(width) * height > TGif89a::MaxScreenPixels) {
        FGif.reset();
        return;
    }
    FGif->BackgroundColor = BackgroundColor;
    FDestination = QImage(width, height, QImage::Format_RGB32);
    FDestination.fill(ColorToRgb(BackgroundColor));
    FCurrent = 0;
    FGif->SelectFrame(FCurrent);
    for (;;) {
        DrawCurrentFrame();
        TGifFrameInfo info;
        FGif->GetFrameInfo(info);
        if (!Delay(info.Delay > 0 ? info.Delay : DefaultDelay))
            break;  // the frame just shown stays on the destination
        DisposeCurrentFrame();
        FCurrent = (FCurrent + 1) % FGif->FrameCount;
        FGif->SelectFrame(FCurrent);
    }
    FLastFrameIndex = FCurrent;
    FGif.reset();
}
