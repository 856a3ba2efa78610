/*
 * Dialog that edits the active area of the tasks that go with the selection. A combo box picks one
 * child of the task list. A 1:1 picture of the screen shows every task's area as a dotted
 * rectangle. A draggable frame and four spin boxes change the picked task's area. Each change is
 * written to the task at once through SetArea, so every way of closing keeps it. Prepare must run
 * before the dialog shows, and Execute does so: it fills the combo, sizes the canvas from the
 * root's screen size and places the frame.
 */
#include "editors/widgets/taskrectdlg.h"

#include "editors/rdfpages.h"
#include "editors/widgets/drag.h"
#include "foundation/resstrings.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// The frame's drag points lie this far outside the area.
constexpr int DragPoint = 5;
// Room around the screen picture for the drag points.
constexpr int CanvasMargin = DragPoint + 1;
}

TSetTaskRectDlg::TSetTaskRectDlg(TRdfDocument &document, TRdfNode *selected, QWidget *parent)
    : QDialog(parent), FDocument(document), FSelected(selected)
{
    setObjectName(QStringLiteral("SetTaskRectDlg"));
    setWindowTitle(QStringLiteral("Set Task Active Area"));
    // For a selected sequence the list is the sequence's parent rather than what ContainerOf
    // returns.
    FTaskList = document.ContainerOf(selected);
    if (selected && selected->Kind() == rokSequence)
        FTaskList = selected->Parent();

    Label1 = new QLabel(QStringLiteral("Screen Size: 128x32"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setMinimumSize(420, 160);
    FCanvas = new QWidget;
    FCanvas->setObjectName(QStringLiteral("ScreenCanvas"));
    ScrollBox1->setWidget(FCanvas);
    pbScreenBox = new QWidget(FCanvas);
    pbScreenBox->setObjectName(QStringLiteral("pbScreenBox"));
    pbScreenBox->installEventFilter(this);
    // The frame's geometry is the task area grown by DragPoint on every side, in canvas
    // coordinates. ScreenOrigin() + (1, 1) is the screen's top-left pixel inside the box's
    // one-pixel border.
    AreaFrame = new TResizeFrame(FCanvas);
    AreaFrame->setObjectName(QStringLiteral("AreaFrame"));
    AreaFrame->Movable = true;
    AreaFrame->OnDragingBorder = [this](int flags, int &dx, int &dy) { ConstrainDrag(flags, dx, dy); };
    AreaFrame->OnFrameResize = [this](QRect &r) { ApplyRect(r.translated(-(ScreenOrigin() + QPoint(1, 1)))); };
    // On release the drag-point margin comes off and the rect moves to screen coordinates. With
    // the box at (40, 10), a frame at (50, 20, 30x20) becomes (55, 25, 20x10), then the area (14,
    // 14, 20x10).
    AreaFrame->OnFinishResize = [this](TResizeFrame *frame) {
        ApplyRect(frame->geometry()
                      .adjusted(DragPoint, DragPoint, -DragPoint, -DragPoint)
                      .translated(-(ScreenOrigin() + QPoint(1, 1))));
    };

    const auto spin = [this](const char *name, TAreaField field) {
        auto *edit = new QSpinBox(this);
        edit->setObjectName(QLatin1String(name));
        connect(edit, &QSpinBox::valueChanged, this, [this, field](int v) { OnSpinEditChange(field, v); });
        return edit;
    };
    SpinEdit1 = spin("SpinEdit1", TAreaField::Left);
    SpinEdit2 = spin("SpinEdit2", TAreaField::Top);
    SpinEdit3 = spin("SpinEdit3", TAreaField::Width);
    SpinEdit4 = spin("SpinEdit4", TAreaField::Height);
    Button1 = new QPushButton(QStringLiteral("Close"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Click(); });

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("Left"), SpinEdit1);
    fields->addRow(QStringLiteral("Top"), SpinEdit2);
    fields->addRow(QStringLiteral("Width"), SpinEdit3);
    fields->addRow(QStringLiteral("Height"), SpinEdit4);
    auto *side = new QVBoxLayout;
    side->addWidget(ComboBox1);
    side->addLayout(fields);
    side->addStretch();
    side->addWidget(Button1);
    auto *main = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    left->addWidget(Label1);
    left->addWidget(ScrollBox1, 1);
    main->addLayout(left, 1);
    main->addLayout(side);
    setLayout(main);
}

TRdfNode *TSetTaskRectDlg::CurrentNode() const
{
    const int i = ComboBox1->currentIndex();
    // Null when there is no list, when the combo is empty (index -1), or when the index is past
    // the children.
    return FTaskList && i >= 0 && i < FTaskList->Count() ? FTaskList->Child(i) : nullptr;
}

QPoint TSetTaskRectDlg::ScreenOrigin() const
{
    return pbScreenBox->pos();
}

void TSetTaskRectDlg::Prepare()
{
    const int w = FDocument.Root().Width;
    const int h = FDocument.Root().Height;
    ComboBox1->clear();
    int current = 0;
    for (int i = 0; FTaskList && i < FTaskList->Count(); ++i) {
        ComboBox1->addItem(FTaskList->Child(i)->Caption());
        if (FTaskList->Child(i) == FSelected)
            current = i;
    }
    ComboBox1->setCurrentIndex(current);

    // The screen at 1:1 inside a one-pixel frame, centred where there is room.
    const QSize box(w + 2, h + 2);
    const QSize client = ScrollBox1->viewport()->size();
    // Example: for a 128x32 screen the box is 130x34 and needs at least 142x46 with the margins. A
    // larger viewport is used whole, so the box can be centred.
    const QSize canvas(std::max(client.width(), box.width() + 2 * CanvasMargin),
                       std::max(client.height(), box.height() + 2 * CanvasMargin));
    FCanvas->resize(canvas);
    pbScreenBox->setGeometry(QRect(QPoint((canvas.width() - box.width()) / 2, (canvas.height() - box.height()) / 2),
                                   box));
    ScrollBox1->horizontalScrollBar()->setValue(0);
    ScrollBox1->verticalScrollBar()->setValue(0);

    // FUpdating is set because setRange can clamp a value and emit valueChanged, which would
    // otherwise write to the current task.
    FUpdating = true;
    SpinEdit1->setRange(0, RdfMaxScreenWidth);
    SpinEdit2->setRange(0, RdfMaxScreenHeight);
    // Width and height may not exceed the document's screen. Left and top get the wider
    // RdfMaxScreen limits.
    SpinEdit3->setRange(1, w);
    SpinEdit4->setRange(1, h);
    FUpdating = false;
    Label1->setText(FormatCatalogue(LoadResString(SScreenSize) + QStringLiteral(": %dx%d"),
                                    {QString::number(w), QString::number(h)}));
    // Fills the spin boxes and the frame from the task picked above.
    ComboBox1Click();
}

bool TSetTaskRectDlg::Execute()
{
    Prepare();
    exec();
    // Always true: the edits are applied live, so there is nothing to accept or reject.
    return true;
}

void TSetTaskRectDlg::reject()
{
    // Escape closes like "Close": the changes are already made.
    accept();
}

void TSetTaskRectDlg::ComboBox1Click()
{
    if (TRdfNode *node = CurrentNode())
        if (const TRdfTask *task = node->Task()) {
            ShowArea(AreaOf(*task));
            PlaceFrame(AreaOf(*task));
        }
}

void TSetTaskRectDlg::ShowArea(const TTaskArea &area)
{
    // Keeps OnSpinEditChange from treating these programmatic settings as user edits.
    FUpdating = true;
    SpinEdit3->setValue(area.Width);
    SpinEdit4->setValue(area.Height);
    SpinEdit1->setValue(area.Left);
    SpinEdit2->setValue(area.Top);
    FUpdating = false;
}

void TSetTaskRectDlg::PlaceFrame(const TTaskArea &area)
{
    const QPoint origin = ScreenOrigin() + QPoint(1, 1);
    AreaFrame->setGeometry(QRect(area.Left, area.Top, area.Width, area.Height)
                               .adjusted(-DragPoint, -DragPoint, DragPoint, DragPoint)
                               .translated(origin));
    pbScreenBox->update();
}

void TSetTaskRectDlg::ApplyRect(const QRect &r)
{
    TRdfNode *node = CurrentNode();
    if (!node || !node->Task())
        return;
    // Width and height are kept at least 1. The position is taken as given.
    const TTaskArea area{r.x(), r.y(), std::max(r.width(), 1), std::max(r.height(), 1)};
    SetArea(*node->Task(), area);
    ShowArea(area);
    pbScreenBox->update();
}

void TSetTaskRectDlg::OnSpinEditChange(TAreaField field, int value)
{
    if (FUpdating)
        return;
    TRdfNode *node = CurrentNode();
    if (!node || !node->Task())
        return;
    // EditTaskArea receives the screen size to fit the edited field against it. The result then
    // updates the task, the spin boxes and the frame.
    const TTaskArea area =
        EditTaskArea(AreaOf(*node->Task()), field, value, FDocument.Root().Width, FDocument.Root().Height);
    SetArea(*node->Task(), area);
    ShowArea(area);
    PlaceFrame(area);
}

void TSetTaskRectDlg::ConstrainDrag(int flags, int &dx, int &dy)
{
    // Frame is the bare area in canvas coordinates. Bounds is the screen's interior without the
    // one-pixel border.
    const QRect frame = AreaFrame->geometry().adjusted(DragPoint, DragPoint, -DragPoint, -DragPoint);
    const QRect bounds = pbScreenBox->geometry().adjusted(1, 1, -1, -1);
    // The drag's offsets count from where it started.
    const QPoint d = ConstrainAreaDrag(flags, QPoint(dx, dy), frame, bounds);
    dx = d.x();
    dy = d.y();
}

bool TSetTaskRectDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pbScreenBox && event->type() == QEvent::Paint) {
        PaintScreen();
        // Returning true stops pbScreenBox's own paint handling; PaintScreen has drawn it.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TSetTaskRectDlg::PaintScreen()
{
    QPainter painter(pbScreenBox);
    const QRect box = pbScreenBox->rect();
    painter.setPen(Qt::black);
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    // The border and the interior are both black, showing the screen as dark.
    painter.fillRect(box.adjusted(1, 1, -1, -1), Qt::black);
    painter.setClipRect(box.adjusted(1, 1, -1, -1));
    QPen pen(QColor(0x80, 0x80, 0x80));
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    for (int i = 0; FTaskList && i < FTaskList->Count(); ++i)
        if (const TRdfTask *task = FTaskList->Child(i)->Task())
            painter.drawRect(task->Left + 1, task->Top + 1, task->Width - 1, task->Height - 1);
}
