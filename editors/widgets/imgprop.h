#pragma once
// TImagePropDlg: the image window's "Resize" and "Stretch && Distort" dialog.
// It asks for a new size in pixels or percent, whether to stretch the picture
// or only change its canvas, and for a horizontal and a vertical skew angle;
// it previews the result and, on OK, Apply makes it. Sizes are worked out in
// 64 bits and the result is kept within MaxImageSize on each side.
#include "platform/tcolor.h"

#include <QDialog>
#include <QImage>
#include <QSize>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QTimer;

class TImagePropDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int MaxImageSize = 4096;

    explicit TImagePropDlg(QWidget *parent = nullptr);

    // 0 Resize, 1 Stretch and Distort; true when closed with OK.
    bool Execute(int mode);
    // Everything Execute does before the dialog is shown.
    void Prepare(int mode);

    // 0 the whole image, 1 the selected area.
    int Target() const;
    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    // The owner fills the bitmap with the whole image (0) or the selection (1).
    std::function<void(int which, QImage &bitmap)> OnGetImage;
    bool HasSelection = false;
    // Shows a message box (caption, text); tests replace it.
    std::function<void(const QString &caption, const QString &text)> MessageHandler;

    QImage SourceBitmap;
    int WidthUnit = 0; // 0 pixels, 1 percent
    int HeightUnit = 0;

    int SourceWidth() const;
    int SourceHeight() const;
    // The size boxes in pixels (0 when they hold no integer).
    qint64 GetWidthValue() const;
    qint64 GetHeightValue() const;
    void SetWidthValue(qint64 pixels);
    void SetHeightValue(qint64 pixels);
    int HorzAngle() const;
    int VertAngle() const;
    // The size the result will have, as the final-size label shows it.
    QSize FinalSize() const;
    bool Warning() const { return FWarning; }

    // The resized, stretched and skewed picture; a null image when the size
    // is below 1 or above MaxImageSize.
    QImage Apply() const;

    static qint64 PercentToPixels(qint64 size, qint64 percent);
    static qint64 PixelsToPercent(qint64 size, qint64 pixels);
    // Width max(1, w) + round(h tan |horz|), then height h + round(width tan |vert|);
    // an angle of 90 or more counts as 0. Halves round to even.
    static QSize FinalSizeOf(qint64 w, qint64 h, int horzAngle, int vertAngle);
    static void SkewHorizontal(const QImage &source, QImage &dest, int angle, TColor color);
    static void SkewVertical(const QImage &source, QImage &dest, int angle, TColor color);

    // The controls, by their names.
    QComboBox *cbTarget = nullptr;
    QLabel *lbOriginSize = nullptr;
    QLabel *lbFinalSize = nullptr;
    QComboBox *cbZoom = nullptr;
    QGroupBox *gbStretch = nullptr;
    QLineEdit *edWidth = nullptr;
    QComboBox *cbWidthUnit = nullptr;
    QLabel *lbWidth = nullptr;
    QLineEdit *edHeight = nullptr;
    QComboBox *cbHeightUnit = nullptr;
    QLabel *lbHeight = nullptr;
    QCheckBox *cbProportional = nullptr;
    QCheckBox *cbStretch = nullptr;
    QGroupBox *gbDistort = nullptr;
    QLineEdit *edHorzAngle = nullptr;
    QLineEdit *edVertAngle = nullptr;
    QScrollArea *ScrollBox1 = nullptr;
    QWidget *PaintBox1 = nullptr;
    QTimer *Timer1 = nullptr;

public slots:
    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void OnTargetClick();
    void OnUnitChange(bool width);
    void OnWidthEdited();
    void OnHeightEdited();
    void OnProportionalClick();
    void OnBitmapResized();
    void OnTimer();
    void PaintPreview();
    void ShowMessage(const QString &text);
    static bool TooLarge(QSize size);

    TColor FColor = clBlack;
    bool FWarning = false;
    bool FBlink = false;
    std::optional<QImage> FPreview; // none: made at the next paint
    QWidget *FPreviewHost = nullptr;
};
