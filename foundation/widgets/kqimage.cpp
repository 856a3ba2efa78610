/*
 * Holds the picture control. SetPicture loads a file into FImage, keeping a TGif89a for a GIF's
 * frames, and ApplyBounds resizes and repaints. paintEvent draws through Paint into a reused
 * off-screen buffer, placed by ImageRect. Playing hands the GIF to a TPlayThread tagged with a
 * generation number, and TakeFrame accepts frames only from the current player. StopPlay detaches
 * the player before stopping it, so late frames are dropped, then keeps its last frame.
 */
#include "foundation/widgets/kqimage.h"

#include "foundation/gif89a.h"
#include "foundation/widgets/playthd.h"

#include <QMouseEvent>
#include <QPainter>

TKQImage::TKQImage(QWidget *parent) : QWidget(parent)
{
    // Paint() covers the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TKQImage::~TKQImage()
{
    StopPlay();
}

void TKQImage::SetPicture(const QString &value)
{
    // Everything from the previous picture is cleared first, so a load that raises leaves an empty
    // image and a frame count of one.
    StopPlay();
    FImage = QImage();
    FGif.reset();
    FImageIndex = 0;
    FPicture = value;
    try {
        if (IsGifFileName(value)) {
            auto gif = std::make_unique<TGif89a>();
            gif->LoadFrameListFile(value);
            FImage = GifFramePicture(*gif, 0);
            // FGif is set only after the first frame decodes, so a GIF that fails partway leaves
            // no GIF behind.
            FGif = std::move(gif);
        } else {
            FImage = ReadPictureFile(value);
        }
    } catch (...) {
        // No half-decoded picture stays on show.
        ApplyBounds();
        throw;
    }
    ApplyBounds();
}

void TKQImage::ApplyBounds()
{
    int width = 0, height = 0;
    if (FAutoSize && CanAutoSize(width, height))
        resize(width, height);
    updateGeometry();
    if (parentWidget())
        update();
}

void TKQImage::SetImageIndex(int32_t value)
{
    StopPlay();
    if (value < 0 || value >= GetFrameCount())
        return;
    FImageIndex = value;
    if (FGif) {
        FImage = GifFramePicture(*FGif, value);
        update();
    }
}

int32_t TKQImage::GetFrameCount() const
{
    return FGif ? FGif->FrameCount : 1;
}

void TKQImage::SetProportional(bool value)
{
    FProportional = value;
    update();
}

void TKQImage::SetStretch(bool value)
{
    FStretch = value;
    update();
}

void TKQImage::SetCenter(bool value)
{
    FCenter = value;
    update();
}

void TKQImage::SetPlay(bool value)
{
    FPlay = value;
    if (!value) {
        if (FPlayThread)
            FPlayThread->SetPaused(true);
        return;
    }
    if (FPlayThread) {
        FPlayThread->SetPaused(false);
    } else if (FGif && GetFrameCount() > 1) {
        // Each new player gets a fresh generation number; frames posted by an earlier player carry
        // an older number and TakeFrame ignores them.
        FPlayThread = new TPlayThread(*FGif, this, ++FPlayGeneration);
        FPlayThread->BackgroundColor = clBlack;
        FPlayThread->Resume();
    }
}

void TKQImage::StopPlay()
{
    if (FPlayThread) {
        TPlayThread *player = FPlayThread;
        FPlayThread = nullptr;  // frames still on their way are dropped
        player->Stop();
        // The index and image come from the stopped player, so the control keeps showing the frame
        // played last.
        FImageIndex = player->LastFrameIndex();
        if (!player->Destination().isNull())
            FImage = player->Destination();
        delete player;
        update();
    }
    FPlay = false;
}

void TKQImage::TakeFrame(uint64_t generation)
{
    // A frame that arrives after StopPlay (no player) or from a replaced player is ignored.
    if (!FPlayThread || FPlayThread->Generation() != generation)
        return;
    QImage picture;
    if (FPlayThread->TakeLatest(picture)) {
        FImage = std::move(picture);
        update();
    }
}

void TKQImage::SetAutoSize(bool value)
{
    FAutoSize = value;
    ApplyBounds();
}

bool TKQImage::CanAutoSize(int &newWidth, int &newHeight) const
{
    if (FImage.width() == 0 || FImage.height() == 0)
        return false;
    newWidth = FImage.width();
    newHeight = FImage.height();
    return true;
}

void TKQImage::SetColor(TColor value)
{
    FColor = value;
    FParentColor = false;
    update();
}

void TKQImage::SetParentColor(bool value)
{
    FParentColor = value;
    update();
}

QColor TKQImage::BackgroundColor() const
{
    if (FParentColor && parentWidget())
        return parentWidget()->palette().color(parentWidget()->backgroundRole());
    return ToQColor(FColor);
}

QSize TKQImage::sizeHint() const
{
    if (!FImage.isNull())
        return FImage.size();
    return QWidget::sizeHint();
}

namespace {
// Halves toward the next lower integer, also for negative values.
int FloorHalf(int value)
{
    // 5 gives 2, and -5 gives -3 rather than the -2 of integer division, so an image wider than
    // the control is offset one pixel further left.
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}
}  // namespace

QRect TKQImage::ImageRect(QSize image, QSize control, bool stretch, bool proportional, bool center)
{
    int w = image.width();
    int h = image.height();
    if (stretch) {
        h = control.height();
        if (proportional) {
            // Height fills the control and width follows the aspect ratio. A 200 x 100 image in a
            // 300 x 200 control first gets 400 wide, which is too wide, so width becomes 300 and
            // height 150. The 64-bit products keep large sizes from overflowing.
            w = int(qint64(image.width()) * control.height() / image.height());
            if (w > control.width()) {
                w = control.width();
                h = int(qint64(image.height()) * control.width() / image.width());
            }
        } else {
            w = control.width();
        }
    }
    int x = 0, y = 0;
    if (center) {
        x = FloorHalf(control.width() - w);
        y = FloorHalf(control.height() - h);
    }
    return QRect(x, y, w, h);
}

void TKQImage::Paint(QImage &buffer)
{
    buffer.fill(BackgroundColor());
    // An image without height or a control of zero height leaves only the background.
    if (FImage.height() == 0 || buffer.height() == 0)
        return;
    const QRect target = ImageRect(FImage.size(), buffer.size(), FStretch, FProportional, FCenter);
    if (target.isEmpty())
        return;
    QPainter painter(&buffer);
    if (target.size() == FImage.size())
        painter.drawImage(target.topLeft(), FImage);
    else
        painter.drawImage(target, FImage);  // nearest pixel, as sign pictures want
}

void TKQImage::paintEvent(QPaintEvent *)
{
    if (FPaintBuffer.size() != size())
        FPaintBuffer = QImage(size(), QImage::Format_RGB32);
    QPainter painter(this);
    try {
        Paint(FPaintBuffer);
    } catch (const std::exception &) {
        // A failed paint shows plain background and emits paintFailed, which the open dialog
        // answers by hiding the control.
        painter.fillRect(rect(), BackgroundColor());
        emit paintFailed();
        return;
    }
    painter.drawImage(0, 0, FPaintBuffer);
}

void TKQImage::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

void TKQImage::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
    QWidget::mouseDoubleClickEvent(event);
}
