#pragma once
// TKQImage shows a picture file (".bmp", ".gif", ".png", ".jpg") stretched,
// proportionally scaled and/or centred, painted through an off-screen buffer,
// and plays a GIF of more than one frame on a TPlayThread.
#include "foundation/picturefile.h"
#include "platform/tcolor.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>

class TGif89a;
class TPlayThread;

class TKQImage : public QWidget {
    Q_OBJECT
public:
    explicit TKQImage(QWidget *parent = nullptr);
    ~TKQImage() override;

    QString Picture() const { return FPicture; }
    // Loads the file as ReadPictureFile does; a file that cannot be read or
    // decoded raises and leaves the image empty. A GIF is read and scanned
    // this once: its frames, the player and the frame count all come from
    // that scan.
    void SetPicture(const QString &value);

    int32_t ImageIndex() const { return FImageIndex; }
    // Stops playing; takes an index below GetFrameCount() and shows that
    // frame alone on black; ignores any other.
    void SetImageIndex(int32_t value);
    // A GIF's frames; 1 for other files and when the picture failed to load.
    int32_t GetFrameCount() const;

    bool Proportional() const { return FProportional; }
    void SetProportional(bool value);
    bool Stretch() const { return FStretch; }
    void SetStretch(bool value);
    bool Center() const { return FCenter; }
    void SetCenter(bool value);

    bool Play() const { return FPlay; }
    // True starts (a GIF of more than one frame) or resumes the player;
    // false pauses it.
    void SetPlay(bool value);
    // Ends the player, if any: ImageIndex becomes the frame it showed last
    // and the image keeps the picture it composed. Clears Play.
    void StopPlay();

    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);
    // The image's size when it has one (true); else false.
    bool CanAutoSize(int &newWidth, int &newHeight) const;

    // The system colour clWindow.
    static constexpr TColor DefaultColor = TColor(0x80000005);
    // The background; ParentColor takes the parent's window colour instead.
    TColor Color() const { return FColor; }
    void SetColor(TColor value);  // clears ParentColor
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool value);

    // The picture shown (for a GIF the frame shown, or the player's last).
    const QImage &Image() const { return FImage; }
    bool IsGif() const { return FGif != nullptr; }
    // The running or paused player, or none.
    TPlayThread *PlayThread() const { return FPlayThread; }

    // Where the image goes in a control of the given size.
    static QRect ImageRect(QSize image, QSize control, bool stretch, bool proportional,
                           bool center);

    QSize sizeHint() const override;

signals:
    void clicked();
    void doubleClicked();
    // Painting raised; the control showed its background only.
    void paintFailed();

protected:
    // Draws the whole control into the buffer.
    virtual void Paint(QImage &buffer);
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    friend class TPlayThread;
    // A frame from the player with this generation is waiting to be taken.
    void TakeFrame(uint64_t generation);

    void ApplyBounds();
    QColor BackgroundColor() const;

    QString FPicture;
    std::unique_ptr<TGif89a> FGif; // the scanned GIF shown, or none
    int32_t FImageIndex = 0;
    bool FProportional = false;
    bool FStretch = false;
    bool FCenter = false;
    bool FPlay = false;
    bool FAutoSize = false;
    TColor FColor = DefaultColor;
    bool FParentColor = true;
    TPlayThread *FPlayThread = nullptr;
    uint64_t FPlayGeneration = 0;
    QImage FPaintBuffer;
    QImage FImage;  // Format_RGB32
};
