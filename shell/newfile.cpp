/*
 * Shows a modal dialog that lists four kinds of new file as icons, with one item always selected.
 * Execute selects the first item, runs the dialog and reports whether it was accepted. ItemIndex
 * then gives the chosen row, or -1 when nothing is selected. The selection handler keeps
 * FLastIndex current and uses it to reselect an item when a click clears the selection. FilledIcon
 * enlarges each style icon so that it fills its square.
 */
#include "shell/newfile.h"

#include "foundation/resstrings.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {
// The style's picture drawn to fill the square of size: styles keep some
// pictures in a smaller size only, or with a wide empty border.
QIcon FilledIcon(const QIcon &icon, int size)
{
    // Converted to ARGB32 so that qAlpha reads a real alpha value from every pixel.
    const QImage picture = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    QRect ink;
    // Grows ink into the bounding box of every pixel that is not fully transparent.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(picture.pixel(x, y)) > 0)
                ink |= QRect(x, y, 1, 1);
    // A fully transparent picture is returned unchanged.
    if (ink.isEmpty())
        return icon;
    QPixmap filled(size, size);
    filled.fill(Qt::transparent);
    QPainter painter(&filled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The ink box is scaled to fit while keeping its shape, then centred. A 16 by 8 ink box at
    // size 32 becomes 32 by 16, drawn from row 8.
    const QSize fitted = ink.size().scaled(size, size, Qt::KeepAspectRatio);
    painter.drawImage(QRect(QPoint((size - fitted.width()) / 2, (size - fitted.height()) / 2), fitted), picture, ink);
    return QIcon(filled);
}
} // namespace

TNewFileDlg::TNewFileDlg(QWidget *parent) : QDialog(parent), ListView1(new QListWidget(this))
{
    setObjectName(QStringLiteral("NewFileDlg"));
    setWindowTitle(QStringLiteral("New"));
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setViewMode(QListView::IconMode);
    ListView1->setIconSize(QSize(32, 32));
    ListView1->setMovement(QListView::Static);
    ListView1->setResizeMode(QListView::Adjust);
    ListView1->setGridSize(QSize(80, 64));
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const struct { ResStringId caption; QStyle::StandardPixmap icon; } items[] = {
        {SText, QStyle::SP_FileIcon},
        {SImage, QStyle::SP_DesktopIcon},
        {SScript, QStyle::SP_FileDialogDetailedView},
        {SAnimation, QStyle::SP_MediaPlay},
    };
    for (const auto &item : items) {
        auto *entry = new QListWidgetItem(FilledIcon(style()->standardIcon(item.icon), ListView1->iconSize().width()),
                                          LoadResString(item.caption), ListView1);
        entry->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }
    // An item stays selected: a click beside the items selects the last one again.
    connect(ListView1, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem *> selected = ListView1->selectedItems();
        if (selected.isEmpty()) {
            // QListWidget::item returns null for a row outside the list, so an FLastIndex outside
            // the list reselects nothing.
            if (QListWidgetItem *last = ListView1->item(FLastIndex))
                last->setSelected(true);
        } else {
            // Records the row of the new selection so that it can be restored later.
            FLastIndex = ListView1->row(selected.constFirst());
        }
    });

    // A double click opens the kind, as OK does.
    connect(ListView1, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        item->setSelected(true);
        accept();
    });

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ListView1);
    layout->addWidget(buttons);
    resize(380, 180);
}

bool TNewFileDlg::Execute()
{
    // Each run starts on the first kind, whatever was chosen before.
    ListView1->setCurrentRow(0);
    ListView1->item(0)->setSelected(true);
    ListView1->setFocus();
    return exec() == QDialog::Accepted;
}

int TNewFileDlg::ItemIndex() const
{
    const QList<QListWidgetItem *> selected = ListView1->selectedItems();
    // Returns -1 when no item is selected.
    return selected.isEmpty() ? -1 : ListView1->row(selected.constFirst());
}
