/*
 * Reads the sign's picture through the supplied function into Picture, which TSnapshotBox paints
 * by pointer, stretched to its own size. PlaceImage sets that box to the picture's size times Zoom
 * inside a scroll area, so zooming only changes the box's size. Zoom moves by doubling and halving
 * between 1 and 8; it is read from settings in the constructor and written back in the destructor.
 * Export takes the format from the position of the chosen file filter. BMP and JPEG go through
 * Qt's image writer into a QSaveFile, GIF and PNG through the program's own writers, and every
 * failure comes back as message text.
 */
#include "maintenance/widgets/signpicturedlg.h"

#include "foundation/gif89a.h"
#include "foundation/png.h"
#include "foundation/resstrings.h"
#include "platform/exceptions.h"
#include "platform/settings.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QString SnapKey = QStringLiteral("\\Snap");
const QString ZoomValue = QStringLiteral("ZoomValue");
// ZoomIn is disabled when this is reached; SetZoom clamps to it.
constexpr int MaxZoom = 8;

// Only 1, 2, 4 and 8 pass, so a stored 3 or 16 becomes 1 and doubling and halving stay on those
// four steps.
int validZoom(int zoom)
{
    return zoom == 1 || zoom == 2 || zoom == 4 || zoom == 8 ? zoom : 1;
}

// QSaveFile writes to a temporary file and replaces fileName only on commit, so a failed write
// leaves an existing file as it was. Each step that fails returns its own error text.
QString writeWithQt(const QString &fileName, const QImage &picture, const char *format)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    QImageWriter writer(&file, format);
    if (!writer.write(picture))
        return writer.errorString();
    // Without commit the written data would be discarded.
    if (!file.commit())
        return file.errorString();
    return QString();
}

}  // namespace

TSnapshotBox::TSnapshotBox(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pbImage"));
}

void TSnapshotBox::paintEvent(QPaintEvent *)
{
    // With no picture or an empty one nothing is drawn, and the box shows only its background.
    if (!Picture || Picture->width() < 1 || Picture->height() < 1)
        return;
    QPainter painter(this);
    // Whole pixels: no smoothing, no blending.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Drawing into rect() stretches the picture to the box, which PlaceImage sizes to picture ×
    // Zoom, so each source pixel becomes a Zoom × Zoom block.
    painter.drawImage(rect(), *Picture);
}

TSignPictureDlg::TSignPictureDlg(std::function<QImage()> readSnapshot, QWidget *parent)
    : QDialog(parent), FReadSnapshot(std::move(readSnapshot))
{
    setObjectName(QStringLiteral("SignPictureDlg"));
    setWindowTitle(QStringLiteral("Sign Snapshot"));
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setAlignment(Qt::AlignCenter);  // the picture stays centred
    // Not resizable, so the box keeps the size PlaceImage gives it and the area scrolls when it is
    // larger than the view, instead of being stretched to the view.
    ScrollBox1->setWidgetResizable(false);
    pbImage = new TSnapshotBox;
    // The box reads this member through the pointer, so each new snapshot assigned to Picture
    // shows on the next paint without being handed over.
    pbImage->Picture = &Picture;
    // Empty until a picture is placed.
    pbImage->resize(0, 0);
    ScrollBox1->setWidget(pbImage);

    auto button = [this](const QString &text, const char *name) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    BnRefresh = button(QStringLiteral("Refresh"), "BnRefresh");
    BnExport = button(QStringLiteral("Export"), "BnExport");
    BnClose = button(LoadResString(SClose), "BnClose");
    BnZoomIn = button(QStringLiteral("Zoom In"), "BnZoomIn");
    BnZoomOut = button(QStringLiteral("Zoom Out"), "BnZoomOut");
    connect(BnRefresh, &QPushButton::clicked, this, [this] { BnRefreshClick(); });
    connect(BnExport, &QPushButton::clicked, this, [this] { BnExportClick(); });
    connect(BnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(BnZoomIn, &QPushButton::clicked, this, [this] { ZoomIn(); });
    connect(BnZoomOut, &QPushButton::clicked, this, [this] { ZoomOut(); });

    auto label = [this](const char *name) {
        auto *l = new QLabel(QStringLiteral("0"), this);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    lbWidth = label("lbWidth");
    lbHeight = label("lbHeight");
    lbZoom = label("lbZoom");

    auto *right = new QVBoxLayout;
    for (QPushButton *b : {BnRefresh, BnExport, BnClose, BnZoomIn, BnZoomOut})
        right->addWidget(b);
    right->addStretch(1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Width:"), this));
    bottom->addWidget(lbWidth);
    bottom->addWidget(new QLabel(QStringLiteral("Height:"), this));
    bottom->addWidget(lbHeight);
    bottom->addStretch(1);
    bottom->addWidget(lbZoom);
    auto *top = new QHBoxLayout;
    top->addWidget(ScrollBox1, 1);
    top->addLayout(right);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(bottom);
    resize(560, 360);

    // Sets the stored zoom before any picture exists; SetZoom also sets the zoom buttons' states
    // and the label.
    SetZoom(validZoom(RegistryKey(SnapKey).ReadInteger(ZoomValue, 1)));
}

// Saved only when the dialog is destroyed, so one dialog used for several Execute calls writes the
// zoom once.
TSignPictureDlg::~TSignPictureDlg()
{
    RegistryKey key(SnapKey);
    key.WriteInteger(ZoomValue, Zoom);
}

void TSignPictureDlg::Execute()
{
    // The picture is read before the window opens, so it opens with a current snapshot.
    BnRefreshClick();
    exec();
}

void TSignPictureDlg::BnRefreshClick()
{
    lbWidth->setText(QStringLiteral("0"));
    lbHeight->setText(QStringLiteral("0"));
    // The old picture is cleared and placed first, so it is gone before the read starts and
    // nothing old remains after a failed read.
    Picture = QImage();
    PlaceImage();
    Picture = FReadSnapshot ? FReadSnapshot() : QImage();
    PlaceImage();
    // After a failed read the labels stay at 0.
    if (!Picture.isNull()) {
        lbWidth->setText(QString::number(Picture.width()));
        lbHeight->setText(QString::number(Picture.height()));
    }
}

void TSignPictureDlg::SetZoom(int zoom)
{
    // Clamping covers both ends: ZoomOut at 1 gives 0 and becomes 1; 8 × 2 = 16 becomes 8.
    Zoom = std::clamp(zoom, 1, MaxZoom);
    BnZoomIn->setEnabled(Zoom < MaxZoom);
    BnZoomOut->setEnabled(Zoom > 1);
    // Zoom 4 shows "1:4".
    lbZoom->setText(QStringLiteral("1:%1").arg(Zoom));
    PlaceImage();
}

void TSignPictureDlg::PlaceImage()
{
    // A 100 × 50 picture at zoom 4 makes a 400 × 200 box.
    pbImage->resize(Picture.size() * Zoom);
    pbImage->update();
}

void TSignPictureDlg::BnExportClick()
{
    const QStringList filters = {
        LoadResString(SBitmapFiles) + QStringLiteral(" (*.bmp)"), LoadResString(SGifImages) + QStringLiteral(" (*.gif)"),
        LoadResString(SPngImages) + QStringLiteral(" (*.png)"), LoadResString(SJPEGImages) + QStringLiteral(" (*.jpg)")};
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("SaveDialog1"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.first());
    // The default name ends in .bmp, which matches the first filter selected above.
    dialog.selectFile(ExportName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The filter list follows the enum's order (bmp, gif, png, jpg), so the filter's index is the
    // kind; an unmatched filter (index −1) becomes 0, BMP.
    const auto kind = TExportKind(std::max<qsizetype>(0, filters.indexOf(dialog.selectedNameFilter())));
    const QString error = ExportTo(dialog.selectedFiles().first(), kind);
    if (!error.isEmpty())
        QMessageBox::warning(this, windowTitle(), error);
}

// An extension is added only when the name has none; "a.txt" chosen with PNG stays a.txt and holds
// PNG data.
QString TSignPictureDlg::ExportTo(QString fileName, TExportKind kind) const
{
    // Indexed by kind, in the enum's order.
    static const char *const extensions[] = {".bmp", ".gif", ".png", ".jpg"};
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QLatin1String(extensions[kind]);
    // The name is completed first; an empty picture gives an error and writes nothing.
    if (Picture.isNull())
        return QStringLiteral("There is no picture to export.");
    switch (kind) {
    case ekBmp: return writeWithQt(fileName, Picture, "BMP");
    case ekGif:
        try {
            return WriteGifFile(fileName, Picture) ? QString() : QStringLiteral("Cannot write %1.").arg(fileName);
        } catch (const std::exception &e) { // a picture too large for the format
            return ExceptionMessage(e);
        }
    // The PNG writer reports failure only through its return value.
    case ekPng: return WritePngFile(fileName, Picture) ? QString() : QStringLiteral("Cannot write %1.").arg(fileName);
    case ekJpeg: return writeWithQt(fileName, Picture, "JPEG");
    }
    return QString();
}
