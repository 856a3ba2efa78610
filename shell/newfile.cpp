#include "shell/newfile.h"

#include "foundation/resstrings.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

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
        auto *entry = new QListWidgetItem(style()->standardIcon(item.icon), LoadResString(item.caption), ListView1);
        entry->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }
    // An item stays selected: a click beside the items selects the last one again.
    connect(ListView1, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem *> selected = ListView1->selectedItems();
        if (selected.isEmpty()) {
            if (QListWidgetItem *last = ListView1->item(FLastIndex))
                last->setSelected(true);
        } else {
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
    ListView1->setCurrentRow(0);
    ListView1->item(0)->setSelected(true);
    ListView1->setFocus();
    return exec() == QDialog::Accepted;
}

int TNewFileDlg::ItemIndex() const
{
    const QList<QListWidgetItem *> selected = ListView1->selectedItems();
    return selected.isEmpty() ? -1 : ListView1->row(selected.constFirst());
}
