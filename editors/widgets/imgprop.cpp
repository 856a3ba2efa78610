/*
 * Provides the resize and distort dialog: the size boxes, the unit combos and the angle boxes are
 * read back as pixel sizes and angles, and FinalSizeOf predicts the result's size. Apply then
 * builds the result by stretching or re-canvassing SourceBitmap, skewing it horizontally and then
 * vertically. Every edit ends in OnBitmapResized, which refreshes the labels, sets the size
 * warning and lays out the preview box. The preview picture itself is built by Apply only when the
 * box is painted. Prepare must run before the dialog is shown, because it loads SourceBitmap
 * through OnGetImage and sets WidthUnit and HeightUnit from the combos.
 */
#include "editors/widgets/imgprop.h"

#include "foundation/resstrings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

// The two colours the final-size label alternates between while the size warning is on; green is
// also its normal colour.
constexpr TColor WarningRed = 0x0000FF;
constexpr TColor LabelGreen = 0x008000;
// Sizes beyond this are only shown, never made.
constexpr qint64 SizeLimit = 1000000000;

// Turns a double into a bounded size: anything not below SizeLimit, including NaN, gives
// SizeLimit, and the rest is truncated toward zero and floored at -SizeLimit.
qint64 Clamp(double v)
{
    if (!(v < double(SizeLimit)))
        return SizeLimit;
    return std::max<qint64>(-SizeLimit, qint64(v));
}

// |tan(angle)| for an angle within -89..89, else 0.
double SkewFactor(int angle)
{
    if (angle < -89 || angle > 89)
        return 0;
    // For example, 45 gives 1 and 30 gives about 0.577, so a 45 degree skew adds one pixel of
    // width per pixel of height.
    return std::fabs(std::tan(angle * std::numbers::pi / 180.0));
}

// Under the default rounding mode, halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives
// 4.
int RoundEven(double v)
{
    return int(std::nearbyint(v));
}

// Sets the WindowText role, which is the colour a QLabel draws its text with.
void SetLabelColor(QLabel *label, TColor color)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, ToQColor(color));
    label->setPalette(pal);
}

// A box holding no integer, such as an empty one or "12a", reads as 0; surrounding spaces are
// ignored, and the value is bounded to plus or minus SizeLimit.
qint64 TextValue(const QLineEdit *edit)
{
    bool ok = false;
    const qint64 v = edit->text().trimmed().toLongLong(&ok);
    return ok ? std::clamp<qint64>(v, -SizeLimit, SizeLimit) : 0;
}

} // namespace

TImagePropDlg::TImagePropDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ImagePropDlg"));
    setWindowTitle(LoadResString(SResizeImage));
    resize(537, 289);

    auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };

    cbTarget = new QComboBox(this);
    named(cbTarget, "cbTarget");
    cbTarget->addItems({QStringLiteral("The whole image"), QStringLiteral("Selected Area")});
    lbOriginSize = new QLabel(QStringLiteral("32x32"), this);
    named(lbOriginSize, "lbOriginSize");
    lbFinalSize = new QLabel(QStringLiteral("32x32"), this);
    named(lbFinalSize, "lbFinalSize");
    SetLabelColor(lbOriginSize, LabelGreen);
    SetLabelColor(lbFinalSize, LabelGreen);
    cbZoom = new QComboBox(this);
    named(cbZoom, "cbZoom");
    cbZoom->addItems({QStringLiteral("Auto"), QStringLiteral("8:1"), QStringLiteral("4:1"), QStringLiteral("2:1"),
                      QStringLiteral("1:1"), QStringLiteral("1:2"), QStringLiteral("1:4"), QStringLiteral("1:8"),
                      QStringLiteral("1:16")});
    // Index 4 is 1:1; OnBitmapResized maps each index other than 0 (Auto) to a shift of index - 1
    // over a divisor of 8.
    cbZoom->setCurrentIndex(4);

    gbStretch = new QGroupBox(QStringLiteral("Stretch"), this);
    named(gbStretch, "gbStretch");
    auto unitBox = [this, &named](const char *name) {
        auto *box = new QComboBox(gbStretch);
        named(box, name);
        box->addItems({QStringLiteral("pixels"), QStringLiteral("percent")});
        return box;
    };
    edWidth = new QLineEdit(gbStretch);
    named(edWidth, "edWidth");
    cbWidthUnit = unitBox("cbWidthUnit");
    lbWidth = new QLabel(gbStretch);
    named(lbWidth, "lbWidth");
    edHeight = new QLineEdit(gbStretch);
    named(edHeight, "edHeight");
    cbHeightUnit = unitBox("cbHeightUnit");
    lbHeight = new QLabel(gbStretch);
    named(lbHeight, "lbHeight");
    cbProportional = new QCheckBox(QStringLiteral("Keep proportion"), gbStretch);
    named(cbProportional, "cbProportional");
    cbProportional->setChecked(true);
    cbStretch = new QCheckBox(QStringLiteral("Stretch"), gbStretch);
    named(cbStretch, "cbStretch");
    auto *stretchGrid = new QGridLayout(gbStretch);
    stretchGrid->addWidget(new QLabel(QStringLiteral("Width"), gbStretch), 0, 0);
    stretchGrid->addWidget(edWidth, 0, 1);
    stretchGrid->addWidget(cbWidthUnit, 0, 2);
    stretchGrid->addWidget(lbWidth, 0, 3);
    stretchGrid->addWidget(new QLabel(QStringLiteral("Height"), gbStretch), 1, 0);
    stretchGrid->addWidget(edHeight, 1, 1);
    stretchGrid->addWidget(cbHeightUnit, 1, 2);
    stretchGrid->addWidget(lbHeight, 1, 3);
    stretchGrid->addWidget(cbProportional, 2, 0, 1, 2);
    stretchGrid->addWidget(cbStretch, 2, 2, 1, 2);

    gbDistort = new QGroupBox(QStringLiteral("Distort"), this);
    named(gbDistort, "gbDistort");
    // Both angles start at 0, and the validator keeps typed values within -89..89, the range
    // SkewFactor skews.
    edHorzAngle = new QLineEdit(QStringLiteral("0"), gbDistort);
    named(edHorzAngle, "edHorzAngle");
    edVertAngle = new QLineEdit(QStringLiteral("0"), gbDistort);
    named(edVertAngle, "edVertAngle");
    for (QLineEdit *angle : {edHorzAngle, edVertAngle})
        angle->setValidator(new QIntValidator(-89, 89, angle));
    auto *distortGrid = new QGridLayout(gbDistort);
    distortGrid->addWidget(new QLabel(QStringLiteral("Horizontal"), gbDistort), 0, 0);
    distortGrid->addWidget(edHorzAngle, 0, 1);
    distortGrid->addWidget(new QLabel(QStringLiteral("degree"), gbDistort), 0, 2);
    distortGrid->addWidget(new QLabel(QStringLiteral("Vertical"), gbDistort), 1, 0);
    distortGrid->addWidget(edVertAngle, 1, 1);
    distortGrid->addWidget(new QLabel(QStringLiteral("degree"), gbDistort), 1, 2);

    // The scroll area takes the host widget, and the paint box is a child of the host, so the box
    // can be centred or scrolled inside it.
    ScrollBox1 = new QScrollArea(this);
    named(ScrollBox1, "ScrollBox1");
    FPreviewHost = new QWidget;
    ScrollBox1->setWidget(FPreviewHost);
    PaintBox1 = new QWidget(FPreviewHost);
    named(PaintBox1, "PaintBox1");
    // The paint box is painted and the viewport's resizes are caught through eventFilter, not
    // through subclasses.
    PaintBox1->installEventFilter(this);
    ScrollBox1->viewport()->installEventFilter(this);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *top = new QGridLayout;
    top->addWidget(new QLabel(QStringLiteral("Target"), this), 0, 0);
    top->addWidget(cbTarget, 0, 1);
    top->addWidget(lbOriginSize, 1, 0);
    top->addWidget(lbFinalSize, 1, 1);
    top->addWidget(new QLabel(QStringLiteral("Preview zoom"), this), 2, 0);
    top->addWidget(cbZoom, 2, 1);
    auto *left = new QVBoxLayout;
    left->addLayout(top);
    left->addWidget(gbStretch);
    left->addWidget(gbDistort);
    left->addStretch(1);
    left->addWidget(buttons);
    auto *main = new QHBoxLayout(this);
    main->addLayout(left);
    main->addWidget(ScrollBox1, 1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, &TImagePropDlg::OnTimer);
    // The timer runs from the start; OnTimer stops it once no warning is set.
    Timer1->start();

    connect(cbTarget, &QComboBox::activated, this, &TImagePropDlg::OnTargetClick);
    connect(cbWidthUnit, &QComboBox::activated, this, [this] { OnUnitChange(true); });
    connect(cbHeightUnit, &QComboBox::activated, this, [this] { OnUnitChange(false); });
    connect(edWidth, &QLineEdit::textEdited, this, &TImagePropDlg::OnWidthEdited);
    connect(edHeight, &QLineEdit::textEdited, this, &TImagePropDlg::OnHeightEdited);
    connect(cbProportional, &QCheckBox::clicked, this, &TImagePropDlg::OnProportionalClick);
    connect(cbStretch, &QCheckBox::clicked, this, &TImagePropDlg::OnBitmapResized);
    connect(edHorzAngle, &QLineEdit::textEdited, this, &TImagePropDlg::OnBitmapResized);
    connect(edVertAngle, &QLineEdit::textEdited, this, &TImagePropDlg::OnBitmapResized);
    connect(cbZoom, &QComboBox::activated, this, &TImagePropDlg::OnBitmapResized);
}

// ---- Values ---------------------------------------------------------------------

qint64 TImagePropDlg::PercentToPixels(qint64 size, qint64 percent)
{
    // Rounds half up for positive values: 50 percent of 33 is (1650 + 50) / 100 = 17.
    return (size * percent + 50) / 100;
}

qint64 TImagePropDlg::PixelsToPercent(qint64 size, qint64 pixels)
{
    // The reverse rounding: 17 pixels of 33 give (1700 + 16) / 33 = 52 percent; a size of 0 gives
    // 0.
    return size > 0 ? (pixels * 100 + size / 2) / size : 0;
}

int TImagePropDlg::Target() const
{
    return cbTarget->currentIndex();
}

void TImagePropDlg::SetColor(TColor color)
{
    FColor = color;
    // Refreshes, because the colour fills the areas the picture does not cover in the preview.
    OnBitmapResized();
}

int TImagePropDlg::SourceWidth() const
{
    // At least 1, so that a null bitmap still gives defined percents and proportions.
    return std::max(1, SourceBitmap.width());
}

int TImagePropDlg::SourceHeight() const
{
    return std::max(1, SourceBitmap.height());
}

qint64 TImagePropDlg::GetWidthValue() const
{
    const qint64 v = TextValue(edWidth);
    // In percent mode the box is taken relative to the source: "150" on a 200 pixel wide source
    // gives 300.
    return WidthUnit == 1 ? PercentToPixels(SourceWidth(), v) : v;
}

qint64 TImagePropDlg::GetHeightValue() const
{
    const qint64 v = TextValue(edHeight);
    return HeightUnit == 1 ? PercentToPixels(SourceHeight(), v) : v;
}

void TImagePropDlg::SetWidthValue(qint64 pixels)
{
    pixels = std::max<qint64>(1, pixels);
    // Below 1 pixel is raised to 1 before the conversion back, so 1 pixel of a 200 pixel source
    // shows (100 + 100) / 200 = 1 percent.
    edWidth->setText(QString::number(WidthUnit == 1 ? PixelsToPercent(SourceWidth(), pixels) : pixels));
}

void TImagePropDlg::SetHeightValue(qint64 pixels)
{
    pixels = std::max<qint64>(1, pixels);
    edHeight->setText(QString::number(HeightUnit == 1 ? PixelsToPercent(SourceHeight(), pixels) : pixels));
}

int TImagePropDlg::HorzAngle() const
{
    // Bounded to plus or minus 1000 so the value fits an int; anything past 89 either way later
    // counts as no skew.
    return int(std::clamp<qint64>(TextValue(edHorzAngle), -1000, 1000));
}

int TImagePropDlg::VertAngle() const
{
    return int(std::clamp<qint64>(TextValue(edVertAngle), -1000, 1000));
}

QSize TImagePropDlg::FinalSizeOf(qint64 w, qint64 h, int horzAngle, int vertAngle)
{
    const int a = std::abs(horzAngle) >= 90 ? 0 : std::abs(horzAngle);
    // The horizontal skew adds round(h times the tangent) to the width, using h as given and only
    // flooring the base width at 1.
    const qint64 fw = Clamp(double(std::max<qint64>(1, w)) + std::nearbyint(double(h) * SkewFactor(a)));
    const int b = std::abs(vertAngle) >= 90 ? 0 : std::abs(vertAngle);
    // The vertical skew works on the already widened width fw, as Apply skews vertically after
    // horizontally: 100x50 with 45 degrees on both gives 150 wide and 50 + 150 = 200 high.
    const qint64 fh = Clamp(double(std::max<qint64>(1, h)) + std::nearbyint(double(fw) * SkewFactor(b)));
    return QSize(int(fw), int(fh));
}

QSize TImagePropDlg::FinalSize() const
{
    return FinalSizeOf(GetWidthValue(), GetHeightValue(), HorzAngle(), VertAngle());
}

bool TImagePropDlg::TooLarge(QSize size)
{
    // Either side over MaxImageSize counts as too large.
    return size.width() > MaxImageSize || size.height() > MaxImageSize;
}

// ---- The result -----------------------------------------------------------------

void TImagePropDlg::SkewHorizontal(const QImage &source, QImage &dest, int angle, TColor color)
{
    // Converted to RGB32 so that each scan line can be copied as an array of QRgb.
    const QImage s = source.convertToFormat(QImage::Format_RGB32);
    const double k = SkewFactor(angle);
    if (k == 0) { // the picture as it is
        dest = s;
        return;
    }
    // The canvas widens by round(height times k) and is filled with the colour, which stays
    // wherever no source pixel lands.
    dest = QImage(s.width() + RoundEven(s.height() * k), s.height(), QImage::Format_RGB32);
    dest.fill(ColorToRgb(color));
    for (int y = 0; y < s.height(); ++y) {
        // A positive angle shifts the top row furthest right and each lower row less; a negative
        // one shifts lower rows more. With a 4x2 source at 45 degrees, dest is 6 wide, row 0 goes
        // in at 2 and row 1 at 1.
        const int offset = angle >= 0 ? RoundEven((dest.height() - y) * k) : RoundEven(y * k);
        // Copies no more than fits to the right of the offset, so a row never runs past the end of
        // its line.
        const int n = std::min(s.width(), dest.width() - offset);
        if (n > 0)
            std::copy_n(reinterpret_cast<const QRgb *>(s.constScanLine(y)), n,
                        reinterpret_cast<QRgb *>(dest.scanLine(y)) + offset);
    }
}

void TImagePropDlg::SkewVertical(const QImage &source, QImage &dest, int angle, TColor color)
{
    const QImage s = source.convertToFormat(QImage::Format_RGB32);
    const double k = SkewFactor(angle);
    if (k == 0) {
        dest = s;
        return;
    }
    // The same shear per column: the height grows by round(width times k), and each column's
    // offset is worked out once before the rows are copied.
    dest = QImage(s.width(), s.height() + RoundEven(s.width() * k), QImage::Format_RGB32);
    dest.fill(ColorToRgb(color));
    std::vector<int> offsets(size_t(s.width()));
    for (int x = 0; x < s.width(); ++x)
        offsets[size_t(x)] = angle >= 0 ? RoundEven((dest.width() - x) * k) : RoundEven(x * k);
    // Row by row of the source, each pixel down its column's offset.
    for (int y = 0; y < s.height(); ++y) {
        // Writes below the canvas's last row are skipped by the test on to.
        const auto *in = reinterpret_cast<const QRgb *>(s.constScanLine(y));
        for (int x = 0; x < s.width(); ++x)
            if (const int to = y + offsets[size_t(x)]; to < dest.height())
                reinterpret_cast<QRgb *>(dest.scanLine(to))[x] = in[x];
    }
}

QImage TImagePropDlg::Apply() const
{
    // Sizes below 1 are raised to 1, and the result is a null image when the box sizes or the
    // final size exceed MaxImageSize.
    const qint64 w = std::max<qint64>(1, GetWidthValue());
    const qint64 h = std::max<qint64>(1, GetHeightValue());
    if (TooLarge(FinalSize()) || w > MaxImageSize || h > MaxImageSize)
        return QImage();
    QImage r(int(w), int(h), QImage::Format_RGB32);
    // Stretching scales the whole source to w x h with nearest-pixel sampling; otherwise the
    // source keeps its pixels at the top left, cropped or padded with FColor.
    if (cbStretch->isChecked()) {
        r = SourceBitmap.convertToFormat(QImage::Format_RGB32)
                .scaled(int(w), int(h), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    } else {
        r.fill(ColorToRgb(FColor));
        QPainter p(&r);
        p.drawImage(0, 0, SourceBitmap);
    }
    QImage t;
    // Horizontal first, then vertical on the widened image, the same order FinalSizeOf uses, so
    // the result matches the predicted size.
    SkewHorizontal(r, t, HorzAngle(), FColor);
    SkewVertical(t, r, VertAngle(), FColor);
    return r;
}

// ---- Running the dialog ---------------------------------------------------------

void TImagePropDlg::Prepare(int mode)
{
    // Mode 1 preselects percent units with stretch and proportion on; every other mode uses pixels
    // with both off.
    const bool distort = mode == 1;
    setWindowTitle(LoadResString(distort ? SStretchAndDistort : SResizeImage));
    gbStretch->setTitle(LoadResString(distort ? SStretch : SNewSize));
    cbStretch->setVisible(!distort);
    gbDistort->setVisible(distort);
    cbWidthUnit->setCurrentIndex(distort ? 1 : 0);
    cbHeightUnit->setCurrentIndex(distort ? 1 : 0);
    cbStretch->setChecked(distort);
    cbProportional->setChecked(distort);
    // Copied by hand because setCurrentIndex does not emit activated, so OnUnitChange does not run
    // here.
    WidthUnit = cbWidthUnit->currentIndex();
    HeightUnit = cbHeightUnit->currentIndex();
    cbTarget->setEnabled(HasSelection);
    // The selected area is preselected whenever there is one; otherwise the target combo is locked
    // to the whole image.
    cbTarget->setCurrentIndex(HasSelection ? 1 : 0);
    edHorzAngle->setText(QStringLiteral("0"));
    edVertAngle->setText(QStringLiteral("0"));
    // Loads the bitmap for the chosen target and resets the size boxes to it.
    OnTargetClick();
}

bool TImagePropDlg::Execute(int mode)
{
    Prepare(mode);
    // Prepare runs first so that the bitmap, units and boxes are set before the modal loop starts.
    return exec() == QDialog::Accepted;
}

void TImagePropDlg::ShowMessage(const QString &text)
{
    // A set MessageHandler takes the caption and text in place of the critical message box.
    if (MessageHandler)
        MessageHandler(LoadResString(SError), text);
    else
        QMessageBox::critical(this, LoadResString(SError), text, QMessageBox::Ok);
}

void TImagePropDlg::done(int result)
{
    if (result == QDialog::Accepted) {
        // Returning without calling the base class keeps the dialog open on a bad OK; Cancel and
        // every other result close it unchecked.
        if (GetWidthValue() <= 0 || GetHeightValue() <= 0) {
            ShowMessage(LoadResString(STheImageSizeMustBe));
            return;
        }
        if (TooLarge(FinalSize())) {
            ShowMessage(QStringLiteral("The image must not be larger than %1 x %1 pixels.").arg(MaxImageSize));
            return;
        }
    }
    QDialog::done(result);
}

// ---- Handlers -------------------------------------------------------------------

void TImagePropDlg::OnTargetClick()
{
    // The owner fills SourceBitmap for the chosen target; without a handler the bitmap stays as it
    // was.
    if (OnGetImage)
        OnGetImage(Target(), SourceBitmap);
    // The boxes go back to the source's own size, which reads 100 in percent mode.
    SetWidthValue(SourceWidth());
    SetHeightValue(SourceHeight());
    OnBitmapResized();
}

void TImagePropDlg::OnUnitChange(bool width)
{
    if (width) {
        // The pixel value is read under the old unit before the unit changes, then written in the
        // new one: "300" pixels of a 200 pixel source becomes 150 percent.
        const qint64 pixels = GetWidthValue();
        WidthUnit = cbWidthUnit->currentIndex();
        SetWidthValue(pixels);
    } else {
        const qint64 pixels = GetHeightValue();
        HeightUnit = cbHeightUnit->currentIndex();
        SetHeightValue(pixels);
    }
    OnBitmapResized();
}

void TImagePropDlg::OnWidthEdited()
{
    if (cbProportional->isChecked())
        SetHeightValue(GetWidthValue() * SourceHeight() / SourceWidth());
    OnBitmapResized();
}

void TImagePropDlg::OnHeightEdited()
{
    if (cbProportional->isChecked())
        SetWidthValue(GetHeightValue() * SourceWidth() / SourceHeight());
    OnBitmapResized();
}

void TImagePropDlg::OnProportionalClick()
{
    // Runs on each click, checked or not, and shrinks one side so that the pair fits within the
    // typed box at the source's proportion. On a 200x100 source with 300x200 typed, matching is
    // 400, so the height becomes 150; both sides must be at least 1.
    const qint64 w = GetWidthValue(), h = GetHeightValue();
    if (w >= 1 && h >= 1) {
        const qint64 matching = SourceWidth() * h / SourceHeight();
        if (w < matching)
            SetHeightValue(SourceHeight() * w / SourceWidth());
        else
            SetWidthValue(matching);
    }
    OnBitmapResized();
}

void TImagePropDlg::OnBitmapResized()
{
    const qint64 w = GetWidthValue();
    const qint64 h = std::max<qint64>(1, GetHeightValue());
    // In percent mode the side labels show the pixel equivalent of the boxes.
    lbWidth->setText(WidthUnit == 1 ? QString::number(std::max<qint64>(1, w)) : QString());
    lbHeight->setText(HeightUnit == 1 ? QString::number(h) : QString());
    lbOriginSize->setText(QStringLiteral("%1x%2").arg(SourceWidth()).arg(SourceHeight()));

    const QSize final = FinalSize();
    lbFinalSize->setText(QStringLiteral("%1x%2").arg(final.width()).arg(final.height()));
    // Warns when the result reaches ten times the source on either side, and restarts the timer so
    // the label blinks.
    FWarning = qint64(final.width()) >= 10LL * SourceWidth() || qint64(final.height()) >= 10LL * SourceHeight();
    Timer1->start();

    // The preview box: a zoom of the final size, or Auto to fit the scroll
    // box. Its picture is made when it is painted.
    FPreview.reset();
    // Auto (index 0) uses the sentinel 8; index k otherwise gives a box of final times 2 to the
    // power k - 1, divided by 8, plus 2, so index 4 gives the final size plus 2.
    const QSize client = ScrollBox1->viewport()->size();
    const int zoom = cbZoom->currentIndex() == 0 ? 8 : cbZoom->currentIndex() - 1;
    qint64 bw, bh;
    if (zoom != 8) {
        // Each side is capped at one past MaxImageSize, which bounds the box even for huge sizes.
        const qint64 fw = std::min<qint64>(final.width(), MaxImageSize + 1);
        const qint64 fh = std::min<qint64>(final.height(), MaxImageSize + 1);
        bw = (fw << zoom) / 8 + 2;
        bh = (fh << zoom) / 8 + 2;
    } else {
        const qint64 fw = std::max(1, final.width()), fh = std::max(1, final.height());
        // Auto fits the viewport less 2 pixels while keeping the final aspect: for a 402x202
        // viewport and a 300x100 result, bh 200 gives bw 600, too wide, so bw becomes 400 and bh
        // 133.
        bh = std::max(1, client.height() - 2);
        bw = bh * fw / fh;
        if (bw > client.width() - 2) {
            bw = std::max(1, client.width() - 2);
            bh = bw * fh / fw;
        }
    }
    // Scrolls back to the top left before the box is placed.
    ScrollBox1->ensureVisible(0, 0);
    PaintBox1->setGeometry(2, 2, int(bw), int(bh));
    // The host is at least the viewport's size, so scroll bars appear only when the box plus its
    // margins is larger.
    FPreviewHost->resize(std::max<int>(client.width(), int(bw) + 4), std::max<int>(client.height(), int(bh) + 4));
    int left = 2, top = 2;
    // A box smaller than the viewport is centred on that axis, otherwise it keeps a 2 pixel
    // margin.
    if (bw < client.width())
        left = int((client.width() - bw) / 2);
    if (bh < client.height())
        top = int((client.height() - bh) / 2);
    PaintBox1->move(left, top);
    PaintBox1->update();
}

void TImagePropDlg::OnTimer()
{
    // Each 500 ms tick swaps red and green while the warning holds; once it clears, the label
    // turns green and the timer stops until OnBitmapResized starts it again.
    if (FWarning) {
        FBlink = !FBlink;
        SetLabelColor(lbFinalSize, FBlink ? WarningRed : LabelGreen);
    } else {
        FBlink = false;
        SetLabelColor(lbFinalSize, LabelGreen);
        Timer1->stop();
    }
}

void TImagePropDlg::PaintPreview()
{
    QPainter p(PaintBox1);
    // Cleared with the dialog's window brush, so a null result leaves only the background.
    p.fillRect(PaintBox1->rect(), palette().window());
    // Apply runs at most once per reset of FPreview, that is, once after each OnBitmapResized.
    if (!FPreview)
        FPreview = Apply();
    if (!FPreview->isNull())
        p.drawImage(QRect(0, 0, PaintBox1->width() - 2, PaintBox1->height() - 2), *FPreview);
}

bool TImagePropDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == PaintBox1 && event->type() == QEvent::Paint) {
        PaintPreview();
        // Returning true stops the paint box's own painting, which the picture here replaces.
        return true;
    }
    // On a viewport resize under Auto zoom, the layout is queued to the event loop rather than
    // redone inside the filter.
    if (watched == ScrollBox1->viewport() && event->type() == QEvent::Resize && cbZoom->currentIndex() == 0)
        QTimer::singleShot(0, this, &TImagePropDlg::OnBitmapResized);
    return QDialog::eventFilter(watched, event);
}
