/*
 * Builds the picture open dialog, a non-native QFileDialog with an extra column holding a label, a
 * preview button and a TKQImage inside a TSilentPaintPanel. Changes of the current file and of the
 * list or tree selection both reach UpdatePreview. UpdatePreview skips a name it has just shown,
 * loads the picture, and either shows its size and enables the button or falls back to
 * ShowNoPicture. The button and a double-click open a modal preview window sized by
 * PreviewClientSize, and hiding the dialog stops the animation. OpenSignPicture runs the dialog,
 * reads the chosen file again and maps it to the sign's colours.
 */
#include "foundation/widgets/kqdlgs.h"

#include "foundation/common.h"
#include "foundation/gif89a.h"
#include "foundation/picturefile.h"
#include "foundation/resstrings.h"
#include "foundation/signcolor.h"
#include "foundation/widgets/kqimage.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

// ---------------------------------------------------------------------------
// TSilentPaintPanel

TSilentPaintPanel::TSilentPaintPanel(QWidget *parent) : QFrame(parent) {}

void TSilentPaintPanel::SetCaption(const QString &caption)
{
    FCaption = caption;
    update();
}

void TSilentPaintPanel::PaintFailed()
{
    SetCaption(LoadResString(SInvalidImage));
}

void TSilentPaintPanel::paintEvent(QPaintEvent *event)
{
    try {
        QFrame::paintEvent(event);
        if (!FCaption.isEmpty()) {
            QPainter painter(this);
            painter.drawText(contentsRect(), Qt::AlignCenter | Qt::TextWordWrap, FCaption);
        }
    } catch (const std::exception &) {
        // The caption is set without update(), so the invalid-image text appears at the next
        // repaint.
        FCaption = LoadResString(SInvalidImage);
    }
}

// ---------------------------------------------------------------------------

bool PictureFileExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

QPushButton *NamedButton(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

QStringList FilterToNameFilters(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    // Parts are taken in pairs, and a trailing description with no pattern part is dropped, so
    // "All|*.bmp|Extra" gives one filter.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const int bracket = description.indexOf(QLatin1Char('('));
        // "All (*.bmp;*.gif)" loses its bracketed list because the next part's patterns are
        // appended anyway, giving "All (*.bmp *.gif)". A bracket at position 0 is kept.
        if (bracket > 0 && description.trimmed().endsWith(QLatin1Char(')')))
            description.truncate(bracket);
        QStringList patterns;
        for (const QString &pattern : parts[i + 1].split(QLatin1Char(';')))
            if (!pattern.trimmed().isEmpty())
                patterns << pattern.trimmed();
        result << QStringLiteral("%1 (%2)").arg(description.trimmed(),
                                                 patterns.join(QLatin1Char(' ')));
    }
    return result;
}

namespace {

// The preview button's glyph: a magnifying glass, 16 x 16.
QPixmap PreviewGlyph()
{
    QPixmap glyph(16, 16);
    glyph.fill(Qt::transparent);
    QPainter painter(&glyph);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 128), 1.5));
    painter.setBrush(QColor(192, 224, 255));
    painter.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    painter.setPen(QPen(QColor(64, 64, 64), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(10, 10), QPointF(14, 14));
    return glyph;
}

}  // namespace

// ---------------------------------------------------------------------------
// TKQOpenDialog

TKQOpenDialog::TKQOpenDialog(QWidget *parent) : QFileDialog(parent)
{
    // The desktop's own dialog has no room for the preview panel.
    setOption(QFileDialog::DontUseNativeDialog, true);
    // ExistingFile lets the dialog accept only one file that exists.
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);

    PicturePanel = new QFrame(this);
    PicturePanel->setObjectName(QStringLiteral("PicturePanel"));
    PicturePanel->setMinimumWidth(169);
    auto *panelLayout = new QVBoxLayout(PicturePanel);
    panelLayout->setContentsMargins(6, 6, 6, 6);
    panelLayout->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    PictureLabel = new QLabel(PicturePanel);
    PictureLabel->setObjectName(QStringLiteral("PictureLabel"));
    PictureLabel->setFixedHeight(23);
    top->addWidget(PictureLabel, 1);
    PreviewButton = new QToolButton(PicturePanel);
    PreviewButton->setObjectName(QStringLiteral("PreviewButton"));
    PreviewButton->setFixedSize(23, 22);
    // The button stays disabled until a picture loads with a nonzero size.
    PreviewButton->setEnabled(false);
    PreviewButton->setIcon(QIcon(PreviewGlyph()));
    PreviewButton->setToolTip(LoadResString(SPreview));
    PreviewButton->setAutoRaise(true);
    connect(PreviewButton, &QToolButton::clicked, this, [this] { ShowPreview(); });
    top->addWidget(PreviewButton);
    panelLayout->addLayout(top);

    PaintPanel = new TSilentPaintPanel(PicturePanel);
    PaintPanel->setObjectName(QStringLiteral("PaintPanel"));
    PaintPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    PaintPanel->setMinimumSize(157, 145);
    auto *paintLayout = new QVBoxLayout(PaintPanel);
    paintLayout->setContentsMargins(2, 2, 2, 2);
    panelLayout->addWidget(PaintPanel, 1);

    PaintBox = new TKQImage(PaintPanel);
    PaintBox->setObjectName(QStringLiteral("PaintBox"));
    PaintBox->SetProportional(true);
    PaintBox->SetStretch(true);
    PaintBox->SetCenter(true);
    paintLayout->addWidget(PaintBox);
    connect(PaintBox, &TKQImage::doubleClicked, this, [this] { ShowPreview(); });
    // A paint failure hides the image so the panel behind it can show its invalid-image caption.
    connect(PaintBox, &TKQImage::paintFailed, this, [this] {
        PaintBox->hide();
        PaintPanel->PaintFailed();
    });

    // The panel takes a column to the right of the dialog's own controls.
    if (auto *grid = qobject_cast<QGridLayout *>(layout()))
        grid->addWidget(PicturePanel, 0, grid->columnCount(), grid->rowCount(), 1);
    else if (layout())
        layout()->addWidget(PicturePanel);

    connect(this, &QFileDialog::currentChanged, this, &TKQOpenDialog::UpdatePreview);
    // A file selected without moving the current item (the initial file, a
    // typed name the list follows) is previewed too.
    for (QAbstractItemView *view : findChildren<QAbstractItemView *>()) {
        // Only views named "listView" and "treeView" are watched; any other item view in the
        // dialog is left alone.
        if (view->objectName() != QLatin1String("listView") &&
            view->objectName() != QLatin1String("treeView"))
            continue;
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, view] {
            // The first selected row's file path is previewed; an emptied selection leaves the
            // preview as it is.
            const QModelIndexList rows = view->selectionModel()->selectedRows();
            if (!rows.isEmpty())
                UpdatePreview(rows.constFirst().data(QFileSystemModel::FilePathRole).toString());
        });
    }
    // The resource text SAll is followed by a bracketed pattern list, which FilterToNameFilters
    // drops and rebuilds from the pattern part.
    SetFilter(LoadResString(SAll) +
              QStringLiteral(" (*.bmp;*.gif;*.png;*.jpg)|*.bmp;*.gif;*.png;*.jpg"));
    ShowNoPicture();
}

TKQOpenDialog::~TKQOpenDialog() = default;

void TKQOpenDialog::SetFilter(const QString &filter)
{
    FFilter = filter;
    setNameFilters(FilterToNameFilters(filter));
}

bool TKQOpenDialog::Execute()
{
    // A dialog accepted with nothing selected still counts as cancelled.
    return exec() == QDialog::Accepted && !FileName().isEmpty();
}

QString TKQOpenDialog::FileName() const
{
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.constFirst();
}

void TKQOpenDialog::showEvent(QShowEvent *event)
{
    // Clearing FLastName lets the same file be previewed again when the dialog reopens.
    FLastName.clear();
    ShowNoPicture();
    QFileDialog::showEvent(event);
}

void TKQOpenDialog::hideEvent(QHideEvent *event)
{
    QFileDialog::hideEvent(event);
    // No animation plays on for a dialog nobody sees.
    PaintBox->StopPlay();
    QToolTip::hideText();
}

void TKQOpenDialog::ShowNoPicture()
{
    PictureLabel->setText(LoadResString(SPicture));
    PreviewButton->setEnabled(false);
    PaintBox->hide();
    PaintPanel->SetCaption(LoadResString(SNone));
}

void TKQOpenDialog::UpdatePreview(const QString &fileName)
{
    // The current-item and selection signals may both report the same file; the repeat is skipped
    // so the picture is not loaded again.
    if (fileName == FLastName)
        return;
    FLastName = fileName;
    if (PictureFileExists(fileName)) {
        try {
            PaintBox->SetPicture(fileName);
            const QImage &image = PaintBox->Image();
            // A decoded picture with zero width or height falls through to ShowNoPicture, like a
            // missing file.
            if (image.width() > 0 && image.height() > 0) {
                PaintBox->SetPlay(EnableAnimation);
                // The format string comes from resources and receives the width and height as two
                // ints.
                PictureLabel->setText(QString::asprintf(
                    LoadResString(SPictureSizeFmt).toUtf8().constData(), image.width(),
                    image.height()));
                PreviewButton->setEnabled(true);
                PaintPanel->SetCaption(QString());
                PaintBox->show();
                return;
            }
        } catch (const ETooManyFrames &e) {
            // Refused as every reader of the file refuses it.
            ShowNoPicture();
            // The caption is set after ShowNoPicture, so the frame-count message replaces the
            // "none" text.
            PaintPanel->SetCaption(e.Message());
            return;
        } catch (const std::exception &) {
            // A file that cannot be shown is shown as no picture.
        }
    }
    ShowNoPicture();
}

QSize TKQOpenDialog::PreviewClientSize(QSize frame, QSize image, QSize monitor)
{
    // Frame 2 x 2 and image 800 x 600 on a 1024 x 768 monitor give min(812, 768) by min(612, 576),
    // which is 768 x 576.
    return QSize(qMin(frame.width() + image.width() + 10, monitor.width() * 3 / 4),
                 qMin(frame.height() + image.height() + 10, monitor.height() * 3 / 4));
}

std::unique_ptr<QDialog> TKQOpenDialog::CreatePreviewForm()
{
    // The form is a tool window over the dialog, owned by the returned pointer, so it is deleted
    // when ShowPreview returns.
    auto form = std::make_unique<QDialog>(this, Qt::Tool);
    form->setObjectName(QStringLiteral("PreviewForm"));
    form->setWindowTitle(LoadResString(SPreview));
    form->setSizeGripEnabled(true);
    auto *formLayout = new QVBoxLayout(form.get());
    formLayout->setContentsMargins(0, 0, 0, 0);

    auto *panel = new QFrame(form.get());
    panel->setObjectName(QStringLiteral("Panel"));
    panel->setFrameStyle(QFrame::Box | QFrame::Plain);
    panel->setLineWidth(1);
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Base));
    panel->setPalette(palette);
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(5, 5, 5, 5);
    formLayout->addWidget(panel);

    auto *image = new TKQImage(panel);
    image->setObjectName(QStringLiteral("Image"));
    image->SetStretch(true);
    image->SetProportional(true);
    image->SetCenter(true);
    panelLayout->addWidget(image);
    // The preview loads the file again by name, so this raises if the file cannot be read now.
    image->SetPicture(PaintBox->Picture());
    image->SetPlay(EnableAnimation);

    const QSize size = PaintBox->Image().size();
    // Without a loaded image the form keeps its default size and position.
    if (size.width() > 0) {
        const int frame = 2 * panel->frameWidth();
        QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        // With no screen at all, a 1024 x 768 monitor is assumed for the size, and the form is not
        // moved.
        const QSize monitor = screen ? screen->geometry().size() : QSize(1024, 768);
        const QSize client = PreviewClientSize(QSize(frame, frame), size, monitor);
        form->resize(client);
        if (screen)
            form->move(screen->geometry().center() - QPoint(client.width() / 2, client.height() / 2));
    }
    return form;
}

void TKQOpenDialog::ShowPreview()
{
    std::unique_ptr<QDialog> form;
    try {
        // Building can raise while the picture loads again; the error is reported and nothing is
        // shown.
        form = CreatePreviewForm();
    } catch (const std::exception &e) {
        QMessageBox::critical(this, LoadResString(SPreview), QString::fromUtf8(e.what()));
        return;
    }
    form->exec();  // Escape closes it
}

QImage OpenSignPicture(QWidget *parent, int32_t colorType)
{
    TKQOpenDialog dialog(parent);
    if (!dialog.Execute())
        return QImage();
    QImage picture;
    try {
        // The file is read again with ReadPictureFile, apart from the preview, and a read that
        // raises is reported under the application title.
        picture = ReadPictureFile(dialog.FileName());
    } catch (const std::exception &e) {
        QMessageBox::warning(parent, GetAppTitle(), ExceptionMessage(e));
        return QImage();
    }
    // A zero-sized picture returns null without a message, just as a cancel does.
    if (picture.width() == 0 || picture.height() == 0)
        return QImage();
    // The colours are mapped in place for the given colorType.
    MapToSignColors(picture, colorType);
    return picture;
}
