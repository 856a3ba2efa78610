#pragma once
// TRdfForm: the document window of a schedule (".rdf"). The tree of the
// running-description document on the left above its preview, the property
// pages ("Frame", "Task", "Root") on the right, the Edit and View menus, the
// document messages of the main window, and what the send thread reads.
#include "foundation/widgets/dialogbuttons.h"
#include "foundation/widgets/docsaver.h"
#include "editors/rdfdoc.h"
#include "editors/widgets/rdfpagehost.h"
#include "foundation/docprotocol.h"

#include <QMessageBox>
#include <QWidget>
#include <functional>
#include <memory>
#include <set>

class QAction;
class QMenu;
class QSplitter;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TPreviewWidget;
class TSourcePreviewLoader;
class TRdfFramePage;
class TRdfRefresher;
class TRdfRootPage;
class TRdfTaskPage;
class TScheduleSend;

// The "Script Preview" window as the schedule window sees it.
class IRdfPreviewHost {
public:
    virtual ~IRdfPreviewHost() = default;
    virtual void SetPreview(QWidget *preview) = 0;
    virtual QWidget *HostedPreview() const = 0;
    virtual void ShowPreviewWindow() = 0;
};
// The one "Script Preview" window of the run; null when none.
extern IRdfPreviewHost *RdfPreviewHost;

class TRdfForm : public QWidget,
                 public IDocumentWindow,
                 public ISendDocument,
                 public IRdfAsker,
                 private IRdfPageHost {
    Q_OBJECT
public:
    explicit TRdfForm(IDocumentHost *host = nullptr, QWidget *parent = nullptr);
    ~TRdfForm() override;

    TRdfDocument &Document() { return FDocument; }
    // The background pass that refreshes the carried copies of the sources.
    TRdfRefresher &Refresher() { return *FRefresher; }
    TRdfNode *Selected() const;
    void Select(TRdfNode *node) override;
    // The node whose children are the tasks that go with the selection.
    TRdfNode *ContainerNode = nullptr;

    // Every message box of the window goes through here, so that tests can
    // answer without a modal loop.
    using TMessageBoxHandler = TDocumentMessageHandler;
    static void SetMessageBoxHandler(TMessageBoxHandler handler);
    QMessageBox::StandardButton MessageBox(const QString &caption, const QString &text,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok) override;
    // The file chosen for Add Task / Add Image and the name for Save As;
    // empty on cancel. Tests stand in their own.
    std::function<QString(const QString &filter)> OnPickFile;
    std::function<QString(const QString &fileName)> OnPickSaveName;
    // Runs a modal dialog of the window (the area dialog, the warnings);
    // tests replace it to drive the dialog instead.
    std::function<void(QDialog &dialog)> OnRunDialog;

    // IRdfAsker
    bool Confirm(const QString &caption, const QString &text) override;
    void Inform(const QString &caption, const QString &text) override;

    // IDocumentWindow
    TDocumentKind DocumentKind() const override { return TDocumentKind::Rdf; }
    void SetFileName(const QString &fileName) override;
    int CMDocModified() override;
    int CMDocSave() override;
    int CMDocSaveAs() override;
    int CMDocLoad() override;
    QString CMDocFileName() override;
    int CMDocBeforeSend() override;
    void CMDocRefreshSources() override;
    void CMDocResetSent() override;
    void CMAppActivated() override;
    void CMAppDeactivated() override;
    // Becoming the active document among others in an active main window
    // brings no window activation: it counts as one.
    void DocumentActivated() override { FormActivate(); }
    // "Edit" (group 1) and "View" (group 2) for the main menu bar.
    QList<TDocumentMenu> DocumentMenus() const override;

    // ISendDocument: the send thread's calls, synchronised with this thread.
    TSendPlan PlanSend(bool full) override;
    TSendFile MakeSendFile(int index) override;
    QByteArray WriteAutorunRdf() override;
    void MarkSent(const TSendPlan &plan) override;
    void SetPreviewPaused(bool paused) override;

    TRdfSources &Sources() { return FDocument.Sources(); }
    TPreviewWidget *Preview() const { return FPreview.get(); }
    // Where both previews take their pictures from.
    TSourcePreviewLoader &PreviewLoader() const { return *FLoader; }
    TPreviewWidget *WindowPreview() const { return FWindowPreview.get(); }

    // Commands (the menus run these after their dialogs).
    void AddTaskFile(const QString &fileName);
    void AddImageFile(const QString &fileName);
    void miAddTaskClick();
    void miAddFrameClick();
    void miCreateSequenceClick();
    void CopyToClipboard();
    void miEditCutClick();
    void PasteFromClipboard();
    void miEditDeleteClick();
    void OnEditMenuClick();
    void btnChangeActiveAreaClick();
    void btnDuplicateFrameClick();
    // Frames follow the carried files; report: the error goes to the caller
    // (document messages) instead of being dropped (activation).
    void SyncAllSources(bool report);
    void StartRefreshThread();
    void FormActivate();

    // ---- Components ----
    QMenu *mnEdit, *mnView;
    QAction *miAddSequence, *miAddTask, *miAddFrame, *miEditCopy, *miEditCut, *miEditPaste, *miEditDelete,
        *miEnableWarnings;
    QTreeWidget *TreeView1;
    QWidget *Panel3;
    QSplitter *Splitter;
    QStackedWidget *Notebook;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateMenus();
    void CreatePages();
    void ReadSettings();
    void WriteSettings();

    // Add Task (task) or Add Image; the node added, or null.
    TRdfNode *AddFromFile(const QString &fileName, bool task);
    void RebuildTree();
    void AddTreeItems(QTreeWidgetItem *parent, TRdfNode *node);
    QTreeWidgetItem *ItemOf(const TRdfNode *node) const;
    void TreeView1Change();
    void TreeView1Edited(QTreeWidgetItem *item);
    void OnNodeRemoving(TRdfNode *node);

    // IRdfPageHost
    void SetPreviewsPaused(bool paused) override;
    void BeginPreviewUpdate() override;
    // Leaves the lock; the last one out rebuilds the previews.
    void EndPreviewUpdate() override;
    // The same, with rebuild false when nothing they show changed.
    void LeavePreviewUpdate(bool rebuild);
    void RestartPreviews() override;

    void Refreshed(bool copied);
    // The "Script Preview" window lets go of this window's preview.
    void ReleasePreviewWindow();

    IDocumentHost *FHost;
    TDocumentSaver FSaver;
    TRdfDocument FDocument;
    // Made after the document and gone before it: its decodes read the copies.
    std::unique_ptr<TSourcePreviewLoader> FLoader;
    std::unique_ptr<TPreviewWidget> FPreview, FWindowPreview;
    std::unique_ptr<TRdfRefresher> FRefresher;
    std::unique_ptr<TScheduleSend> FSend;
    std::set<const TRdfNode *> FExpanded;
    QString FWorkDir;
    TRdfTaskPage *FTaskPage;
    TRdfFramePage *FFramePage;
    TRdfRootPage *FRootPage;
    bool FRebuilding = false;
    // A node is being removed: the previews hold their lock until DocChanged.
    bool FRemovalLock = false;
    // The selection went with a removed node; its parent's page follows.
    bool FSelectionRemoved = false;
    // Set while the window is destroyed: it waits for the refresh pass in an
    // event loop of its own, and must not start another pass from there.
    bool FDestroying = false;
};

// Registers TRdfForm as the window of ".rdf" documents.
void RegisterRdfForm();
