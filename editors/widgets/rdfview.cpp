#include "editors/widgets/rdfview.h"

#include "editors/rdfpages.h"
#include "editors/rdfpreview.h"
#include "editors/rdfrefresh.h"
#include "editors/rdfscript.h"
#include "editors/schedulesend.h"
#include "editors/taskarea.h"
#include "editors/widgets/copyframe.h"
#include "editors/widgets/previewwidget.h"
#include "editors/widgets/rdficons.h"
#include "editors/widgets/taskrectdlg.h"
#include "foundation/common.h"
#include "foundation/kqexception.h"
#include "foundation/resstrings.h"
#include "foundation/widgets/coloreditor.h"
#include "foundation/widgets/kqdlgs.h"
#include "platform/settings.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

IRdfPreviewHost *RdfPreviewHost = nullptr;

namespace {

const QString RdfKey = QStringLiteral("\\Rdf");
TRdfForm::TMessageBoxHandler messageBoxHandler;

TRdfNode *NodeOf(const QTreeWidgetItem *item)
{
    return item ? reinterpret_cast<TRdfNode *>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

QLineEdit *NumberEdit(QWidget *parent, const QString &name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setMaximumWidth(60);
    return edit;
}

QComboBox *Combo(QWidget *parent, const QString &name, const QStringList &items)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->addItems(items);
    return combo;
}

// The "Create New Task" warning; true when it stays on.
bool CreateInfoWarning(const std::function<void(QDialog &)> &run, QWidget *parent)
{
    QDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("CreateInfoDlg"));
    dlg.setWindowTitle(QStringLiteral("Create New Task"));
    auto *text = new QLabel(QStringLiteral("You have just created a new message task. If linking multiple messages "
                                           "to a single sequence please check your active area and ensure there is "
                                           "no overlap."),
                            &dlg);
    text->setWordWrap(true);
    auto *check = new QCheckBox(QStringLiteral("Do not show this warning in future"), &dlg);
    check->setObjectName(QStringLiteral("chkDoNotShow"));
    auto *ok = new QPushButton(QStringLiteral("OK"), &dlg);
    QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    auto *layout = new QVBoxLayout(&dlg);
    layout->addWidget(text);
    layout->addWidget(check);
    layout->addWidget(ok, 0, Qt::AlignRight);
    run(dlg);
    return !check->isChecked();
}

// "Active Area Overlapped": true only for "Ignore"; its close box stops.
bool IgnoreOverlap(const std::function<void(QDialog &)> &run, const QString &first, const QString &second,
                   QWidget *parent)
{
    QDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("BeforeSendDlg"));
    dlg.setWindowTitle(QStringLiteral("Active Area Overlapped"));
    auto *text = new QLabel(FormatCatalogue(LoadResString(SAreasOverlapped), {first, second}), &dlg);
    text->setObjectName(QStringLiteral("labConflictInfo"));
    text->setWordWrap(true);
    auto *ignore = new QPushButton(QStringLiteral("Ignore. I know what will happen."), &dlg);
    ignore->setObjectName(QStringLiteral("btnIgnore"));
    auto *stop = new QPushButton(QStringLiteral("Stop. I need to adjust the active area first"), &dlg);
    stop->setObjectName(QStringLiteral("btnStop"));
    stop->setDefault(true);
    bool ignored = false;
    QObject::connect(ignore, &QPushButton::clicked, &dlg, [&] {
        ignored = true;
        dlg.accept();
    });
    QObject::connect(stop, &QPushButton::clicked, &dlg, &QDialog::reject);
    auto *layout = new QVBoxLayout(&dlg);
    layout->addWidget(text);
    layout->addWidget(ignore);
    layout->addWidget(stop);
    run(dlg);
    return ignored;
}

const int SpeedTags[2] = {1, 21};
const int DirectionTags[2] = {11, 31};

} // namespace

// The tree: a mouse press selects first; a drop goes through the document's
// rules, never Qt's own move.
class TRdfTreeWidget : public QTreeWidget {
public:
    explicit TRdfTreeWidget(QWidget *parent) : QTreeWidget(parent) {}
    std::function<void(TRdfNode *source, TRdfNode *destination)> OnDrop;
    bool Editing() const { return state() == EditingState; }

protected:
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        QTreeWidget::dragMoveEvent(event);
        event->accept();  // every position is accepted
    }
    void dropEvent(QDropEvent *event) override
    {
        TRdfNode *source = NodeOf(currentItem());
        TRdfNode *destination = NodeOf(itemAt(event->position().toPoint()));
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        if (OnDrop)
            OnDrop(source, destination);
    }
};

// ---- Creation -----------------------------------------------------------------------

TRdfForm::TRdfForm(IDocumentHost *host, QWidget *parent)
    : QWidget(parent), FHost(host), FDocument(this)
{
    setObjectName(QStringLiteral("RdfForm"));
    FDocument.SetScreenSize(128, 32);
    FRefresher = std::make_unique<TRdfRefresher>(FDocument.Sources());
    connect(FRefresher.get(), &TRdfRefresher::Finished, this, &TRdfForm::Refreshed);

    FPreview = std::make_unique<TPreviewWidget>(&FDocument.Sources());
    FWindowPreview = std::make_unique<TPreviewWidget>(&FDocument.Sources());
    FWindowPreview->setObjectName(QStringLiteral("WindowPreview"));
    for (TPreviewWidget *preview : {FPreview.get(), FWindowPreview.get()}) {
        connect(preview, &TPreviewWidget::doubleClicked, this, [] {
            if (RdfPreviewHost)
                RdfPreviewHost->ShowPreviewWindow();
        });
        connect(preview, &TPreviewWidget::resized, this, [this, preview] {
            if (!preview->Preview().IsUpdating())
                preview->Rebuild(FDocument.RootNode(), Selected());
        });
    }

    OnPickFile = [this](const QString &filter) {
        TKQOpenDialog dialog(this);
        dialog.SetFilter(filter);
        if (!FWorkDir.isEmpty())
            dialog.setDirectory(FWorkDir);
        if (!dialog.Execute())
            return QString();
        FWorkDir = QFileInfo(dialog.FileName()).absolutePath() + QLatin1Char('/');
        return dialog.FileName();
    };
    OnPickSaveName = [this](const QString &fileName) {
        QString filter = LoadResString(SScriptFilter);
        filter = filter.section(QLatin1Char('|'), 0, 0);
        return QFileDialog::getSaveFileName(this, QString(), fileName, filter);
    };
    OnRunDialog = [](QDialog &dialog) { dialog.exec(); };

    FSaver.Host = FHost;
    FSaver.DefaultExtension = QStringLiteral("rdf");
    FSaver.Write = [this](const QString &name) { FDocument.SaveToFile(name); };
    FSaver.PickName = [this] { return OnPickSaveName(FDocument.FileName); };
    FSaver.Rename = [this](const QString &name) { SetFileName(name); };
    FSaver.ShowError = [this](const QString &message) { Inform(LoadResString(SError), message); };

    CreateMenus();
    CreatePages();

    connect(&FDocument, &TRdfDocument::DocChanged, this, [this] {
        RebuildTree();
        if (FRemovalLock) {
            FRemovalLock = false;
            EndPreviewUpdate();
        }
        if (FHost)
            FHost->PostDocChanged();
    });
    connect(&FDocument, &TRdfDocument::DocReset, this, [this] {
        FExpanded.clear();
        CurrentTask = nullptr;
        CurrentFrame = nullptr;
    });
    connect(&FDocument, &TRdfDocument::NodeRemoving, this, &TRdfForm::OnNodeRemoving);

    ReadSettings();
    FExpanded.insert(FDocument.RootNode());
    RebuildTree();
    Select(FDocument.RootNode());
}

TRdfForm::~TRdfForm()
{
    WriteSettings();
    ReleasePreviewWindow();
    // The refresh pass ends before the sources it copies go.
    FRefresher.reset();
}

void TRdfForm::CreateMenus()
{
    // The main window shows these menus in its menu bar while the window is
    // active; their shortcuts then work whichever control has the focus.
    mnEdit = new QMenu(QStringLiteral("&Edit"), this);
    mnEdit->setObjectName(QStringLiteral("mnEdit"));
    mnEdit->setProperty("HelpContext", 900);
    mnView = new QMenu(QStringLiteral("&View"), this);
    mnView->setObjectName(QStringLiteral("mnView"));
    const auto action = [this](QMenu *menu, const char *name, const QString &text, void (TRdfForm::*slot)()) {
        QAction *a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    miAddSequence = action(mnEdit, "miAddSequence", QStringLiteral("Add Group of Messages 'Sequence'"),
                           &TRdfForm::miCreateSequenceClick);
    miAddTask = action(mnEdit, "miAddTask", QStringLiteral("Add Message 'Task'"), &TRdfForm::miAddTaskClick);
    miAddFrame = action(mnEdit, "miAddFrame", QStringLiteral("Add Image"), &TRdfForm::miAddFrameClick);
    mnEdit->addSeparator();
    miEditCopy = action(mnEdit, "miEditCopy", QStringLiteral("Copy"), &TRdfForm::CopyToClipboard);
    miEditCopy->setShortcut(QKeySequence::Copy);
    miEditCut = action(mnEdit, "miEditCut", QStringLiteral("Cut"), &TRdfForm::miEditCutClick);
    miEditCut->setShortcut(QKeySequence::Cut);
    miEditPaste = action(mnEdit, "miEditPaste", QStringLiteral("Paste"), &TRdfForm::PasteFromClipboard);
    miEditPaste->setShortcut(QKeySequence::Paste);
    miEditDelete = action(mnEdit, "miEditDelete", QStringLiteral("Delete"), &TRdfForm::miEditDeleteClick);
    connect(mnEdit, &QMenu::aboutToShow, this, &TRdfForm::OnEditMenuClick);
    // Paste follows what the clipboard holds.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &TRdfForm::OnEditMenuClick);
    miEnableWarnings = mnView->addAction(QStringLiteral("Enable Warnings"));
    miEnableWarnings->setObjectName(QStringLiteral("miEnableWarnings"));
    miEnableWarnings->setCheckable(true);
    miEnableWarnings->setChecked(true);
}

QList<TDocumentMenu> TRdfForm::DocumentMenus() const
{
    return {{1, mnEdit}, {2, mnView}};
}

void TRdfForm::CreatePages()
{
    auto *tree = new TRdfTreeWidget(this);
    TreeView1 = tree;
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setDragDropMode(QAbstractItemView::InternalMove);
    TreeView1->setDefaultDropAction(Qt::MoveAction);
    TreeView1->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    TreeView1->installEventFilter(this);
    tree->OnDrop = [this](TRdfNode *source, TRdfNode *destination) {
        BeginPreviewUpdate();
        if (FDocument.DropNode(source, destination))
            Select(source);
        EndPreviewUpdate();
    };
    connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this] {
        if (!FRebuilding)
            TreeView1Change();
    });
    connect(TreeView1, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item) {
        if (!FRebuilding)
            TreeView1Edited(item);
    });
    connect(TreeView1, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *item) {
        if (!FRebuilding)
            FExpanded.insert(NodeOf(item));
    });
    connect(TreeView1, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem *item) {
        if (FRebuilding)
            return;
        // The root cannot be collapsed.
        if (NodeOf(item) == FDocument.RootNode()) {
            item->setExpanded(true);
            return;
        }
        FExpanded.erase(NodeOf(item));
    });
    connect(TreeView1, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (QTreeWidgetItem *item = TreeView1->itemAt(pos))
            TreeView1->setCurrentItem(item);
        OnEditMenuClick();
        QMenu popup(this);
        popup.addActions({miAddSequence, miAddTask, miAddFrame});
        popup.addSeparator();
        popup.addActions({miEditCopy, miEditCut, miEditPaste, miEditDelete});
        popup.exec(TreeView1->viewport()->mapToGlobal(pos));
    });

    Panel3 = new QWidget(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto *panelLayout = new QVBoxLayout(Panel3);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(FPreview.get());

    auto *left = new QSplitter(Qt::Vertical, this);
    left->setObjectName(QStringLiteral("LeftPanel"));
    left->addWidget(TreeView1);
    left->addWidget(Panel3);

    Notebook = new QStackedWidget(this);
    Notebook->setObjectName(QStringLiteral("Notebook"));
    FramePage = CreateFramePage();
    TaskPage = CreateTaskPage();
    RootPage = CreateRootPage();
    Notebook->addWidget(FramePage);
    Notebook->addWidget(TaskPage);
    Notebook->addWidget(RootPage);
    // Help (F1) takes the context of the control or its nearest holder.
    setProperty("HelpContext", 202);
    TaskPage->setProperty("HelpContext", 501);
    FramePage->setProperty("HelpContext", 502);
    RootPage->setProperty("HelpContext", 500);
    for (QGroupBox *group : TaskPage->findChildren<QGroupBox *>())
        group->setProperty("HelpContext", 24);
    for (QGroupBox *group : FramePage->findChildren<QGroupBox *>())
        group->setProperty("HelpContext", 25);

    Splitter = new QSplitter(Qt::Horizontal, this);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->addWidget(left);
    Splitter->addWidget(Notebook);
    Splitter->setStretchFactor(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Splitter);
}

QWidget *TRdfForm::CreateTaskPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("Task"));
    labTaskSource = new QLabel(page);
    labTaskSource->setObjectName(QStringLiteral("labTaskSource"));

    auto *area = new QGroupBox(QStringLiteral("Active Area"), page);
    auto *areaLayout = new QHBoxLayout(area);
    const auto readOnly = [&](const char *name, const char *label) {
        QLineEdit *edit = NumberEdit(area, QLatin1String(name));
        edit->setReadOnly(true);
        areaLayout->addWidget(new QLabel(QLatin1String(label), area));
        areaLayout->addWidget(edit);
        return edit;
    };
    edTaskLeft = readOnly("edTaskLeft", "Left");
    edTaskTop = readOnly("edTaskTop", "Top");
    edTaskWidth = readOnly("edTaskWidth", "Width");
    edTaskHeight = readOnly("edTaskHeight", "Height");
    btnChangeActiveArea = new QPushButton(QStringLiteral("Change"), area);
    btnChangeActiveArea->setObjectName(QStringLiteral("btnChangeActiveArea"));
    areaLayout->addWidget(btnChangeActiveArea);
    connect(btnChangeActiveArea, &QPushButton::clicked, this, &TRdfForm::btnChangeActiveAreaClick);

    cbTaskSchedule = Combo(page, QStringLiteral("cbTaskSchedule"), ScheduleItems());
    connect(cbTaskSchedule, &QComboBox::activated, this, [this](int index) {
        if (!CurrentTask)
            return;
        CurrentTask->ScheduleType = uint8_t(index);
        UpdateScheduleEdits();
        TaskEdited(false);
    });

    auto *run = new QGroupBox(QStringLiteral("Run Date and Time"), page);
    run->setObjectName(QStringLiteral("gbRunDateTime"));
    auto *grid = new QGridLayout(run);
    // Dates by the locale's order: 1033 month, day, year; 2052 year, month,
    // day; any other day, month, year.
    const int locale = DefaultLocale;
    const auto column = [locale](int part) {  // part 0 year, 1 month, 2 day
        static const int us[3] = {2, 0, 1}, cn[3] = {0, 1, 2}, other[3] = {2, 1, 0};
        return (locale == 1033 ? us : locale == 2052 ? cn : other)[part];
    };
    static const char *const names[10] = {"edStartYear", "edStartMonth", "edStartDay", "edStartHour",
                                          "edStartMinute", "edEndYear", "edEndMonth", "edEndDay",
                                          "edEndHour", "edEndMinute"};
    grid->addWidget(new QLabel(QStringLiteral("Start"), run), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("End"), run), 1, 0);
    for (int i = 0; i < 10; ++i) {
        QLineEdit *edit = NumberEdit(run, QLatin1String(names[i]));
        const int part = i % 5;
        grid->addWidget(edit, i / 5, 1 + (part < 3 ? column(part) : part));
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { IntegerEditChange(edit); });
        ScheduleEdits.push_back(edit);
    }
    static const char *const days[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    auto *week = new QHBoxLayout;
    for (int d = 0; d < 7; ++d) {
        auto *box = new QCheckBox(QLatin1String(days[d]), run);
        box->setObjectName(QStringLiteral("cbTaskWeek") + QLatin1String(days[d]));
        connect(box, &QCheckBox::clicked, this, [this, d](bool on) {
            if (!CurrentTask)
                return;
            CurrentTask->WeekDays = uint8_t(on ? CurrentTask->WeekDays | (1 << d) : CurrentTask->WeekDays & ~(1 << d));
            TaskEdited(false);
        });
        week->addWidget(box);
        WeekDayBoxes.push_back(box);
    }
    grid->addLayout(week, 2, 0, 1, 6);

    chkDisable = new QCheckBox(QStringLiteral("Disable Message"), page);
    chkDisable->setObjectName(QStringLiteral("chkDisable"));
    connect(chkDisable, &QCheckBox::clicked, this, [this](bool on) {
        if (!CurrentTask)
            return;
        CurrentTask->Disabled = on;
        UpdateDisabledState();
        TaskEdited(false);
    });
    cbPriority = Combo(page, QStringLiteral("cbPriority"),
                       {QStringLiteral("Low"), QStringLiteral("Normal"), QStringLiteral("High")});
    connect(cbPriority, &QComboBox::activated, this, [this](int index) {
        if (!CurrentTask)
            return;
        CurrentTask->Priority = uint8_t(index);
        TaskEdited(false);
    });

    auto *border = new QGroupBox(QStringLiteral("Border Setting"), page);
    auto *borderLayout = new QFormLayout(border);
    QStringList sizes;
    for (int i = 0; i <= 8; ++i)
        sizes << QString::number(i);
    const auto borderCombo = [&](const char *name, const char *label, auto store) {
        QComboBox *combo = Combo(border, QLatin1String(name), sizes);
        borderLayout->addRow(QLatin1String(label), combo);
        connect(combo, &QComboBox::activated, this, [this, store](int index) {
            if (!CurrentTask)
                return;
            BeginPreviewUpdate();
            store(*CurrentTask, index);
            EndPreviewUpdate();
            TaskEdited(true);
        });
        return combo;
    };
    cbBorderLeft = borderCombo("cbBorderLeft", "Thickness Left", [](TRdfTask &t, int v) { t.BorderLeft = uint8_t(v); });
    cbBorderTop = borderCombo("cbBorderTop", "Thickness Top", [](TRdfTask &t, int v) { t.BorderTop = uint8_t(v); });
    cbBorderRight =
        borderCombo("cbBorderRight", "Thickness Right", [](TRdfTask &t, int v) { t.BorderRight = uint8_t(v); });
    cbBorderBottom =
        borderCombo("cbBorderBottom", "Thickness Bottom", [](TRdfTask &t, int v) { t.BorderBottom = uint8_t(v); });
    cbMargin = borderCombo("cbMargin", "Margin", [](TRdfTask &t, int v) { t.Margin = v; });
    BorderColorPanel = new TColorPanel(QStringLiteral("BorderColorPanel"), clBlack, border);
    borderLayout->addRow(QStringLiteral("Border Color"), BorderColorPanel);
    connect(BorderColorPanel, &TColorPanel::clicked, this, &TRdfForm::BorderColorClick);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(labTaskSource);
    layout->addWidget(area);
    auto *scheduleRow = new QFormLayout;
    scheduleRow->addRow(QStringLiteral("Schedule"), cbTaskSchedule);
    scheduleRow->addRow(QStringLiteral("Priority"), cbPriority);
    layout->addLayout(scheduleRow);
    layout->addWidget(run);
    layout->addWidget(chkDisable);
    layout->addWidget(border);
    layout->addStretch();
    return page;
}

QWidget *TRdfForm::CreateFramePage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("Frame"));
    labFrameSource = new QLabel(page);
    labFrameSource->setObjectName(QStringLiteral("labFrameSource"));
    labImageSize = new QLabel(QStringLiteral("Size:"), page);
    labImageSize->setObjectName(QStringLiteral("labImageSize"));
    connect(FPreview.get(), &TPreviewWidget::sizeTextChanged, labImageSize, &QLabel::setText);
    cbFrameMethodIn = Combo(page, QStringLiteral("cbFrameMethodIn"), MethodInItems());
    cbFrameMethodOut = Combo(page, QStringLiteral("cbFrameMethodOut"), MethodOutItems());
    cbFramePause = Combo(page, QStringLiteral("cbFramePause"), PauseItems());
    connect(cbFrameMethodIn, &QComboBox::activated, this, [this](int index) {
        if (!CurrentFrame)
            return;
        CurrentFrame->MethodIn.Effect = MethodInCode(index);
        UpdateMethodButtons();
        FrameEdited(true);
    });
    connect(cbFrameMethodOut, &QComboBox::activated, this, [this](int index) {
        if (!CurrentFrame)
            return;
        CurrentFrame->MethodOut.Effect = MethodOutCode(index);
        UpdateMethodButtons();
        FrameEdited(true);
    });
    connect(cbFramePause, &QComboBox::activated, this, [this](int index) {
        if (!CurrentFrame)
            return;
        CurrentFrame->Pause = PauseMs(index);
        FrameEdited(true);
    });

    static const char *const speedHints[8] = {"Lowest", "Low", "Low", "Low", "Normal", "High", "High", "Highest"};
    static const char *const directionHints[6] = {"Move Left", "Move Right", "Move Up",
                                                  "Move Down", "Move From Center", "Move To Center"};
    MetParamButtons.assign(37, nullptr);
    const auto paramGroup = [&](const QString &title, int side) {
        auto *group = new QGroupBox(title, page);
        auto *grid = new QGridLayout(group);
        auto *speeds = new QButtonGroup(group);
        auto *directions = new QButtonGroup(group);
        for (int i = 0; i < 8; ++i) {
            auto *b = new QToolButton(group);
            const int tag = SpeedTags[side] + i;
            b->setObjectName(QStringLiteral("btnMet%1").arg(tag));
            b->setText(QString::number(i + 1));
            b->setToolTip(QLatin1String(speedHints[i]));
            b->setCheckable(true);
            speeds->addButton(b);
            grid->addWidget(b, 0, i);
            connect(b, &QToolButton::clicked, this, [this, tag] { OnMetParamClick(tag); });
            MetParamButtons[size_t(tag)] = b;
        }
        for (int i = 0; i < 6; ++i) {
            auto *b = new QToolButton(group);
            const int tag = DirectionTags[side] + i;
            b->setObjectName(QStringLiteral("btnMet%1").arg(tag));
            b->setText(QString::fromUtf8(i == 0 ? "←" : i == 1 ? "→" : i == 2 ? "↑" : i == 3 ? "↓" : i == 4 ? "◇" : "◆"));
            b->setToolTip(QLatin1String(directionHints[i]));
            b->setCheckable(true);
            directions->addButton(b);
            grid->addWidget(b, 1, i);
            connect(b, &QToolButton::clicked, this, [this, tag] { OnMetParamClick(tag); });
            MetParamButtons[size_t(tag)] = b;
        }
        return group;
    };

    chkRotate = new QCheckBox(QStringLiteral("Rotate display"), page);
    chkRotate->setObjectName(QStringLiteral("chkRotate"));
    connect(chkRotate, &QCheckBox::clicked, this, [this](bool on) { RotateChanged(on, -1); });
    labGap = new QLabel(LoadResString(SGapWidth), page);
    labGap->setObjectName(QStringLiteral("labGap"));
    edRotateGapWidth = NumberEdit(page, QStringLiteral("edRotateGapWidth"));
    connect(edRotateGapWidth, &QLineEdit::textEdited, this, &TRdfForm::GapEdited);
    cbRotateGapUnit = Combo(page, QStringLiteral("cbRotateGapUnit"), {QStringLiteral("percent"), QStringLiteral("pixels")});
    connect(cbRotateGapUnit, &QComboBox::activated, this, &TRdfForm::GapUnitChanged);
    RotateLeftSpeedButton = new QToolButton(page);
    RotateLeftSpeedButton->setObjectName(QStringLiteral("RotateLeftSpeedButton"));
    RotateLeftSpeedButton->setText(QStringLiteral("Move Left"));
    RotateLeftSpeedButton->setCheckable(true);
    RotateUpSpeedButton = new QToolButton(page);
    RotateUpSpeedButton->setObjectName(QStringLiteral("RotateUpSpeedButton"));
    RotateUpSpeedButton->setText(QStringLiteral("Move Up"));
    RotateUpSpeedButton->setCheckable(true);
    auto *rotateGroup = new QButtonGroup(page);
    rotateGroup->addButton(RotateLeftSpeedButton);
    rotateGroup->addButton(RotateUpSpeedButton);
    connect(RotateLeftSpeedButton, &QToolButton::clicked, this, [this] { RotateChanged(true, 0); });
    connect(RotateUpSpeedButton, &QToolButton::clicked, this, [this] { RotateChanged(true, 1); });

    btnDuplicateFrame = new QPushButton(QStringLiteral("Duplicate Frame Settings"), page);
    btnDuplicateFrame->setObjectName(QStringLiteral("btnDuplicateFrame"));
    connect(btnDuplicateFrame, &QPushButton::clicked, this, &TRdfForm::btnDuplicateFrameClick);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(labFrameSource);
    layout->addWidget(labImageSize);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Method In"), cbFrameMethodIn);
    layout->addLayout(form);
    layout->addWidget(paramGroup(QStringLiteral("Method In Parameters"), 0));
    auto *formOut = new QFormLayout;
    formOut->addRow(QStringLiteral("Method Out"), cbFrameMethodOut);
    layout->addLayout(formOut);
    layout->addWidget(paramGroup(QStringLiteral("Method Out Parameters"), 1));
    auto *formPause = new QFormLayout;
    formPause->addRow(QStringLiteral("Pause"), cbFramePause);
    layout->addLayout(formPause);
    layout->addWidget(chkRotate);
    auto *gap = new QHBoxLayout;
    gap->addWidget(labGap);
    gap->addWidget(edRotateGapWidth);
    gap->addWidget(cbRotateGapUnit);
    gap->addWidget(RotateLeftSpeedButton);
    gap->addWidget(RotateUpSpeedButton);
    layout->addLayout(gap);
    layout->addWidget(btnDuplicateFrame);
    layout->addStretch();
    return page;
}

QWidget *TRdfForm::CreateRootPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("Root"));
    edScreenWidth = NumberEdit(page, QStringLiteral("edScreenWidth"));
    edScreenHeight = NumberEdit(page, QStringLiteral("edScreenHeight"));
    for (QLineEdit *edit : {edScreenWidth, edScreenHeight}) {
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { IntegerEditChange(edit); });
        connect(edit, &QLineEdit::editingFinished, this, [this, edit] { ScreenEditExit(edit); });
    }
    auto *layout = new QFormLayout(page);
    layout->addRow(QStringLiteral("Screen Width"), edScreenWidth);
    layout->addRow(QStringLiteral("Screen Height"), edScreenHeight);
    return page;
}

// ---- Settings -------------------------------------------------------------------------

void TRdfForm::ReadSettings()
{
    {
        const RegistryKey key(RdfKey);
        const int w = key.ReadInteger(QStringLiteral("Width"), 0);
        const int h = key.ReadInteger(QStringLiteral("Height"), 0);
        if (w > 0 && h > 0)
            resize(w, h);
        FWorkDir = key.ReadString(QStringLiteral("WorkDir"));
        miEnableWarnings->setChecked(key.ReadBool(QStringLiteral("EnableWarnings"), true));
        const int leftWidth = std::max(1, key.ReadInteger(QStringLiteral("Preview1Width"), 220));
        Splitter->setSizes({leftWidth, std::max(1, width() - leftWidth)});
        Panel3->resize(Panel3->width(), std::max(1, key.ReadInteger(QStringLiteral("Preview1Height"), 80)));
    }
    FDocument.ReadScreenSettings();
}

void TRdfForm::WriteSettings()
{
    RegistryKey key(RdfKey);
    // Inside the main window the MDI frame holds the window's state.
    const QWidget *frame = parentWidget() ? parentWidget() : this;
    MDIChildMaximized = frame->isMaximized();
    if (!(frame->isMinimized() || frame->isMaximized())) {
        key.WriteInteger(QStringLiteral("Width"), width());
        key.WriteInteger(QStringLiteral("Height"), height());
        key.WriteString(QStringLiteral("WorkDir"), FWorkDir);
        key.WriteBool(QStringLiteral("EnableWarnings"), miEnableWarnings->isChecked());
    }
    key.WriteInteger(QStringLiteral("Preview1Width"), std::max(1, Splitter->sizes().value(0)));
    key.WriteInteger(QStringLiteral("Preview1Height"), std::max(1, Panel3->height()));
    RegistryKey config(QStringLiteral("\\Config"));
    config.WriteInteger(QStringLiteral("ScreenWidth"), FDocument.Root().Width);
    config.WriteInteger(QStringLiteral("ScreenHeight"), FDocument.Root().Height);
}

// ---- Messages -----------------------------------------------------------------------

void TRdfForm::SetMessageBoxHandler(TMessageBoxHandler handler)
{
    messageBoxHandler = std::move(handler);
}

QMessageBox::StandardButton TRdfForm::MessageBox(const QString &caption, const QString &text,
                                                 QMessageBox::StandardButtons buttons)
{
    return RunMessageBox(this, messageBoxHandler, caption, text, buttons);
}

bool TRdfForm::Confirm(const QString &caption, const QString &text)
{
    return MessageBox(caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TRdfForm::Inform(const QString &caption, const QString &text)
{
    MessageBox(caption, text);
}

// ---- Tree -------------------------------------------------------------------------------

TRdfNode *TRdfForm::Selected() const
{
    return NodeOf(TreeView1->currentItem());
}

QTreeWidgetItem *TRdfForm::ItemOf(const TRdfNode *node) const
{
    for (QTreeWidgetItemIterator it(TreeView1); *it; ++it)
        if (NodeOf(*it) == node)
            return *it;
    return nullptr;
}

void TRdfForm::Select(TRdfNode *node)
{
    QTreeWidgetItem *item = ItemOf(node);
    if (!item)
        item = TreeView1->topLevelItem(0);
    if (item == TreeView1->currentItem())
        TreeView1Change();
    else
        TreeView1->setCurrentItem(item);
}

void TRdfForm::AddTreeItems(QTreeWidgetItem *item, TRdfNode *node)
{
    item->setText(0, node->Caption());
    item->setIcon(0, RdfNodeIcon(node->ImageIndex()));
    item->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(node)));
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    if (TRdfDocument::CanRename(node))
        flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    for (int i = 0; i < node->Count(); ++i)
        AddTreeItems(new QTreeWidgetItem(item), node->Child(i));
    item->setExpanded(FExpanded.count(node) > 0);
}

void TRdfForm::RebuildTree()
{
    TRdfNode *selected = Selected();
    FRebuilding = true;
    TreeView1->clear();
    auto *root = new QTreeWidgetItem(TreeView1);
    FExpanded.insert(FDocument.RootNode());
    AddTreeItems(root, FDocument.RootNode());
    QTreeWidgetItem *current = selected ? ItemOf(selected) : nullptr;
    TreeView1->setCurrentItem(current ? current : root);
    FRebuilding = false;
    // A selection that went away moves to the page of where it went.
    if (!current || FSelectionRemoved) {
        FSelectionRemoved = false;
        TreeView1Change();
    }
}

void TRdfForm::OnNodeRemoving(TRdfNode *node)
{
    for (auto it = FExpanded.begin(); it != FExpanded.end();)
        it = node->Contains(*it) ? FExpanded.erase(it) : std::next(it);
    // The previews may play the node: they hold still until the change that
    // removes it is done and then bind anew.
    if (!FRemovalLock) {
        FRemovalLock = true;
        BeginPreviewUpdate();
    }
    // The pages may show an object that is about to go.
    TRdfNode *selected = Selected();
    if (selected && node->Contains(selected)) {
        FRebuilding = true;
        TreeView1->setCurrentItem(ItemOf(node->Parent()));
        FRebuilding = false;
        FSelectionRemoved = true;
        CurrentTask = nullptr;
        CurrentFrame = nullptr;
    }
}

void TRdfForm::TreeView1Change()
{
    TRdfNode *node = Selected();
    if (!node)
        return;
    BeginPreviewUpdate();
    FDocument.ClampTaskAreas(FDocument.RootNode());
    const bool modified = FDocument.Modified;
    ContainerNode = FDocument.ContainerOf(node);
    CurrentTask = nullptr;
    CurrentFrame = nullptr;
    switch (node->Kind()) {
    case rokRoot:
        Notebook->setCurrentWidget(RootPage);
        FFilling = true;
        edScreenWidth->setText(QString::number(FDocument.Root().Width));
        edScreenHeight->setText(QString::number(FDocument.Root().Height));
        FFilling = false;
        break;
    case rokTask:
    case rokSequence:
        CurrentTask = node->Task();
        ShowTaskPanel();
        Notebook->setCurrentWidget(TaskPage);
        break;
    default:
        CurrentTask = node->Parent() ? node->Parent()->Task() : nullptr;
        CurrentFrame = node->Frame();
        UpdateFramePanel();
        Notebook->setCurrentWidget(FramePage);
        break;
    }
    const bool border = node->Kind() == rokTask;
    for (QWidget *w : std::initializer_list<QWidget *>{cbBorderLeft, cbBorderTop, cbBorderRight, cbBorderBottom,
                                                       cbMargin, BorderColorPanel})
        w->setEnabled(border);
    EndPreviewUpdate();
    OnEditMenuClick();
    FDocument.Modified = modified;
    if (FHost)
        FHost->PostDocChanged();
}

void TRdfForm::TreeView1Edited(QTreeWidgetItem *item)
{
    TRdfNode *node = NodeOf(item);
    if (!node || item->text(0) == node->Caption())
        return;
    const QString text = item->text(0);
    // The tree is rebuilt from the document either way (DocChanged, or here).
    if (!FDocument.RenameNode(node, text))
        QMetaObject::invokeMethod(this, [this] { RebuildTree(); }, Qt::QueuedConnection);
}

bool TRdfForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == TreeView1 && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete &&
        !static_cast<TRdfTreeWidget *>(TreeView1)->Editing()) {
        miEditDeleteClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Edit menu and commands -----------------------------------------------------------------

void TRdfForm::OnEditMenuClick()
{
    TRdfNode *node = Selected();
    miAddFrame->setEnabled(TRdfDocument::CanAddImage(node));
    miEditCopy->setEnabled(TRdfDocument::CanCopy(node));
    miEditCut->setEnabled(TRdfDocument::CanDelete(node));
    miEditDelete->setEnabled(TRdfDocument::CanDelete(node));
    const QMimeData *data = QApplication::clipboard()->mimeData();
    miEditPaste->setEnabled(data && TRdfDocument::CanPaste(node, *data));
}

void TRdfForm::miAddTaskClick()
{
    if (FDocument.RootNode()->Count() >= RdfMaxRootChildren) {
        Inform(LoadResString(SAddTask), LoadResString(S64TasksExistNowNo));
        return;
    }
    const QString filter = LoadResString(SAll) + QStringLiteral(" (*.kqt;*.bmp;*.gif;*.png;*.jpg)|*.kqt;*.bmp;*.gif;*.png;*.jpg|") +
                           LoadResString(SKQRichText) + QStringLiteral(" (*.kqt)|*.kqt|") + LoadResString(SImages) +
                           QStringLiteral(" (*.bmp;*.gif;*.png;*.jpg)|*.bmp;*.gif;*.png;*.jpg|") +
                           LoadResString(SGifAnimations) + QStringLiteral(" (*.gif)|*.gif");
    const QString file = OnPickFile(filter);
    if (!file.isEmpty())
        AddTaskFile(file);
}

void TRdfForm::miAddFrameClick()
{
    const QString file = OnPickFile(LoadResString(SImages) +
                                    QStringLiteral(" (*.bmp;*.gif;*.png;*.jpg)|*.bmp;*.gif;*.png;*.jpg"));
    if (!file.isEmpty())
        AddImageFile(file);
}

TRdfNode *TRdfForm::AddFromFile(const QString &fileName, bool task)
{
    TRdfNode *node = nullptr;
    BeginPreviewUpdate();
    try {
        node = task ? FDocument.AddTask(Selected(), fileName) : FDocument.AddImage(Selected(), fileName);
    } catch (const std::exception &e) {
        Inform(LoadResString(SError), QString::fromUtf8(e.what()));
    }
    if (node) {
        FExpanded.insert(node);
        FExpanded.insert(node->Parent());
        RebuildTree();
        Select(node);
    }
    EndPreviewUpdate();
    return node;
}

void TRdfForm::AddTaskFile(const QString &fileName)
{
    if (AddFromFile(fileName, true) && miEnableWarnings->isChecked()) {
        miEnableWarnings->setChecked(CreateInfoWarning(OnRunDialog, this));
        btnChangeActiveAreaClick();
    }
}

void TRdfForm::AddImageFile(const QString &fileName)
{
    AddFromFile(fileName, false);
}

void TRdfForm::miCreateSequenceClick()
{
    Select(FDocument.AddSequence());
}

void TRdfForm::CopyToClipboard()
{
    TRdfNode *node = Selected();
    if (TRdfDocument::CanCopy(node))
        QApplication::clipboard()->setMimeData(FDocument.CopyNode(node));
}

void TRdfForm::miEditCutClick()
{
    TRdfNode *node = Selected();
    if (!TRdfDocument::CanDelete(node))
        return;
    SetPreviewsPaused(true);
    if (QMimeData *data = FDocument.CutNode(node))
        QApplication::clipboard()->setMimeData(data);
    SetPreviewsPaused(false);
}

void TRdfForm::PasteFromClipboard()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    if (!data)
        return;
    try {
        if (TRdfNode *parent = FDocument.Paste(Selected(), *data)) {
            FExpanded.insert(parent);
            RebuildTree();
        }
    } catch (const std::exception &e) {
        Inform(LoadResString(SError), QString::fromUtf8(e.what()));
    }
}

void TRdfForm::miEditDeleteClick()
{
    TRdfNode *node = Selected();
    if (!TRdfDocument::CanDelete(node))
        return;
    SetPreviewsPaused(true);
    FDocument.DeleteNode(node);
    SetPreviewsPaused(false);
}

// ---- Task page -----------------------------------------------------------------------------

void TRdfForm::ShowTaskPanel()
{
    TRdfNode *node = Selected();
    TRdfTask *task = CurrentTask;
    if (!task || !node)
        return;
    FFilling = true;
    if (node->Kind() == rokSequence)
        labTaskSource->setText(LoadResString(STaskSourceSequence));
    else if (task->SourceKind == TRdfTask::skImages)
        labTaskSource->setText(LoadResString(STaskSourceImages));
    else
        labTaskSource->setText(LoadResString(STaskSource) + QStringLiteral(": ") + task->SourceName);
    edTaskLeft->setText(QString::number(task->Left));
    edTaskTop->setText(QString::number(task->Top));
    edTaskWidth->setText(QString::number(task->Width));
    edTaskHeight->setText(QString::number(task->Height));
    cbTaskSchedule->setCurrentIndex(std::min<int>(task->ScheduleType, 6));
    cbBorderLeft->setCurrentIndex(task->BorderLeft);
    cbBorderTop->setCurrentIndex(task->BorderTop);
    cbBorderRight->setCurrentIndex(task->BorderRight);
    cbBorderBottom->setCurrentIndex(task->BorderBottom);
    cbMargin->setCurrentIndex(task->Margin);
    BorderColorPanel->SetColor(task->BorderColor);
    cbPriority->setCurrentIndex(task->Priority);
    chkDisable->setChecked(task->Disabled);
    for (int d = 0; d < 7; ++d)
        WeekDayBoxes[size_t(d)]->setChecked(task->WeekDays & (1 << d));
    UpdateDisabledState();
    FFilling = false;
}

void TRdfForm::UpdateScheduleEdits()
{
    if (!CurrentTask)
        return;
    const auto &fields = ScheduleFields();
    const bool disabled = CurrentTask->Disabled;
    for (size_t i = 0; i < fields.size(); ++i) {
        QLineEdit *edit = ScheduleEdits[i];
        const bool on = !disabled && ScheduleEnables(CurrentTask->ScheduleType, fields[i]);
        edit->setEnabled(on);
        edit->setText(on ? FormatNumber(fields[i], TaskFieldValue(*CurrentTask, fields[i])) : QString());
    }
}

void TRdfForm::UpdateDisabledState()
{
    const bool disabled = CurrentTask && CurrentTask->Disabled;
    TRdfNode *node = Selected();
    cbTaskSchedule->setEnabled(!disabled);
    // Priority only counts among the members of a sequence.
    cbPriority->setEnabled(!disabled && node && node->Parent() && node->Parent()->Kind() != rokRoot);
    for (QCheckBox *box : WeekDayBoxes)
        box->setEnabled(!disabled);
    UpdateScheduleEdits();
}

void TRdfForm::TaskEdited(bool rebuild)
{
    if (FFilling)
        return;
    if (rebuild)
        BeginPreviewUpdate();
    FDocument.Edited();
    if (rebuild)
        EndPreviewUpdate();
}

void TRdfForm::IntegerEditChange(QLineEdit *edit)
{
    if (FFilling)
        return;
    const bool screen = edit == edScreenWidth || edit == edScreenHeight;
    TNumberField field;
    if (screen) {
        field = edit == edScreenWidth ? TNumberField::ScreenWidth : TNumberField::ScreenHeight;
    } else {
        const auto it = std::find(ScheduleEdits.begin(), ScheduleEdits.end(), edit);
        if (it == ScheduleEdits.end() || !CurrentTask)
            return;
        field = ScheduleFields()[size_t(it - ScheduleEdits.begin())];
    }
    const TNumberCheck check = CheckNumber(field, edit->text());
    if (!screen) {
        SetTaskFieldValue(*CurrentTask, field, check.Value);
        FDocument.Edited();
    }
    if (check.Refused) {
        MessageBox(LoadResString(SError), check.Message);
        edit->setText(check.Text);
        edit->selectAll();
        edit->setFocus();
    }
}

void TRdfForm::ScreenEditExit(QLineEdit *edit)
{
    if (FFilling)
        return;
    const bool isWidth = edit == edScreenWidth;
    const TNumberField field = isWidth ? TNumberField::ScreenWidth : TNumberField::ScreenHeight;
    const TNumberCheck check = CheckNumber(field, edit->text(), true);
    if (check.Refused) {
        MessageBox(LoadResString(SError), check.Message);
        edit->setText(check.Text);
    }
    bool ok = false;
    edit->text().trimmed().toInt(&ok);
    if (!ok)
        return;  // a text that does not convert leaves the size
    const int32_t value = check.Value;
    TRdfObject &root = FDocument.Root();
    if ((isWidth ? root.Width : root.Height) == value)
        return;
    BeginPreviewUpdate();
    FDocument.SetScreenSize(isWidth ? value : root.Width, isWidth ? root.Height : value);
    FDocument.ClampTaskAreas(FDocument.RootNode());
    EndPreviewUpdate();
    FDocument.Edited();
    FFilling = true;
    edit->setText(QString::number(isWidth ? root.Width : root.Height));
    FFilling = false;
}

void TRdfForm::BorderColorClick()
{
    if (!CurrentTask)
        return;
    std::unique_ptr<TColorEditor> editor;
    switch (SignColorType) {
    case 0: case 3: editor = std::make_unique<TSingleBackColorEdit>(SignColorType, this); break;
    case 1: editor = std::make_unique<TBiBackColorEditor>(SignColorType, this); break;
    case 2: editor = std::make_unique<TTriBackColorEditor>(SignColorType, this); break;
    case 4: case 7: editor = std::make_unique<TBiColorEditor>(SignColorType, this); break;
    case 6: editor = std::make_unique<TSingleColorEditor>(SignColorType, this); break;
    case 8: break;
    default: editor = std::make_unique<TTriColorEditor>(SignColorType, this); break;
    }
    TColor color = CurrentTask->BorderColor;
    bool picked = false;
    if (editor) {
        editor->SetColor(color, true);
        picked = editor->Execute();
        if (picked)
            color = editor->GetColor();
    } else {
        const QColor c = QColorDialog::getColor(ToQColor(color), this);
        picked = c.isValid();
        if (picked)
            color = FromQColor(c);
    }
    if (picked) {
        CurrentTask->BorderColor = color;
        BorderColorPanel->SetColor(color);
    }
    TaskEdited(true);
}

void TRdfForm::btnChangeActiveAreaClick()
{
    TRdfNode *node = Selected();
    if (node && node->Kind() == rokFrame)
        node = node->Parent();
    if (!node || !node->Task())
        return;
    TRdfTask &task = *node->Task();
    const int32_t oldLeft = task.Left;
    const int32_t oldTop = task.Top;
    TSetTaskRectDlg dlg(FDocument, node, this);
    BeginPreviewUpdate();
    SetPreviewsPaused(true);
    dlg.Prepare();
    OnRunDialog(dlg);
    if (node->Kind() == rokSequence)
        MoveSequenceMembers(node, task.Left - oldLeft, task.Top - oldTop);
    else if (ContainerNode && ContainerNode->Kind() == rokSequence)
        for (int i = 0; i < ContainerNode->Count(); ++i)
            if (const TRdfTask *member = ContainerNode->Child(i)->Task())
                GrowSequenceAround(*ContainerNode->Task(), *member);
    TreeView1Change();
    FDocument.Edited();
    SetPreviewsPaused(false);
    EndPreviewUpdate();
}

// ---- Frame page ----------------------------------------------------------------------------

void TRdfForm::UpdateFramePanel()
{
    TRdfFrame *frame = CurrentFrame;
    TRdfTask *task = CurrentTask;
    if (!frame || !task)
        return;
    ++BusyCount;
    FFilling = true;
    switch (frame->FrameKind) {
    case TRdfFrame::fkImage:
        labFrameSource->setText(LoadResString(SImageSource) + QStringLiteral(": ") + frame->SourceName);
        break;
    case TRdfFrame::fkGifFrame:
        labFrameSource->setText(
            FormatCatalogue(LoadResString(SImageSourceIndex), {task->SourceName, QString::number(frame->Index + 1)}));
        break;
    default:
        labFrameSource->setText(
            FormatCatalogue(LoadResString(SImageSourcePage), {task->SourceName, QString::number(frame->Index + 1)}));
        break;
    }
    // Codes outside the tables are stored as shown.
    NormaliseFrameCodes(*task, *frame);
    cbFrameMethodIn->setCurrentIndex(MethodInIndex(frame->MethodIn.Effect));
    cbFrameMethodOut->setCurrentIndex(MethodOutIndex(frame->MethodOut.Effect));
    cbFramePause->setCurrentIndex(PauseIndex(frame->Pause));
    const TFrameControls controls = FrameControls(*task, *frame);
    for (QWidget *combo : {static_cast<QWidget *>(cbFrameMethodIn), static_cast<QWidget *>(cbFrameMethodOut),
                           static_cast<QWidget *>(cbFramePause)})
        combo->setEnabled(controls.Combos);
    chkRotate->setEnabled(controls.RotateEnabled);
    chkRotate->setChecked(controls.RotateChecked);
    UpdateMethodButtons();
    UpdateGapControls();
    FFilling = false;
    --BusyCount;
}

void TRdfForm::UpdateMethodButtons()
{
    if (!CurrentFrame || !CurrentTask)
        return;
    const TFrameControls c = FrameControls(*CurrentTask, *CurrentFrame);
    const TRdfMethod *methods[2] = {&CurrentFrame->MethodIn, &CurrentFrame->MethodOut};
    const bool speed[2] = {c.InSpeed, c.OutSpeed};
    const bool direction[2] = {c.InDirection, c.OutDirection};
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < 8; ++i)
            MetParamButtons[size_t(SpeedTags[side] + i)]->setEnabled(speed[side]);
        for (int i = 0; i < 6; ++i)
            MetParamButtons[size_t(DirectionTags[side] + i)]->setEnabled(direction[side]);
        MetParamButtons[size_t(SpeedTags[side] + SpeedButton(methods[side]->Speed) - 1)]->setChecked(true);
        MetParamButtons[size_t(DirectionTags[side] + DirectionButton(methods[side]->Direction))]->setChecked(true);
    }
}

void TRdfForm::UpdateGapControls()
{
    const TRdfTask *task = CurrentTask;
    const bool on = chkRotate->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{edRotateGapWidth, cbRotateGapUnit, RotateLeftSpeedButton,
                                                       RotateUpSpeedButton})
        w->setEnabled(on);
    if (!task)
        return;
    const bool up = task->RotateDir == 1;
    labGap->setText(LoadResString(up ? SGapHeight : SGapWidth));
    edRotateGapWidth->setText(QString::number(up ? task->GapHeight : task->GapWidth));
    cbRotateGapUnit->setCurrentIndex(std::clamp(up ? task->GapHeightUnit : task->GapWidthUnit, 0, 1));
    (up ? RotateUpSpeedButton : RotateLeftSpeedButton)->setChecked(true);
}

void TRdfForm::FrameEdited(bool restart)
{
    if (FFilling)
        return;
    FDocument.Edited();
    if (restart) {
        RestartPreviews();
    }
}

void TRdfForm::OnMetParamClick(int tag)
{
    if (!CurrentFrame || FFilling)
        return;
    TRdfMethod &method = tag < 20 ? CurrentFrame->MethodIn : CurrentFrame->MethodOut;
    const int local = tag % 20;
    if (local >= 1 && local <= 8)
        method.Speed = SpeedCode(local);
    else if (local >= 11 && local <= 16)
        method.Direction = uint8_t(local - 11);
    FrameEdited(true);
}

void TRdfForm::RotateChanged(bool scrolling, int direction)
{
    TRdfNode *frameNode = Selected();
    if (BusyCount != 0 || !frameNode || frameNode->Kind() != rokFrame || !CurrentTask)
        return;
    TRdfNode *taskNode = frameNode->Parent();
    const uint16_t kind = CurrentTask->SourceKind;
    const bool text = kind >= TRdfTask::skTextPages && kind <= TRdfTask::skTextUp;
    const bool scrollingTask = kind == TRdfTask::skTextLeft || kind == TRdfTask::skTextUp;
    if (!text || (direction >= 0 && !scrollingTask)) {
        UpdateGapControls();
        return;
    }
    ++BusyCount;
    BeginPreviewUpdate();
    SetPreviewsPaused(true);
    if (direction >= 0)
        CurrentTask->RotateDir = uint8_t(direction);
    const int index = taskNode->IndexOf(frameNode);
    try {
        RebuildTextFrames(FDocument, taskNode, scrolling);
    } catch (const std::exception &e) {
        Inform(LoadResString(SError), QString::fromUtf8(e.what()));
    }
    FExpanded.insert(taskNode);
    RebuildTree();
    if (taskNode->Count() > 0)
        Select(taskNode->Child(std::min(index, taskNode->Count() - 1)));
    else
        Select(taskNode);
    SetPreviewsPaused(false);
    --BusyCount;
    EndPreviewUpdate();
}

void TRdfForm::GapEdited()
{
    if (!CurrentTask || FFilling)
        return;
    bool ok = false;
    const int value = edRotateGapWidth->text().trimmed().toInt(&ok);
    if (!ok)
        return;
    if (CurrentTask->RotateDir == 1) {
        CurrentTask->GapHeight = value;
        CurrentTask->GapHeightUnit = cbRotateGapUnit->currentIndex();
    } else {
        CurrentTask->GapWidth = value;
        CurrentTask->GapWidthUnit = cbRotateGapUnit->currentIndex();
    }
    FDocument.Edited();
}

void TRdfForm::GapUnitChanged(int unit)
{
    if (!CurrentTask)
        return;
    const bool up = CurrentTask->RotateDir == 1;
    bool ok = false;
    const int value = edRotateGapWidth->text().trimmed().toInt(&ok);
    if (!ok)
        return;
    const int converted = ConvertGap(value, up ? CurrentTask->Height : CurrentTask->Width, unit == 1);
    edRotateGapWidth->setText(QString::number(converted));
    GapEdited();
}

void TRdfForm::btnDuplicateFrameClick()
{
    TRdfNode *frameNode = Selected();
    if (!frameNode || !frameNode->Frame() || !frameNode->Parent())
        return;
    TRdfNode *taskNode = frameNode->Parent();
    TCopyFrameDlg dlg(this);
    dlg.setWindowTitle(FormatCatalogue(LoadResString(SDuplicateFrameSettings), {taskNode->Caption()}));
    dlg.Edit1->setText(frameNode->Caption());
    for (int i = 0; i < taskNode->Count(); ++i) {
        auto *item = new QListWidgetItem(taskNode->Child(i)->Caption(), dlg.CheckListBox1);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsSelectable |
                       (taskNode->Child(i) == frameNode ? Qt::NoItemFlags : Qt::ItemIsEnabled));
        item->setCheckState(Qt::Checked);
    }
    dlg.ReadSettings();
    bool accepted = false;
    connect(&dlg, &QDialog::accepted, this, [&] { accepted = true; });
    OnRunDialog(dlg);
    if (!accepted)
        return;
    dlg.WriteSettings();
    std::vector<TRdfFrame *> targets;
    for (int i = 0; i < taskNode->Count(); ++i)
        if (dlg.IsChecked(i) && taskNode->Child(i) != frameNode)
            targets.push_back(taskNode->Child(i)->Frame());
    DuplicateFrameSettings(FDocument, *frameNode->Frame(), targets, dlg.cbCopyMetIn->isChecked(),
                           dlg.cbCopyMetOut->isChecked(), dlg.cbCopyPause->isChecked());
    RestartPreviews();
}

// ---- Previews and carried files ---------------------------------------------------------------

void TRdfForm::SetPreviewsPaused(bool paused)
{
    FPreview->SetPaused(paused);
    FWindowPreview->SetPaused(paused);
}

void TRdfForm::BeginPreviewUpdate()
{
    FPreview->Preview().BeginUpdate();
    FWindowPreview->Preview().BeginUpdate();
}

void TRdfForm::EndPreviewUpdate()
{
    for (TPreviewWidget *preview : {FPreview.get(), FWindowPreview.get()}) {
        preview->Preview().EndUpdate();
        if (!preview->Preview().IsUpdating())
            preview->Rebuild(FDocument.RootNode(), Selected());
    }
}

void TRdfForm::RestartPreviews()
{
    FPreview->Restart();
    FWindowPreview->Restart();
}

void TRdfForm::ReleasePreviewWindow()
{
    if (RdfPreviewHost && RdfPreviewHost->HostedPreview() == FWindowPreview.get())
        RdfPreviewHost->SetPreview(nullptr);
}

void TRdfForm::StartRefreshThread()
{
    FRefresher->StartRefreshThread();
}

void TRdfForm::Refreshed(bool copied)
{
    if (!copied)
        return;
    FDocument.Modified = true;
    FDocument.SourcesSent = false;
    if (FHost)
        FHost->PostDocChanged();
}

void TRdfForm::SyncAllSources(bool report)
{
    BeginPreviewUpdate();
    SetPreviewsPaused(true);
    StartRefreshThread();
    TRdfNode *selected = Selected();
    TRdfNode *parent = selected ? selected->Parent() : nullptr;
    const int index = parent ? parent->IndexOf(selected) : -1;
    const auto restore = [&] {
        if (parent && parent->Count() > 0)
            Select(parent->Child(std::clamp(index, 0, parent->Count() - 1)));
        else if (parent)
            Select(parent);
        SetPreviewsPaused(false);
        EndPreviewUpdate();
    };
    try {
        SyncSources(FDocument, FDocument.RootNode());
    } catch (...) {
        restore();
        if (report)
            throw;
        return;
    }
    restore();
}

void TRdfForm::FormActivate()
{
    if (FHost)
        FHost->UpdateDocumentTools();
    SyncAllSources(false);
    if (RdfPreviewHost)
        RdfPreviewHost->SetPreview(FWindowPreview.get());
}

bool TRdfForm::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    else if (event->type() == QEvent::WindowDeactivate)
        FPreview->SetPaused(true);
    return QWidget::event(event);
}

void TRdfForm::closeEvent(QCloseEvent *event)
{
    if (FDocument.Modified) {
        const QMessageBox::StandardButton answer =
            MessageBox(LoadResString(SCloseFile), FormatCatalogue(LoadResString(SSaveChangesToFmt), {FDocument.FileName}),
                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        SetPreviewsPaused(true);
        // A save that fails counts as Cancel.
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Yes && CMDocSave() == 0)) {
            event->ignore();
            return;
        }
    }
    SetPreviewsPaused(true);
    ReleasePreviewWindow();
    if (FHost)
        FHost->ResetDocumentTools();
    event->accept();
}

// ---- Document messages --------------------------------------------------------------------------

void TRdfForm::SetFileName(const QString &fileName)
{
    if (fileName.compare(FDocument.FileName, Qt::CaseInsensitive) == 0 && !FDocument.FileName.isEmpty())
        return;
    FDocument.FileName = fileName;
    setWindowTitle(fileName);
}

int TRdfForm::CMDocModified()
{
    return FDocument.Modified ? 1 : 0;
}

int TRdfForm::CMDocSave()
{
    return FSaver.Save(FDocument.FileName);
}

int TRdfForm::CMDocSaveAs()
{
    return FSaver.SaveAs();
}

int TRdfForm::CMDocLoad()
{
    try {
        FDocument.LoadFromFile(FDocument.FileName);
    } catch (const std::exception &e) {
        Inform(LoadResString(SError), QString::fromUtf8(e.what()));
        return 0;
    }
    if (FHost)
        FHost->AddRecentFile(FDocument.FileName);
    FExpanded.insert(FDocument.RootNode());
    RebuildTree();
    Select(FDocument.RootNode());
    try {
        SyncAllSources(true);
    } catch (const std::exception &e) {
        Inform(LoadResString(SError), QString::fromUtf8(e.what()));
    }
    // Reading is no edit: a sync that followed changed files marks the
    // document, a plain read does not.
    return 1;
}

QString TRdfForm::CMDocFileName()
{
    return FDocument.FileName;
}

int TRdfForm::CMDocBeforeSend()
{
    // The check runs whatever "Enable Warnings" says.
    // A frame the file keeps under the root has no area to collide.
    TRdfNode *root = FDocument.RootNode();
    std::vector<TRdfNode *> nodes;
    std::vector<const TRdfTask *> tasks;
    for (int i = 0; i < root->Count(); ++i)
        if (const TRdfTask *task = root->Child(i)->Task()) {
            nodes.push_back(root->Child(i));
            tasks.push_back(task);
        }
    int first = -1, second = -1;
    if (FindOverlappingTasks(tasks, first, second) &&
        !IgnoreOverlap(OnRunDialog, nodes[size_t(first)]->Caption(), nodes[size_t(second)]->Caption(), this)) {
        Select(nodes[size_t(first)]);
        btnChangeActiveAreaClick();
        return 1;
    }
    // A carried file that cannot be read stops the send with its message.
    try {
        SyncAllSources(true);
        FDocument.MarkUsedSources(FDocument.RootNode());
    } catch (const std::exception &e) {
        Inform(LoadResString(SError), QString::fromUtf8(e.what()));
        return 1;
    }
    return 0;
}

void TRdfForm::CMDocRefreshSources()
{
    StartRefreshThread();
}

void TRdfForm::CMDocResetSent()
{
    TRdfSources &sources = FDocument.Sources();
    QMutexLocker locker(&sources.Lock());
    for (int i = 0; i < sources.Count(); ++i)
        sources.Items(i)->Sent = false;
    FDocument.SourcesSent = false;
}

void TRdfForm::CMAppActivated()
{
    if (FHost)
        FHost->UpdateDocumentTools();
    SyncAllSources(true);
}

void TRdfForm::CMAppDeactivated()
{
    SetPreviewsPaused(true);
}

// ---- Sending ------------------------------------------------------------------------------------

TSendPlan TRdfForm::PlanSend(bool full)
{
    // The refresh that the send started runs on its own thread: a file
    // edited just before the send must not miss it, so one pass runs here
    // (under the sources' lock, after any pass still running).
    Refreshed(FDocument.Sources().Refresh());
    FSend = std::make_unique<TScheduleSend>(FDocument);
    return FSend->Plan(full);
}

TSendFile TRdfForm::MakeSendFile(int index)
{
    if (!FSend)
        throw std::logic_error("TRdfForm::MakeSendFile without a plan");
    return FSend->MakeFile(index);
}

QByteArray TRdfForm::WriteAutorunRdf()
{
    TStreamWriter script;
    ::WriteAutorunRdf(FDocument, script);
    return script.TakeData();
}

void TRdfForm::MarkSent(const TSendPlan &)
{
    if (FSend)
        FSend->MarkSent();
    FSend.reset();
}

void TRdfForm::SetPreviewPaused(bool paused)
{
    FPreview->SetPaused(paused);
}

void RegisterRdfForm()
{
    RegisterDocumentKind(TDocumentKind::Rdf, [](const TDocumentHosts &hosts, bool) -> QWidget * {
        return new TRdfForm(hosts.Documents);
    });
}
