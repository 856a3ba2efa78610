/*
 * Runs the schedule document window. A tree of root, sequences, tasks and frames sits over a
 * preview on the left, and a stack of pages for the selected node sits on the right. Every change
 * goes through TRdfDocument: its DocChanged signal rebuilds the tree from the document, and
 * NodeRemoving drops state that points into nodes about to go. Preview rebuilds are bracketed by
 * BeginPreviewUpdate and EndPreviewUpdate, so several steps cause one rebuild. The second preview
 * is handed to the shared preview window when the form is activated, and the host drives loading,
 * saving and sending through the CMDoc methods.
 */
#include "editors/widgets/rdfview.h"

#include "editors/rdfpages.h"
#include "editors/rdfpreview.h"
#include "editors/rdfrefresh.h"
#include "editors/rdfscript.h"
#include "editors/schedulesend.h"
#include "editors/taskarea.h"
#include "editors/widgets/copyframe.h"
#include "editors/widgets/previewloader.h"
#include "editors/widgets/previewwidget.h"
#include "editors/widgets/rdfframepage.h"
#include "editors/widgets/rdficons.h"
#include "editors/widgets/rdfrootpage.h"
#include "editors/widgets/rdftaskpage.h"
#include "editors/widgets/taskrectdlg.h"
#include "foundation/common.h"
#include "foundation/resstrings.h"
#include "foundation/widgets/kqdlgs.h"
#include "foundation/widgets/menus.h"
#include "platform/filenames.h"
#include "platform/settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

// The preview window shared by every schedule window; while it is null, double-clicks and
// activation hand no preview anywhere.
IRdfPreviewHost *RdfPreviewHost = nullptr;

namespace {

// The settings key under which window size, work folder, warnings and splitter sizes are kept.
const QString RdfKey = QStringLiteral("\\Rdf");
// One handler for the whole file, shared by every TRdfForm and passed to RunMessageBox with each
// box.
TRdfForm::TMessageBoxHandler messageBoxHandler;

// AddTreeItems stores each node's address as a quintptr under Qt::UserRole; a null item gives a
// null node.
TRdfNode *NodeOf(const QTreeWidgetItem *item)
{
    return item ? reinterpret_cast<TRdfNode *>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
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
    // run decides how the dialog is shown; the form passes its OnRunDialog.
    run(dlg);
    // The check box answers "do not show", so the result is its opposite and goes straight into
    // "Enable Warnings".
    return !check->isChecked();
}

// "Active Area Overlapped": true only for "Ignore"; its close box stops.
bool IgnoreOverlap(const std::function<void(QDialog &)> &run, const QString &first, const QString &second,
                   QWidget *parent)
{
    QDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("BeforeSendDlg"));
    dlg.setWindowTitle(QStringLiteral("Active Area Overlapped"));
    // The message names the two overlapping tasks by caption, first and second.
    auto *text = new QLabel(FormatCatalogue(LoadResString(SAreasOverlapped), {first, second}), &dlg);
    text->setObjectName(QStringLiteral("labConflictInfo"));
    text->setWordWrap(true);
    auto *ignore = new QPushButton(QStringLiteral("Ignore. I know what will happen."), &dlg);
    ignore->setObjectName(QStringLiteral("btnIgnore"));
    auto *stop = new QPushButton(QStringLiteral("Stop. I need to adjust the active area first"), &dlg);
    stop->setObjectName(QStringLiteral("btnStop"));
    stop->setDefault(true);
    // Only the Ignore button sets the flag; Stop, Escape and the close box all leave it false.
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

} // namespace

// The tree: a mouse press selects first; a drop goes through the document's
// rules, never Qt's own move.
class TRdfTreeWidget : public QTreeWidget {
public:
    explicit TRdfTreeWidget(QWidget *parent) : QTreeWidget(parent) {}
    std::function<void(TRdfNode *source, TRdfNode *destination)> OnDrop;
    // True while an item's caption is open for inline editing, so the Delete key then goes to the
    // editor.
    bool Editing() const { return state() == EditingState; }

protected:
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        QTreeWidget::dragMoveEvent(event);
        // Accepting every position keeps the drop allowed anywhere; whether the move happens is
        // left to the document's DropNode.
        event->accept();  // every position is accepted
    }
    void dropEvent(QDropEvent *event) override
    {
        // A press selects first, so the current item is the dragged one; dropping on empty space
        // gives a null destination.
        TRdfNode *source = NodeOf(currentItem());
        TRdfNode *destination = NodeOf(itemAt(event->position().toPoint()));
        // IgnoreAction keeps Qt's InternalMove from moving items itself; the tree is rebuilt from
        // the document after a drop.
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
    // The default size stands until ReadSettings loads the stored screen size.
    FDocument.SetScreenSize(128, 32);
    // The refresher copies changed source files on its own thread; Finished reports whether
    // anything was copied.
    FRefresher = std::make_unique<TRdfRefresher>(FDocument.Sources());
    connect(FRefresher.get(), &TRdfRefresher::Finished, this, &TRdfForm::Refreshed);

    // One loader: a picture is decoded once for both previews.
    FLoader = std::make_unique<TSourcePreviewLoader>(FDocument.Sources());
    // FPreview sits under the tree; FWindowPreview is never placed in this form and is only lent
    // to the preview window.
    FPreview = std::make_unique<TPreviewWidget>(nullptr, nullptr, FLoader.get());
    FWindowPreview = std::make_unique<TPreviewWidget>(nullptr, nullptr, FLoader.get());
    FWindowPreview->setObjectName(QStringLiteral("WindowPreview"));
    for (TPreviewWidget *preview : {FPreview.get(), FWindowPreview.get()}) {
        // A double-click on either preview opens the shared preview window, when one exists.
        connect(preview, &TPreviewWidget::doubleClicked, this, [] {
            if (RdfPreviewHost)
                RdfPreviewHost->ShowPreviewWindow();
        });
        // A resize inside an update bracket does not rebuild; the bracket's closing rebuild covers
        // it.
        connect(preview, &TPreviewWidget::resized, this, [this, preview] {
            if (!preview->Preview().IsUpdating())
                preview->Rebuild(FDocument.RootNode(), Selected());
        });
    }

    // Returns an empty string on cancel, which callers test; a picked file's folder becomes the
    // next starting folder.
    OnPickFile = [this](const QString &filter) {
        TKQOpenDialog dialog(this);
        dialog.SetFilter(filter);
        if (!FWorkDir.isEmpty())
            dialog.setDirectory(FWorkDir);
        if (!dialog.Execute())
            return QString();
        // The work folder is kept with a trailing slash.
        FWorkDir = QFileInfo(dialog.FileName()).absolutePath() + QLatin1Char('/');
        return dialog.FileName();
    };
    OnPickSaveName = [this](const QString &fileName) {
        QString filter = LoadResString(SScriptFilter);
        // Only the text before the first '|' of the script filter is offered to the save dialog.
        filter = filter.section(QLatin1Char('|'), 0, 0);
        return QFileDialog::getSaveFileName(this, QString(), fileName, filter);
    };
    // Every dialog the form runs goes through OnRunDialog, so how dialogs are run can be replaced
    // in one place.
    OnRunDialog = [](QDialog &dialog) { dialog.exec(); };

    // FSaver asks for a name, writes the file, renames the window and reports errors through these
    // callbacks.
    FSaver.Host = FHost;
    FSaver.DefaultExtension = QStringLiteral("rdf");
    FSaver.Write = [this](const QString &name) { FDocument.SaveToFile(name); };
    FSaver.PickName = [this] { return OnPickSaveName(FDocument.FileName); };
    FSaver.Rename = [this](const QString &name) { SetFileName(name); };
    FSaver.ShowError = [this](const QString &message) { Inform(LoadResString(SError), message); };

    CreateMenus();
    CreatePages();

    // The tree is rebuilt first, so the rebuild that closes a removal lock binds the previews to
    // the new tree's selection.
    connect(&FDocument, &TRdfDocument::DocChanged, this, [this] {
        RebuildTree();
        if (FRemovalLock) {
            FRemovalLock = false;
            EndPreviewUpdate();
        }
        if (FHost)
            FHost->PostDocChanged();
    });
    // A reset document has new nodes, so the stored expanded addresses are dropped.
    connect(&FDocument, &TRdfDocument::DocReset, this, [this] { FExpanded.clear(); });
    connect(&FDocument, &TRdfDocument::NodeRemoving, this, &TRdfForm::OnNodeRemoving);

    // Runs after the menus and pages exist, since it sizes the splitter and the preview panel and
    // sets "Enable Warnings".
    ReadSettings();
    FExpanded.insert(FDocument.RootNode());
    RebuildTree();
    Select(FDocument.RootNode());
}

TRdfForm::~TRdfForm()
{
    // From here on event() no longer runs activation work for this form.
    FDestroying = true;
    WriteSettings();
    // The preview window stops showing FWindowPreview before that widget is destroyed with the
    // form.
    ReleasePreviewWindow();
    // The refresh pass ends before the sources it copies go.
    FRefresher.reset();
}

void TRdfForm::CreateMenus()
{
    // The main window shows these menus in its menu bar while the window is
    // active; their shortcuts then work whichever control has the focus.
    mnEdit = NewMenu(this, "mnEdit", QStringLiteral("&Edit"), 900);
    mnView = new QMenu(QStringLiteral("&View"), this);
    mnView->setObjectName(QStringLiteral("mnView"));
    // Adds a named menu item and connects it to one of the form's slots.
    const auto action = [this](QMenu *menu, const char *name, const QString &text, void (TRdfForm::*slot)()) {
        QAction *a = AddMenuItem(menu, name, text);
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
    // The Edit items are enabled afresh each time the menu opens.
    connect(mnEdit, &QMenu::aboutToShow, this, &TRdfForm::OnEditMenuClick);
    // Paste follows what the clipboard holds.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &TRdfForm::OnEditMenuClick);
    // Checked by default; ReadSettings loads the stored state and each new task's warning may turn
    // it off.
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
    // InternalMove gives the drag its look, but the move itself is done by OnDrop.
    TreeView1->setDragDropMode(QAbstractItemView::InternalMove);
    TreeView1->setDefaultDropAction(Qt::MoveAction);
    // A caption can be renamed with the platform's edit key or by clicking an item that is already
    // selected.
    TreeView1->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter turns the Delete key into a node deletion while no caption is being edited.
    TreeView1->installEventFilter(this);
    // The source is selected again only when the document accepted the move; the bracket rebuilds
    // the previews once either way.
    tree->OnDrop = [this](TRdfNode *source, TRdfNode *destination) {
        BeginPreviewUpdate();
        if (FDocument.DropNode(source, destination))
            Select(source);
        EndPreviewUpdate();
    };
    // clear() and setCurrentItem during RebuildTree raise these signals too; FRebuilding makes all
    // four handlers ignore them.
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
    // The item under the cursor is selected before the shared actions are enabled for it.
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
    // The pages take the form as their IRdfPageHost for message boxes and preview brackets.
    FFramePage = new TRdfFramePage(FDocument, *this, Notebook);
    FTaskPage = new TRdfTaskPage(FDocument, *this, Notebook);
    FRootPage = new TRdfRootPage(FDocument, *this, Notebook);
    Notebook->addWidget(FFramePage);
    Notebook->addWidget(FTaskPage);
    Notebook->addWidget(FRootPage);
    connect(FTaskPage, &TRdfTaskPage::changeAreaClicked, this, &TRdfForm::btnChangeActiveAreaClick);
    connect(FFramePage, &TRdfFramePage::duplicateClicked, this, &TRdfForm::btnDuplicateFrameClick);
    // The frame page shows the image size that the preview reports.
    connect(FPreview.get(), &TPreviewWidget::sizeTextChanged, FFramePage, &TRdfFramePage::ShowImageSize);
    // Help (F1) takes the context of the control or its nearest holder.
    setProperty("HelpContext", 202);

    Splitter = new QSplitter(Qt::Horizontal, this);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->addWidget(left);
    Splitter->addWidget(Notebook);
    // Extra width goes to the pages, not the tree.
    Splitter->setStretchFactor(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Splitter);
}

// ---- Settings -------------------------------------------------------------------------

void TRdfForm::ReadSettings()
{
    {
        // The block ends key's lifetime before the screen settings are read.
        const RegistryKey key(RdfKey);
        const int w = key.ReadInteger(QStringLiteral("Width"), 0);
        const int h = key.ReadInteger(QStringLiteral("Height"), 0);
        // A stored size is used only when both sides are positive.
        if (w > 0 && h > 0)
            resize(w, h);
        FWorkDir = key.ReadString(QStringLiteral("WorkDir"));
        miEnableWarnings->setChecked(key.ReadBool(QStringLiteral("EnableWarnings"), true));
        // Defaults to 220 and never goes below 1; the pages get the rest, for example 580 of 800.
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
    // Inside the MDI frame, maximised and minimised belong to the frame, not to this widget.
    MDIChildMaximized = frame->isMaximized();
    // Size, work folder and warning state are stored only from a normal window, so a maximised or
    // minimised size never replaces the stored one.
    if (!(frame->isMinimized() || frame->isMaximized())) {
        key.WriteInteger(QStringLiteral("Width"), width());
        key.WriteInteger(QStringLiteral("Height"), height());
        key.WriteString(QStringLiteral("WorkDir"), FWorkDir);
        key.WriteBool(QStringLiteral("EnableWarnings"), miEnableWarnings->isChecked());
    }
    // value(0) gives 0 when the splitter has no sizes; the stored width is still at least 1.
    key.WriteInteger(QStringLiteral("Preview1Width"), std::max(1, Splitter->sizes().value(0)));
    key.WriteInteger(QStringLiteral("Preview1Height"), std::max(1, Panel3->height()));
    // The screen size goes to the shared configuration, not to this window's key.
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
    // The shared handler, when set, takes the box in place of a real dialog.
    return RunMessageBox(this, FHost, messageBoxHandler, caption, text, buttons);
}

bool TRdfForm::Confirm(const QString &caption, const QString &text)
{
    // Any answer but Yes, including closing the box, counts as no.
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
    // A linear walk over every item; null when the node is not in the tree.
    for (QTreeWidgetItemIterator it(TreeView1); *it; ++it)
        if (NodeOf(*it) == node)
            return *it;
    return nullptr;
}

void TRdfForm::Select(TRdfNode *node)
{
    QTreeWidgetItem *item = ItemOf(node);
    // A node not in the tree, null included, falls back to the root item.
    if (!item)
        item = TreeView1->topLevelItem(0);
    // setCurrentItem on the current item raises no signal, so the pages are refreshed directly.
    if (item == TreeView1->currentItem())
        TreeView1Change();
    else
        TreeView1->setCurrentItem(item);
}

void TRdfForm::AddTreeItems(QTreeWidgetItem *item, TRdfNode *node)
{
    item->setText(0, node->Caption());
    item->setIcon(0, RdfNodeIcon(node->ImageIndex()));
    // The node's address is what NodeOf reads back.
    item->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(node)));
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    // Only nodes the document allows to be renamed open an inline editor.
    if (TRdfDocument::CanRename(node))
        flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    for (int i = 0; i < node->Count(); ++i)
        AddTreeItems(new QTreeWidgetItem(item), node->Child(i));
    // Expansion comes from FExpanded, so it survives each rebuild.
    item->setExpanded(FExpanded.count(node) > 0);
}

void TRdfForm::RebuildTree()
{
    // Taken before clear() removes the items that hold the node.
    TRdfNode *selected = Selected();
    FRebuilding = true;
    TreeView1->clear();
    auto *root = new QTreeWidgetItem(TreeView1);
    // The root is always expanded.
    FExpanded.insert(FDocument.RootNode());
    AddTreeItems(root, FDocument.RootNode());
    // A selected node no longer in the document has no item, and the root takes the selection.
    QTreeWidgetItem *current = selected ? ItemOf(selected) : nullptr;
    TreeView1->setCurrentItem(current ? current : root);
    FRebuilding = false;
    // A selection that went away moves to the page of where it went.
    if (!current || FSelectionRemoved) {
        FSelectionRemoved = false;
        TreeView1Change();
    }
}

// Runs for a node about to be removed, before the document drops it.
void TRdfForm::OnNodeRemoving(TRdfNode *node)
{
    // Expanded entries inside the removed subtree would point to freed nodes.
    for (auto it = FExpanded.begin(); it != FExpanded.end();)
        it = node->Contains(*it) ? FExpanded.erase(it) : std::next(it);
    // The previews may play the node: they hold still until the change that
    // removes it is done and then bind anew.
    if (!FRemovalLock) {
        // One lock per change, however many nodes that change removes; DocChanged ends it.
        FRemovalLock = true;
        BeginPreviewUpdate();
    }
    // The pages may show an object that is about to go.
    TRdfNode *selected = Selected();
    if (selected && node->Contains(selected)) {
        FRebuilding = true;
        // The selection moves to the parent without running the pages; RebuildTree then shows the
        // parent's page because FSelectionRemoved is set.
        TreeView1->setCurrentItem(ItemOf(node->Parent()));
        FRebuilding = false;
        FSelectionRemoved = true;
        // The pages drop their pointer to the node before it goes.
        FTaskPage->Forget();
        FFramePage->Forget();
    }
}

void TRdfForm::TreeView1Change()
{
    TRdfNode *node = Selected();
    if (!node)
        return;
    BeginPreviewUpdate();
    // Every task area is clamped to the screen before any page shows it.
    FDocument.ClampTaskAreas(FDocument.RootNode());
    // Modified is written back below, so selecting a node, with the clamp and the page fills it
    // runs, leaves the document's modified state as it was.
    const bool modified = FDocument.Modified;
    // ContainerNode is read later by the area dialog to grow a sequence around its members.
    ContainerNode = FDocument.ContainerOf(node);
    switch (node->Kind()) {
    case rokRoot:
        FRootPage->Show();
        Notebook->setCurrentWidget(FRootPage);
        break;
    case rokTask:
    case rokSequence:
        FTaskPage->Show(node);
        Notebook->setCurrentWidget(FTaskPage);
        break;
    // Any other kind is a frame.
    default:
        FFramePage->Show(node);
        Notebook->setCurrentWidget(FFramePage);
        break;
    }
    // The previews rebuild for the new selection.
    EndPreviewUpdate();
    OnEditMenuClick();
    FDocument.Modified = modified;
    if (FHost)
        FHost->PostDocChanged();
}

void TRdfForm::TreeView1Edited(QTreeWidgetItem *item)
{
    TRdfNode *node = NodeOf(item);
    // itemChanged also fires for icon and flag changes; an unchanged caption is skipped.
    if (!node || item->text(0) == node->Caption())
        return;
    const QString text = item->text(0);
    // The tree is rebuilt from the document either way (DocChanged, or here).
    if (!FDocument.RenameNode(node, text))
        QMetaObject::invokeMethod(this, [this] { RebuildTree(); }, Qt::QueuedConnection);
}

bool TRdfForm::eventFilter(QObject *watched, QEvent *event)
{
    // Delete removes the selected node unless a caption editor is open; the key event is then
    // consumed.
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
    // Cut and Delete share the same rule.
    miEditCut->setEnabled(TRdfDocument::CanDelete(node));
    miEditDelete->setEnabled(TRdfDocument::CanDelete(node));
    const QMimeData *data = QApplication::clipboard()->mimeData();
    // Paste needs clipboard data that the document can place under the selected node.
    miEditPaste->setEnabled(data && TRdfDocument::CanPaste(node, *data));
}

void TRdfForm::miAddTaskClick()
{
    // The root holds at most RdfMaxRootChildren entries; a new task is refused before any file is
    // picked.
    if (FDocument.RootNode()->Count() >= RdfMaxRootChildren) {
        Inform(LoadResString(SAddTask), LoadResString(S64TasksExistNowNo));
        return;
    }
    // The filter pairs a description and its patterns, separated by '|'; the first pair offers
    // every supported type.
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
    // Add failures are caught and reported; with no node the bracket closes without a rebuild and
    // the previews keep what they had.
    BeginPreviewUpdate();
    try {
        node = task ? FDocument.AddTask(Selected(), fileName) : FDocument.AddImage(Selected(), fileName);
    } catch (const std::exception &e) {
        Inform(LoadResString(SError), QString::fromUtf8(e.what()));
    }
    if (node) {
        // The new node and its parent are expanded before the tree is rebuilt, so the new node is
        // visible.
        FExpanded.insert(node);
        FExpanded.insert(node->Parent());
        RebuildTree();
        Select(node);
    }
    LeavePreviewUpdate(node != nullptr);
    return node;
}

void TRdfForm::AddTaskFile(const QString &fileName)
{
    // The warning appears only for a task actually added while warnings are on; the area dialog
    // then opens for the new task, which Select has made current.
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
    // A null result selects the root, through Select's fallback.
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
    // The document's NodeRemoving brackets the preview update; pausing keeps the previews from
    // playing meanwhile.
    SetPreviewsPaused(true);
    // A null result leaves the clipboard untouched.
    if (QMimeData *data = FDocument.CutNode(node))
        QApplication::clipboard()->setMimeData(data);
    SetPreviewsPaused(false);
}

void TRdfForm::PasteFromClipboard()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    if (!data || !TRdfDocument::CanPaste(Selected(), *data))
        return;
    // The previews play what the tree shows: the pasted node with the rest.
    // A paste refused or of nothing leaves them playing.
    BeginPreviewUpdate();
    // Stays null when the paste adds nothing or throws, and the previews then are not rebuilt.
    TRdfNode *parent = nullptr;
    try {
        parent = FDocument.Paste(Selected(), *data);
        if (parent) {
            FExpanded.insert(parent);
            RebuildTree();
        }
    } catch (const std::exception &e) {
        Inform(LoadResString(SError), QString::fromUtf8(e.what()));
    }
    LeavePreviewUpdate(parent != nullptr);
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

void TRdfForm::btnChangeActiveAreaClick()
{
    TRdfNode *node = Selected();
    // A frame's area is its task's, so the dialog opens for the parent.
    if (node && node->Kind() == rokFrame)
        node = node->Parent();
    if (!node || !node->Task())
        return;
    TRdfTask &task = *node->Task();
    // The old corner gives the shift that the sequence's members must follow.
    const int32_t oldLeft = task.Left;
    const int32_t oldTop = task.Top;
    TSetTaskRectDlg dlg(FDocument, node, this);
    BeginPreviewUpdate();
    SetPreviewsPaused(true);
    dlg.Prepare();
    OnRunDialog(dlg);
    // For example, a sequence moved from Left 10 to 14 shifts each member by 4. A task inside a
    // sequence instead grows the sequence to hold every member.
    if (node->Kind() == rokSequence)
        MoveSequenceMembers(node, task.Left - oldLeft, task.Top - oldTop);
    else if (ContainerNode && ContainerNode->Kind() == rokSequence)
        for (int i = 0; i < ContainerNode->Count(); ++i)
            if (const TRdfTask *member = ContainerNode->Child(i)->Task())
                GrowSequenceAround(*ContainerNode->Task(), *member);
    // Refreshes the pages with the new area. The document is marked edited whether or not the
    // dialog changed anything.
    TreeView1Change();
    FDocument.Edited();
    SetPreviewsPaused(false);
    EndPreviewUpdate();
}

void TRdfForm::btnDuplicateFrameClick()
{
    TRdfNode *frameNode = Selected();
    // Duplicating needs a frame under a parent.
    if (!frameNode || !frameNode->Frame() || !frameNode->Parent())
        return;
    TRdfNode *taskNode = frameNode->Parent();
    TCopyFrameDlg dlg(this);
    dlg.setWindowTitle(FormatCatalogue(LoadResString(SDuplicateFrameSettings), {taskNode->Caption()}));
    dlg.Edit1->setText(frameNode->Caption());
    for (int i = 0; i < taskNode->Count(); ++i) {
        auto *item = new QListWidgetItem(taskNode->Child(i)->Caption(), dlg.CheckListBox1);
        // The source frame's row is not enabled, so it stays checked and cannot be changed; every
        // other row starts checked.
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsSelectable |
                       (taskNode->Child(i) == frameNode ? Qt::NoItemFlags : Qt::ItemIsEnabled));
        item->setCheckState(Qt::Checked);
    }
    dlg.ReadSettings();
    bool accepted = false;
    // OnRunDialog returns nothing, so acceptance is caught from the signal.
    connect(&dlg, &QDialog::accepted, this, [&] { accepted = true; });
    OnRunDialog(dlg);
    if (!accepted)
        return;
    dlg.WriteSettings();
    std::vector<TRdfFrame *> targets;
    // List rows follow the parent's children in order, so row i is child i; the source frame is
    // skipped again.
    for (int i = 0; i < taskNode->Count(); ++i)
        if (dlg.IsChecked(i) && taskNode->Child(i) != frameNode)
            targets.push_back(taskNode->Child(i)->Frame());
    DuplicateFrameSettings(FDocument, *frameNode->Frame(), targets, dlg.cbCopyMetIn->isChecked(),
                           dlg.cbCopyMetOut->isChecked(), dlg.cbCopyPause->isChecked());
    // The previews start over to play the copied settings.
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
    // Brackets nest: a preview rebuilds only when the outermost EndUpdate leaves IsUpdating false.
    FPreview->Preview().BeginUpdate();
    FWindowPreview->Preview().BeginUpdate();
}

void TRdfForm::EndPreviewUpdate()
{
    LeavePreviewUpdate(true);
}

// With rebuild false the bracket closes and the previews keep playing what they had.
void TRdfForm::LeavePreviewUpdate(bool rebuild)
{
    for (TPreviewWidget *preview : {FPreview.get(), FWindowPreview.get()}) {
        preview->Preview().EndUpdate();
        if (rebuild && !preview->Preview().IsUpdating())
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
    // Another window's preview, shown there now, is left alone.
    if (RdfPreviewHost && RdfPreviewHost->HostedPreview() == FWindowPreview.get())
        RdfPreviewHost->SetPreview(nullptr);
}

void TRdfForm::StartRefreshThread()
{
    FRefresher->StartRefreshThread();
}

void TRdfForm::Refreshed(bool copied)
{
    // A pass that copied nothing changes nothing.
    if (!copied)
        return;
    // A copied file changes the document and must be sent again.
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
    // The selection's place under its parent, kept so a nearby node can be selected once the sync
    // has run.
    const int index = parent ? parent->IndexOf(selected) : -1;
    const auto restore = [&] {
        // The old index is clamped to the children left; for example, index 4 with 3 children left
        // selects index 2, and with none the parent is selected.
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
    // Activation syncs without reporting failures.
    SyncAllSources(false);
    if (RdfPreviewHost)
        RdfPreviewHost->SetPreview(FWindowPreview.get());
}

bool TRdfForm::event(QEvent *event)
{
    // Once destruction has begun, activation no longer syncs sources or hands out the preview.
    if (FDestroying)
        return QWidget::event(event);
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    else if (event->type() == QEvent::WindowDeactivate)
        FPreview->SetPaused(true);
    return QWidget::event(event);
}

void TRdfForm::closeEvent(QCloseEvent *event)
{
    if (FDocument.Modified) {
        // No closes without saving; Cancel, or Yes with a save that returns 0, keeps the window
        // open.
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
    // The preview window lets go of this form's preview before the form closes.
    ReleasePreviewWindow();
    event->accept();
}

// ---- Document messages --------------------------------------------------------------------------

void TRdfForm::SetFileName(const QString &fileName)
{
    // The same name, by SameFileName's rule, changes neither the document nor the title.
    if (SameFileName(fileName, FDocument.FileName))
        return;
    FDocument.FileName = fileName;
    setWindowTitle(fileName);
}

int TRdfForm::CMDocModified()
{
    // 1 for a modified document, else 0.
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
        // A failed load returns 0 before the tree, recent files or sources are touched.
        FDocument.LoadFromFile(FDocument.FileName);
    } catch (const std::exception &e) {
        Inform(LoadResString(SError), QString::fromUtf8(e.what()));
        return 0;
    }
    // Only a file that loaded joins the recent list.
    if (FHost)
        FHost->AddRecentFile(FDocument.FileName);
    FExpanded.insert(FDocument.RootNode());
    RebuildTree();
    Select(FDocument.RootNode());
    try {
        // Sync errors are reported but still count as a successful load.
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
    // nodes and tasks run in step, so the indices FindOverlappingTasks gives name both the tasks
    // and their nodes.
    std::vector<TRdfNode *> nodes;
    std::vector<const TRdfTask *> tasks;
    for (int i = 0; i < root->Count(); ++i)
        if (const TRdfTask *task = root->Child(i)->Task()) {
            nodes.push_back(root->Child(i));
            tasks.push_back(task);
        }
    int first = -1, second = -1;
    // Overlap not ignored returns 1 with the first task selected and its area dialog open.
    if (FindOverlappingTasks(tasks, first, second) &&
        !IgnoreOverlap(OnRunDialog, nodes[size_t(first)]->Caption(), nodes[size_t(second)]->Caption(), this)) {
        Select(nodes[size_t(first)]);
        btnChangeActiveAreaClick();
        return 1;
    }
    // A carried file that cannot be read stops the send with its message.
    try {
        // Every source is synced and the used ones marked before the send may go on; 0 lets it go
        // on.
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
    // The sources' lock is held because the refresh thread works on the same list.
    QMutexLocker locker(&sources.Lock());
    for (int i = 0; i < sources.Count(); ++i)
        sources.Items(i)->Sent = false;
    FDocument.SourcesSent = false;
}

void TRdfForm::CMAppActivated()
{
    if (FHost)
        FHost->UpdateDocumentTools();
    // With report set, a failing sync's exception leaves this method to its caller.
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
    // The plan is kept for MakeSendFile and MarkSent.
    FSend = std::make_unique<TScheduleSend>(FDocument);
    return FSend->Plan(full);
}

TSendFile TRdfForm::MakeSendFile(int index)
{
    // Sending files needs the plan that PlanSend made.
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
    // The plan marks its files sent and is dropped; a second call finds none.
    if (FSend)
        FSend->MarkSent();
    FSend.reset();
}

void TRdfForm::SetPreviewPaused(bool paused)
{
    // Only the tree's preview; the window preview is left as it is.
    FPreview->SetPaused(paused);
}

void RegisterRdfForm()
{
    // Each new window of this kind is a TRdfForm with the document host; the bool argument is not
    // used.
    RegisterDocumentKind(TDocumentKind::Rdf, [](const TDocumentHosts &hosts, bool) -> QWidget * {
        return new TRdfForm(hosts.Documents);
    });
}
