// Document management through the document protocol, with stand-in windows.
#include "fakedocument.h"

#include "editors/widgets/rdfview.h"
#include "foundation/common.h"
#include "shell/main.h"
#include "shell/newfile.h"

#include <QApplication>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
// Fixture helpers for the main window under test. New, Activate and Pages all reach Form, so every
// test calls MakeForm before using them.
class DocumentsTest : public ShellFixture {
protected:
    FakeDocument *New(int index)
    {
        // The cast relies on the registered kinds producing FakeDocument windows. A null result,
        // as for index 4, passes through static_cast unchanged.
        return static_cast<FakeDocument *>(Form->NewDocument(index));
    }
    void Activate(FakeDocument *doc)
    {
        // Activation goes through the sub-window that holds the document, which is what switches
        // the tool pages and the active document.
        Form->MDIArea()->setActiveSubWindow(Form->SubWindowOf(doc));
    }
    QStringList Pages() const
    {
        // Gives the current page names of the three stacked widgets, always in the order
        // Notebook1, Notebook2, Notebook3, so tests compare against three-element lists.
        return {TMainForm::NotebookPage(Child<QStackedWidget>(*Form, "Notebook1")), TMainForm::NotebookPage(Child<QStackedWidget>(*Form, "Notebook2")),
                TMainForm::NotebookPage(Child<QStackedWidget>(*Form, "Notebook3"))};
    }
    static QString Recent(int i)
    {
        // Entry names are zero-padded to two digits: i = 1 reads "File01" and i = 20 reads
        // "File20".
        return RegistryKey(QStringLiteral("\\FileList")).ReadString(QStringLiteral("File%1").arg(i, 2, 10, QChar('0')));
    }
    // Returns -1 when no Count is stored, which keeps a missing value apart from an empty list.
    static int RecentCount() { return RegistryKey(QStringLiteral("\\FileList")).ReadInteger("Count", -1); }
};
}

TEST_F(DocumentsTest, NewDocumentsOfEachKind)
{
    MakeForm();
    // Index 3 is the image kind with animation and a .gif name. Only that window is expected to
    // log "animpanel".
    const struct { int index; TDocumentKind kind; bool animation; const char *name; } cases[] = {
        {0, TDocumentKind::Text, false, "Untitled.kqt"},
        {1, TDocumentKind::Image, false, "Untitled.png"},
        {2, TDocumentKind::Rdf, false, "Untitled.rdf"},
        {3, TDocumentKind::Image, true, "Untitled.gif"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        FakeDocument *doc = New(c.index);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->Kind, c.kind);
        EXPECT_EQ(doc->Animation, c.animation);
        EXPECT_EQ(doc->FileName, QString::fromLatin1(c.name));
        // A new document is never loaded from a file.
        EXPECT_FALSE(doc->Log.contains("load"));
        EXPECT_EQ(doc->Log.contains("animpanel"), c.animation);
        // Each new document becomes the active one at once.
        EXPECT_EQ(Form->ActiveDocument(), doc);
    }
    EXPECT_EQ(Form->Documents().size(), 4);
    // An index past the last kind yields null and adds no window, so the count stays at 4.
    EXPECT_EQ(Form->NewDocument(4), nullptr);
    // Every window reaches the main window through the roles it was given.
    for (FakeDocument *doc : FakeDocument::All()) {
        // The form is cast to each role before comparing, because with several base classes each
        // role pointer can differ from the form's own address.
        EXPECT_EQ(doc->Hosts.Documents, static_cast<IDocumentHost *>(Form.get()));
        EXPECT_EQ(doc->Hosts.TextTools, static_cast<ITextToolHost *>(Form.get()));
        EXPECT_EQ(doc->Hosts.ImageTools, static_cast<IImageToolHost *>(Form.get()));
    }
}

TEST_F(DocumentsTest, NewCommandUsesTheDialog)
{
    MakeForm();
    // The zero timer runs inside the dialog's own event loop, so it is queued before
    // tbNewFileClick opens the dialog.
    QTimer::singleShot(0, [] {
        auto *dlg = qobject_cast<TNewFileDlg *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        // Item 2 of the list stands for the Rdf kind, the same as index 2 of NewDocument.
        dlg->ListView1->item(2)->setSelected(true);
        dlg->accept();
    });
    Form->tbNewFileClick();
    ASSERT_EQ(FakeDocument::All().size(), 1u);
    EXPECT_EQ(FakeDocument::All()[0]->Kind, TDocumentKind::Rdf);

    // Closing the dialog instead of accepting it creates no document, so the count stays at one.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    Form->tbNewFileClick();
    EXPECT_EQ(FakeDocument::All().size(), 1u);
}

TEST_F(DocumentsTest, PagesFollowTheKindOfTheActiveDocument)
{
    MakeForm();
    // With no document the pages start as Default, Default, Text.
    EXPECT_EQ(Pages(), QStringList({"Default", "Default", "Text"}));

    FakeDocument *text = New(0);
    EXPECT_EQ(Pages(), QStringList({"Text", "Image", "Text"}));
    EXPECT_TRUE(Child<QAction>(*Form, "miCommSendAll")->isEnabled());
    EXPECT_TRUE(Child<QWidget>(*Form, "pnImageTools")->isHidden());
    EXPECT_TRUE(Child<QToolBar>(*Form, "tbImageSubToolBar")->isHidden());

    FakeDocument *image = New(1);
    // An image document switches the first notebook back to Default and the other two to Image.
    EXPECT_EQ(Pages(), QStringList({"Default", "Image", "Image"}));
    EXPECT_FALSE(Child<QWidget>(*Form, "pnImageTools")->isHidden());
    EXPECT_FALSE(Child<QToolBar>(*Form, "tbImageSubToolBar")->isHidden());
    // The animation toolbox shows only for an animated image, which index 3 creates next.
    EXPECT_TRUE(Child<QWidget>(*Form, "pnAnimToolBox")->isHidden());

    New(3);
    EXPECT_FALSE(Child<QWidget>(*Form, "pnAnimToolBox")->isHidden());

    New(2);
    EXPECT_EQ(Pages(), QStringList({"Default", "Default", "Rdf"}));
    EXPECT_TRUE(Child<QWidget>(*Form, "pnAnimToolBox")->isHidden());
    EXPECT_TRUE(Child<QToolBar>(*Form, "tbImageSubToolBar")->isHidden());

    // The pages depend only on the kind of whichever document is active, not on the order the
    // documents were created.
    Activate(image);
    EXPECT_EQ(Pages(), QStringList({"Default", "Image", "Image"}));
    Activate(text);
    EXPECT_EQ(Pages(), QStringList({"Text", "Image", "Text"}));

    // Closing the last document resets the tools; the status page stays.
    for (QMdiSubWindow *w : Form->MDIArea()->subWindowList())
        if (Form->DocumentOf(w) != image)
            w->close();
    // Closed sub-windows leave the document list only once the event loop has run.
    QCoreApplication::processEvents();
    ASSERT_EQ(Form->Documents(), QList<IDocumentWindow *>({image}));
    EXPECT_EQ(Pages(), QStringList({"Default", "Image", "Image"}));
    Form->CloseAllDocuments();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Form->Documents().isEmpty());
    EXPECT_EQ(Pages(), QStringList({"Default", "Default", "Image"}));
    // The send commands are enabled only while at least one document is open.
    EXPECT_FALSE(Child<QAction>(*Form, "miCommSendAll")->isEnabled());
    EXPECT_FALSE(Child<QAction>(*Form, "miCommQuickSend")->isEnabled());
    EXPECT_TRUE(Child<QToolBar>(*Form, "tbImageSubToolBar")->isHidden());
}

namespace {
// "Script Preview" as the main window reaches it.
struct PreviewHost : IRdfPreviewHost {
    // Installs itself in the global RdfPreviewHost and puts back the previous value on
    // destruction, so the global never outlives this stack object.
    PreviewHost() : Saved(RdfPreviewHost) { RdfPreviewHost = this; }
    ~PreviewHost() override { RdfPreviewHost = Saved; }
    void SetPreview(QWidget *preview) override { Hosted = preview; }
    QWidget *HostedPreview() const override { return Hosted; }
    // Intentionally empty: the tests only watch which widget is hosted.
    void ShowPreviewWindow() override {}
    IRdfPreviewHost *Saved;
    QWidget *Hosted = nullptr;
};
}

TEST_F(DocumentsTest, ScriptPreviewEmptiesWhenAnotherKindBecomesActive)
{
    MakeForm();
    PreviewHost host;
    QWidget schedulePreview;
    FakeDocument *rdf = New(2);
    host.Hosted = &schedulePreview;  // as the schedule window hands it over
    // A text document becoming active clears the hosted preview to null.
    New(0);
    EXPECT_EQ(host.Hosted, nullptr);

    host.Hosted = &schedulePreview;
    Activate(rdf);
    EXPECT_EQ(host.Hosted, &schedulePreview);  // the schedule's own call decides
    // An image document becoming active clears it as well.
    New(1);
    EXPECT_EQ(host.Hosted, nullptr);
}

TEST_F(DocumentsTest, RgbPaneFollowsTheColourType)
{
    MakeForm();
    // SignColorType is a global read when the tools are updated: 4 shows the RGB pane and 2 hides
    // it.
    SignColorType = 4;
    New(1);
    EXPECT_FALSE(Child<QWidget>(*Form, "pnRGBColorPane")->isHidden());
    SignColorType = 2;
    // Re-evaluates the tools without needing a new or newly activated document.
    Form->UpdateDocumentTools();
    EXPECT_TRUE(Child<QWidget>(*Form, "pnRGBColorPane")->isHidden());
    // Left at 1 afterwards, because the global outlives this test.
    SignColorType = 1;
}

TEST_F(DocumentsTest, OpenByExtension)
{
    MakeForm();
    // Extensions match in any letter case, so "KQT" still opens as text.
    const QString upper = MakeFile("Message.KQT");
    EXPECT_TRUE(Form->OpenDocument(upper));
    ASSERT_EQ(FakeDocument::All().size(), 1u);
    FakeDocument *doc = FakeDocument::All()[0];
    EXPECT_EQ(doc->Kind, TDocumentKind::Text);
    EXPECT_EQ(doc->FileName, upper);
    // An opened document logs only "load", with no "save" or "animpanel".
    EXPECT_EQ(doc->Log, QStringList({"load"}));
    EXPECT_TRUE(Boxes.empty());

    const struct { const char *name; TDocumentKind kind; } kinds[] = {
        {"a.rdf", TDocumentKind::Rdf}, {"b.Bmp", TDocumentKind::Image}, {"c.gif", TDocumentKind::Image},
        {"d.png", TDocumentKind::Image}, {"e.JPG", TDocumentKind::Image}};
    for (const auto &k : kinds) {
        EXPECT_TRUE(Form->OpenDocument(MakeFile(k.name)));
        EXPECT_EQ(FakeDocument::All().back()->Kind, k.kind);
    }

    // "jpeg" is refused even though "jpg" is accepted, and so is a name with no extension. Each
    // refusal shows exactly one Error box.
    for (const char *refused : {"photo.jpeg", "notes.txt", "noextension"}) {
        Boxes.clear();
        EXPECT_FALSE(Form->OpenDocument(MakeFile(refused)));
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(Boxes[0].caption, QStringLiteral("Error"));
        EXPECT_EQ(Boxes[0].text, QStringLiteral("Unrecognized file type."));
    }
    // A missing file is named by its absolute path, as the command line or
    // a running copy's hand-over gave it.
    const QString cwd = QDir::currentPath();
    // Making Dir current lets the bare name resolve to the same file, so both forms report the
    // same absolute path.
    QDir::setCurrent(Dir.path());
    for (const QString &missing : {Dir.filePath("missing.kqt"), QStringLiteral("missing.kqt")}) {
        Boxes.clear();
        EXPECT_FALSE(Form->OpenDocument(missing));
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(Boxes[0].caption, QStringLiteral("Error"));
        EXPECT_EQ(Boxes[0].text, Dir.filePath("missing.kqt") + QStringLiteral(": File not found."));
    }
    // The working directory is restored so later tests are unaffected.
    QDir::setCurrent(cwd);
    // One text file plus five by extension gives 6. Refused and missing files add no window.
    EXPECT_EQ(Form->Documents().size(), 6);
}

TEST_F(DocumentsTest, AFileThatFailsToLoadOpensNoWindow)
{
    MakeForm();
    // Removing the text factory makes .kqt an unknown kind.
    UnregisterDocumentKind(TDocumentKind::Text);
    // A kind without a window in this build is not recognised.
    EXPECT_FALSE(Form->OpenDocument(MakeFile("x.kqt")));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, QStringLiteral("Unrecognized file type."));

    // The re-registered factory sets LoadAnswer to 0, so the load fails.
    RegisterDocumentKind(TDocumentKind::Text, [](const TDocumentHosts &hosts, bool) {
        auto *doc = new FakeDocument(hosts, TDocumentKind::Text, false);
        doc->LoadAnswer = 0;
        return doc;
    });
    EXPECT_FALSE(Form->OpenDocument(MakeFile("y.kqt")));
    EXPECT_TRUE(Form->Documents().isEmpty());
    // FakeDocument::All() being empty shows that the window made for the failed load is gone, not
    // merely hidden.
    EXPECT_TRUE(FakeDocument::All().empty());
}

TEST_F(DocumentsTest, FileMenuStates)
{
    MakeForm();
    // Menu states are computed when the menu is about to show, so the signal is emitted before
    // each set of checks.
    emit Child<QMenu>(*Form, "mnFile")->aboutToShow();
    for (QAction *a : {Child<QAction>(*Form, "miFileClose"), Child<QAction>(*Form, "miFileSave"), Child<QAction>(*Form, "miFileSaveAs"), Child<QAction>(*Form, "miFileSaveAll"), Child<QAction>(*Form, "miFilePrint")})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    for (QAction *a : {Child<QAction>(*Form, "miFileNew"), Child<QAction>(*Form, "miFileOpen"), Child<QAction>(*Form, "miExit"), Child<QAction>(*Form, "InstallFonts1"), Child<QAction>(*Form, "miSignSpec")})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();

    // The image, created last, becomes the active document.
    FakeDocument *text = New(0);
    FakeDocument *image = New(1);
    emit Child<QMenu>(*Form, "mnFile")->aboutToShow();
    EXPECT_TRUE(Child<QAction>(*Form, "miFileClose")->isEnabled());
    EXPECT_TRUE(Child<QAction>(*Form, "miFileSaveAs")->isEnabled());
    EXPECT_FALSE(Child<QAction>(*Form, "miFileSave")->isEnabled());
    EXPECT_FALSE(Child<QAction>(*Form, "miFileSaveAll")->isEnabled());
    EXPECT_FALSE(Child<QAction>(*Form, "miFilePrint")->isEnabled()); // the image is active

    // The text is modified while the image is active. Save follows only the active document, while
    // Save All looks at every document.
    text->Modified = 1;
    emit Child<QMenu>(*Form, "mnFile")->aboutToShow();
    EXPECT_FALSE(Child<QAction>(*Form, "miFileSave")->isEnabled());
    EXPECT_TRUE(Child<QAction>(*Form, "miFileSaveAll")->isEnabled());

    Activate(text);
    emit Child<QMenu>(*Form, "mnFile")->aboutToShow();
    EXPECT_TRUE(Child<QAction>(*Form, "miFileSave")->isEnabled());
    EXPECT_TRUE(Child<QAction>(*Form, "miFilePrint")->isEnabled());
    // The tool buttons are the menu's own items.
    EXPECT_TRUE(Child<QToolBar>(*Form, "tbMainTools")->actions().contains(Child<QAction>(*Form, "miFileSave")));
    EXPECT_TRUE(Child<QToolBar>(*Form, "tbDefaultTools")->actions().contains(Child<QAction>(*Form, "miFileSaveAll")));

    // A change posted by a document refreshes the menu from the event loop.
    image->Modified = 0;
    text->Modified = 0;
    text->Hosts.Documents->PostDocChanged();
    EXPECT_TRUE(Child<QAction>(*Form, "miFileSave")->isEnabled());
    QCoreApplication::processEvents();
    EXPECT_FALSE(Child<QAction>(*Form, "miFileSave")->isEnabled());
    EXPECT_FALSE(Child<QAction>(*Form, "miFileSaveAll")->isEnabled());

    // Print goes to the active document, which is now the text.
    Form->miFilePrintClick();
    EXPECT_TRUE(text->Log.contains("print"));
}

TEST_F(DocumentsTest, SaveAndSaveAs)
{
    MakeForm();
    FakeDocument *doc = New(0);
    doc->Modified = 1;
    Form->miFileSaveClick();
    Form->miFileSaveAsClick();
    // Each command reaches the active document once, in the order given.
    EXPECT_EQ(doc->Log, QStringList({"save", "saveas"}));
}

TEST_F(DocumentsTest, SaveAllStopsAtACancelledSave)
{
    MakeForm();
    FakeDocument *first = New(0);
    FakeDocument *second = New(1);
    FakeDocument *third = New(2);
    first->Modified = 2; // any non-zero answer means modified
    second->Modified = 1;
    // A save answer of 0 counts as cancelled. Save All stops there, so the third document is never
    // asked.
    second->SaveAnswer = 0;
    third->Modified = 1;
    Form->miFileSaveAllClick();
    EXPECT_EQ(first->Log, QStringList({"save"}));
    // A save that succeeds clears Modified.
    EXPECT_EQ(first->Modified, 0);
    EXPECT_EQ(second->Log, QStringList({"save"}));
    EXPECT_TRUE(third->Log.isEmpty());
    EXPECT_EQ(third->Modified, 1);

    // Unmodified documents are not asked to save.
    second->SaveAnswer = 1;
    second->Log.clear();
    first->Log.clear();
    Form->miFileSaveAllClick();
    EXPECT_TRUE(first->Log.isEmpty());
    EXPECT_EQ(third->Log, QStringList({"save"}));
}

TEST_F(DocumentsTest, CloseAsksTheDocument)
{
    MakeForm();
    FakeDocument *keep = New(0);
    FakeDocument *refusing = New(1);
    refusing->RefuseClose = true;
    // Close targets the active document, the refusing image, and nothing is removed.
    Form->miFileCloseClick();
    EXPECT_EQ(Form->Documents().size(), 2);
    // A refused close leaves the image tools in place.
    EXPECT_EQ(TMainForm::NotebookPage(Child<QStackedWidget>(*Form, "Notebook3")), QStringLiteral("Image"));
    EXPECT_TRUE(Child<QAction>(*Form, "miCommSendAll")->isEnabled());

    refusing->RefuseClose = false;
    Form->miFileCloseClick();
    // The closed window leaves the list only after the event loop runs.
    QCoreApplication::processEvents();
    EXPECT_EQ(Form->Documents(), QList<IDocumentWindow *>({keep}));
    // The window left behind keeps its tools.
    EXPECT_EQ(Pages(), QStringList({"Text", "Image", "Text"}));
    EXPECT_TRUE(Child<QAction>(*Form, "miCommSendAll")->isEnabled());

    Form->miFileCloseClick();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Form->Documents().isEmpty());
    // With the last document gone, the send command is disabled.
    EXPECT_FALSE(Child<QAction>(*Form, "miCommSendAll")->isEnabled());
    emit Child<QMenu>(*Form, "mnFile")->aboutToShow();
    EXPECT_FALSE(Child<QAction>(*Form, "miFileClose")->isEnabled());
    EXPECT_FALSE(Child<QAction>(*Form, "miFileSaveAs")->isEnabled());
    EXPECT_TRUE(Child<QAction>(*Form, "miFileOpen")->isEnabled());
}

TEST_F(DocumentsTest, ClosingTheMainWindowAsksEveryDocument)
{
    MakeForm();
    FakeDocument *doc = New(0);
    doc->RefuseClose = true;
    // The main window's close fails and it stays visible while any document refuses to close.
    EXPECT_FALSE(Form->close());
    EXPECT_TRUE(Form->isVisible());
    doc->RefuseClose = false;
    EXPECT_TRUE(Form->close());
}

TEST_F(DocumentsTest, RecentFilesKeepTwentyNewestFirst)
{
    MakeForm();
    // Each addition goes on top, so after the loop file20 is first and file1 is last.
    for (int i = 1; i <= 20; ++i)
        Form->AddRecentFile(QStringLiteral("/docs/file%1.kqt").arg(i));
    EXPECT_EQ(RecentCount(), 20);
    EXPECT_EQ(Recent(1), QStringLiteral("/docs/file20.kqt"));
    EXPECT_EQ(Recent(20), QStringLiteral("/docs/file1.kqt"));

    // A 21st name pushes the oldest, file1, off the end, keeping the count at 20.
    Form->AddRecentFile(QStringLiteral("/docs/file21.kqt"));
    EXPECT_EQ(RecentCount(), 20);
    EXPECT_EQ(Recent(1), QStringLiteral("/docs/file21.kqt"));
    EXPECT_EQ(Recent(2), QStringLiteral("/docs/file20.kqt"));
    EXPECT_EQ(Recent(20), QStringLiteral("/docs/file2.kqt")); // file1 dropped

    // A name already listed moves to the top.
    Form->AddRecentFile(QStringLiteral("/docs/file10.kqt"));
    EXPECT_EQ(RecentCount(), 20);
    EXPECT_EQ(Recent(1), QStringLiteral("/docs/file10.kqt"));
    EXPECT_EQ(Recent(2), QStringLiteral("/docs/file21.kqt"));
    // Before the move, position k held file(22 - k). Taking file10 out of position 12 shifts
    // file21 to file11 down one place, so file11 lands at 12, while file9 stays at 13.
    EXPECT_EQ(Recent(12), QStringLiteral("/docs/file11.kqt"));
    EXPECT_EQ(Recent(13), QStringLiteral("/docs/file9.kqt"));
    EXPECT_EQ(Recent(20), QStringLiteral("/docs/file2.kqt"));

    // One in other letter case is another file: it takes the place of the oldest.
    Form->AddRecentFile(QStringLiteral("/DOCS/FILE10.KQT"));
    EXPECT_EQ(RecentCount(), 20);
    EXPECT_EQ(Recent(1), QStringLiteral("/DOCS/FILE10.KQT"));
    EXPECT_EQ(Recent(2), QStringLiteral("/docs/file10.kqt"));
    // Adding the different-case name dropped file2, so file3 is now the oldest.
    EXPECT_EQ(Recent(20), QStringLiteral("/docs/file3.kqt"));
}

TEST_F(DocumentsTest, RecentMenuCaptionsAndNames)
{
    RegistryKey(QStringLiteral("\\FileList")).WriteInteger("Count", 99); // damaged: at most 20 are read
    MakeForm();
    for (int i = 1; i <= 12; ++i)
        Form->AddRecentFile(QStringLiteral("/docs/f%1.kqt").arg(i));
    Form->AddRecentFile(QStringLiteral("/docs/Tom & Jerry.kqt"));
    Form->BuildRecentMenu();
    EXPECT_TRUE(Child<QMenu>(*Form, "miFileOpenRecent")->menuAction()->isEnabled());
    const QList<QAction *> items = Child<QMenu>(*Form, "miFileOpenRecent")->actions();
    // Thirteen names were added, yet the menu still holds exactly 20 items.
    ASSERT_EQ(items.size(), 20);
    // The caption doubles the ampersand so it shows literally instead of marking a shortcut, while
    // the item data keeps the raw path.
    EXPECT_EQ(items[0]->text(), QStringLiteral("&0 /docs/Tom && Jerry.kqt"));
    EXPECT_EQ(items[0]->data().toString(), QStringLiteral("/docs/Tom & Jerry.kqt"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("&1 /docs/f12.kqt"));
    EXPECT_EQ(items[9]->text().left(3), QStringLiteral("&9 "));
    // Shortcut characters run on from '0': item 10 uses '0' + 10, which is ':'.
    EXPECT_EQ(items[10]->text().left(3), QStringLiteral("&: "));

    // Each change a document posts (a key typed) leaves a list that did not
    // change as it stands; a list that changed shows.
    const QPointer<QAction> first = items[0];
    Form->PostDocChanged();
    QCoreApplication::processEvents();
    EXPECT_FALSE(first.isNull());
    // This addition changes the list, so the next posted change rebuilds the menu.
    Form->AddRecentFile(QStringLiteral("/docs/new.kqt"));
    Form->PostDocChanged();
    QCoreApplication::processEvents();
    const QList<QAction *> now = Child<QMenu>(*Form, "miFileOpenRecent")->actions();
    ASSERT_EQ(now.size(), 20);
    EXPECT_EQ(now[0]->data().toString(), QStringLiteral("/docs/new.kqt"));
    EXPECT_EQ(now[1]->data().toString(), QStringLiteral("/docs/Tom & Jerry.kqt"));
}

TEST_F(DocumentsTest, RecentItemActivatesAnOpenDocument)
{
    MakeForm();
    // Two files whose names differ only in letter case, both open.
    const QString path = MakeFile("Sign.kqt");
    const QString upper = MakeFile("SIGN.kqt");
    ASSERT_TRUE(Form->OpenDocument(path));
    FakeDocument *open = FakeDocument::All()[0];
    ASSERT_TRUE(Form->OpenDocument(upper));
    FakeDocument *openUpper = FakeDocument::All()[1];
    New(1);
    // Each choice adds the name to the recent list so it becomes item 0, rebuilds the menu and
    // triggers that item.
    const auto choose = [this](const QString &name) {
        Form->AddRecentFile(name);
        Form->BuildRecentMenu();
        Child<QMenu>(*Form, "miFileOpenRecent")->actions()[0]->trigger();
    };
    choose(path);
    // The item activates the open document whose name matches in exact case.
    EXPECT_EQ(Form->ActiveDocument(), open);
    choose(upper);
    EXPECT_EQ(Form->ActiveDocument(), openUpper);
    // Choosing an already open file creates no new window.
    EXPECT_EQ(Form->Documents().size(), 3);

    // A file that is not open is opened.
    const QString other = MakeFile("Other & Co.rdf");
    // A file that is not open is opened from the item's data, so the ampersand in its name is
    // kept.
    choose(other);
    EXPECT_EQ(Form->Documents().size(), 4);
    EXPECT_EQ(static_cast<FakeDocument *>(Form->ActiveDocument())->FileName, other);
}

TEST_F(DocumentsTest, GridLinesInBothDirections)
{
    MakeForm();
    FakeDocument *image = New(1);
    FakeDocument *text = New(0);
    // Grid lines start on.
    ASSERT_TRUE(Form->ImageTools().GridLines);
    Child<QToolButton>(*Form, "btnViewGrids")->click();
    EXPECT_FALSE(Form->ImageTools().GridLines);
    EXPECT_FALSE(Child<QToolButton>(*Form, "btnViewGrids")->isChecked());
    EXPECT_TRUE(image->Log.isEmpty()); // posted, not sent
    QCoreApplication::processEvents();
    // The posted change reaches every document, the text window included.
    EXPECT_EQ(image->Log, QStringList({"grid 1 0"}));
    EXPECT_EQ(text->Log, QStringList({"grid 1 0"}));

    // Sending (1, 1) turns the grid back on and checks the button.
    image->Hosts.Documents->PostGridLines(1, 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Form->ImageTools().GridLines);
    EXPECT_TRUE(Child<QToolButton>(*Form, "btnViewGrids")->isChecked());
    image->Hosts.Documents->PostGridLines(0, 0); // only word parameter 1 counts
    QCoreApplication::processEvents();
    EXPECT_TRUE(Form->ImageTools().GridLines);
}

TEST_F(DocumentsTest, ActivationNotices)
{
    MakeForm();
    FakeDocument *rdf = New(2);
    FakeDocument *text = New(0);
    // Let the application settle into its active state first.
    (void)QTest::qWaitFor([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }, 2000);
    QCoreApplication::processEvents();
    rdf->Log.clear();
    text->Log.clear();
    // Only the active document, the text, is told of activation; the rdf window gets nothing.
    Form->WMActivateApp(true);
    Form->AppActivate();
    QCoreApplication::processEvents();
    EXPECT_EQ(text->Log, QStringList({"activated"}));
    EXPECT_TRUE(rdf->Log.isEmpty());

    text->Log.clear();
    // Deactivation reaches every open document.
    Form->AppDeactivate();
    QCoreApplication::processEvents();
    EXPECT_EQ(text->Log, QStringList({"deactivated"}));
    EXPECT_EQ(rdf->Log, QStringList({"deactivated"}));

    rdf->Log.clear();
    Activate(rdf);
    // Losing application activation makes the active rdf window refresh.
    Form->WMActivateApp(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(rdf->Log, QStringList({"refresh"}));
}

TEST_F(DocumentsTest, PostedCallsSkipClosedWindows)
{
    MakeForm();
    New(0);
    New(1);
    // The call is only queued and has not reached either window yet.
    Form->PostToDocuments([](IDocumentWindow *d) { d->CMColorTypeChanged(); });
    Form->CloseAllDocuments();
    // Deferred deletions are forced first, so the windows are truly deleted before the queued call
    // is delivered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(); // must not reach the deleted windows
    EXPECT_TRUE(FakeDocument::All().empty());
}

TEST_F(DocumentsTest, KeysGoToAnActiveImageWindow)
{
    MakeForm();
    FakeDocument *text = New(0);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(Form.get(), &press);
    // With a text document active, keys sent to the form reach no document.
    EXPECT_TRUE(text->Log.isEmpty());

    FakeDocument *image = New(1);
    QApplication::sendEvent(Form.get(), &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(Form.get(), &release);
    // With an image active, each press and release goes to it, logged with the key code.
    EXPECT_EQ(image->Log, QStringList({QStringLiteral("keydown %1").arg(Qt::Key_Delete),
                                       QStringLiteral("keyup %1").arg(Qt::Key_Delete)}));
}
