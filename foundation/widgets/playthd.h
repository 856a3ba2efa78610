#pragma once
// TPlayThread plays an animated GIF for a TKQImage: it decodes and composes
// the frames of the GIF its owner scanned on its own thread (with its own
// copy of the reader, the file's bytes shared), waits each frame's delay on
// the program's clock and hands the latest picture to the owner on the
// user-interface thread. It never waits for that thread, so the owner can stop it with a
// plain join; a pause or a delay ends at once when it is told to stop.
#include "platform/jobthread.h"
#include "platform/tcolor.h"

#include <QImage>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class TGif89a;
class TKQImage;

class TPlayThread : public TJobThread {
    Q_OBJECT
public:
    // Created suspended; Resume() starts it. generation tells the owner which
    // player a handed-over frame comes from.
    TPlayThread(const TGif89a &gif, TKQImage *owner, uint64_t generation);
    ~TPlayThread() override;

    // The colour the screen is filled with before frame 0 (set before Resume).
    TColor BackgroundColor = clBlack;

    uint64_t Generation() const { return FGeneration; }

    // Pausing takes effect at the player's next delay step.
    void SetPaused(bool paused);
    bool Paused() const;
    // Tells the player to end, wakes it from a pause or delay and waits for
    // its end. Never waits on the user-interface thread's event loop.
    void Stop();

    // After the end: the frame shown last, and the picture composed so far
    // (empty when the GIF had no frame to show).
    int32_t LastFrameIndex() const { return FLastFrameIndex; }
    const QImage &Destination() const { return FDestination; }

    // The latest composed picture not yet taken by the owner; false when
    // there is none.
    bool TakeLatest(QImage &picture);

    // Delay of a frame whose delay is 0.
    static constexpr int32_t DefaultDelay = 1000;

protected:
    void Execute() override;
    // Draws the current frame onto the destination and hands it over.
    virtual void DrawCurrentFrame();
    // Applies the current frame's disposal to the destination.
    virtual void DisposeCurrentFrame();
    int32_t CurrentFrame() const { return FCurrent; }

private:
    // Waits ms on the program's clock, held while paused; false when told
    // to end first.
    bool Delay(int64_t ms);
    void HandOver();

    TKQImage *FOwner;
    uint64_t FGeneration;
    std::unique_ptr<TGif89a> FGif;
    QImage FDestination;
    int32_t FCurrent = 0;
    int32_t FLastFrameIndex = 0;

    mutable std::mutex FMutex;
    std::condition_variable FWake;
    bool FPaused = false;
    QImage FLatest;
    bool FPosted = false;
};
