// The schedule window: its tree over the document, the property pages
// writing into the objects, the area dialog from the Task page, the document
// messages (save, load, close, before send) and its registration for ".rdf".
#include "tests/editors/rdffixture.h"
#include "tests/support/testsupport.h"

#include "editors/effects.h"
#include "editors/rdfpages.h"
#include "editors/rdfrefresh.h"
#include "editors/taskarea.h"
#include "editors/widgets/previewloader.h"
#include "editors/widgets/previewwidget.h"
#include "editors/widgets/rdficons.h"
#include "editors/widgets/rdfview.h"
#include "editors/widgets/taskrectdlg.h"
#include "foundation/common.h"
#include "foundation/signcolor.h"
#include "foundation/utilit.h"
#include "signlink/commthread.h"
#include "tests/support/sim/memlink.h"
#include "tests/support/sim/servedsign.h"
#include "tests/support/sim/simsettings.h"
#include "textedit/kqedit.h"
#include "textedit/kqtfile.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QThread>
#include <QTreeWidget>
#include <atomic>

namespace {

class FakeHost : public IDocumentHost {
public:
    void PostDocChanged() override { ++DocChanged; }
    void PostGridLines(int, int) override {}
    void AddRecentFile(const QString &fileName) override { Recent << fileName; }
    void UpdateDocumentTools() override {}
    void SetTextStatus(int, const QString &) override {}
    int DocChanged = 0;
    QStringList Recent;
};

class RdfView : public ::testing::Test {
protected:
    void SetUp() override
    {
        TRdfForm::SetMessageBoxHandler([this](const QString &caption, const QString &text,
                                              QMessageBox::StandardButtons) {
            Boxes << caption + QLatin1String(": ") + text;
            return Answer;
        });
        form = std::make_unique<TRdfForm>(&host);
        form->miEnableWarnings->setChecked(false);
        form->Document().SetScreenSize(128, 32);
        form->SetFileName(NewDocumentName(TDocumentKind::Rdf));
        form->show();
    }
    void TearDown() override
    {
        form->Document().Modified = false;
        form.reset();
        TRdfForm::SetMessageBoxHandler({});
    }
    QString MakeKqt(const QString &name, int pages) { return ::MakeKqt(dir, name, pages); }
    // The window's control of that object name; the test fails without it.
    template <class T>
    T *Find(const char *name) const
    {
        T *child = form->findChild<T *>(QLatin1String(name));
        EXPECT_NE(child, nullptr) << "no control " << name;
        return child;
    }
    // The property page shown: "Root", "Task" or "Frame".
    QString Page() const { return Find<QStackedWidget>("Notebook")->currentWidget()->objectName(); }
    // A combo box chosen as the user does.
    void Choose(const char *combo, int index)
    {
        auto *box = Find<QComboBox>(combo);
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    QTemporaryDir dir;
    FakeHost host;
    QStringList Boxes;
    QMessageBox::StandardButton Answer = QMessageBox::Yes;
    std::unique_ptr<TRdfForm> form;
};

TEST_F(RdfView, TreeFollowsTheDocumentAndPagesFollowTheSelection)
{
    TRdfDocument &doc = form->Document();
    EXPECT_EQ(Page(), QStringLiteral("Root"));
    EXPECT_EQ(Find<QLineEdit>("edScreenWidth")->text(), QStringLiteral("128"));

    form->AddTaskFile(MakeBmp(dir, "Logo.bmp", 40, 16));
    form->AddTaskFile(MakeBmp(dir, "Logo.bmp", 40, 16));
    EXPECT_EQ(Dump(doc.RootNode()), QStringLiteral("QOR Sign(Logo(Frame1),Logo-1(Frame1))"));
    EXPECT_EQ(form->TreeView1->topLevelItem(0)->childCount(), 2);
    EXPECT_TRUE(form->TreeView1->topLevelItem(0)->isExpanded());
    EXPECT_EQ(form->Selected()->Caption(), QStringLiteral("Logo-1"));
    EXPECT_EQ(Page(), QStringLiteral("Task"));
    EXPECT_EQ(Find<QLabel>("labTaskSource")->text(), QStringLiteral("Task Source: (Images)"));
    EXPECT_EQ(Find<QLineEdit>("edTaskWidth")->text(), QStringLiteral("40"));
    // Priority counts only inside a sequence.
    EXPECT_FALSE(Find<QComboBox>("cbPriority")->isEnabled());
    EXPECT_TRUE(doc.Modified);
    EXPECT_GT(host.DocChanged, 0);

    // The schedule enables its edits: every day, only hours and minutes.
    Choose("cbTaskSchedule", 3);
    EXPECT_EQ(form->Selected()->Task()->ScheduleType, 3);
    QStringList enabled;
    for (const char *name : {"edStartYear", "edStartMonth", "edStartDay", "edStartHour", "edStartMinute",
                             "edEndYear", "edEndMonth", "edEndDay", "edEndHour", "edEndMinute"})
        if (auto *edit = Find<QLineEdit>(name); edit->isEnabled())
            enabled << edit->objectName() + QLatin1Char('=') + edit->text();
    EXPECT_EQ(enabled, QStringList({"edStartHour=00", "edStartMinute=00", "edEndHour=23", "edEndMinute=59"}));

    // A number above the range: the message, the table's value back.
    QLineEdit *endHour = form->findChild<QLineEdit *>(QStringLiteral("edEndHour"));
    endHour->setText(QStringLiteral("30"));
    emit endHour->textEdited(endHour->text());
    EXPECT_EQ(Boxes.value(0), QStringLiteral("Error: Please input integer 0-23"));
    EXPECT_EQ(endHour->text(), QStringLiteral("23"));
    endHour->setText(QStringLiteral("7"));
    emit endHour->textEdited(endHour->text());
    EXPECT_EQ(TaskFieldValue(*form->Selected()->Task(), TNumberField::EndHour), 7);

    // The Delete key asks and deletes.
    Answer = QMessageBox::Yes;
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(form->TreeView1, &del);
    EXPECT_EQ(Dump(doc.RootNode()), QStringLiteral("QOR Sign(Logo(Frame1))"));
    EXPECT_EQ(Boxes.last(), QStringLiteral("Delete Confirm: Logo-1 will de deleted, are you sure?"));
}

TEST_F(RdfView, FramePageNormalisesCodesAndWritesBack)
{
    TRdfDocument &doc = form->Document();
    form->AddTaskFile(MakeBmp(dir, "Pic.bmp", 20, 10));
    TRdfNode *frame = At(doc, "Pic/Frame1");
    ASSERT_NE(frame, nullptr);
    frame->Frame()->MethodIn.Effect = 1;
    frame->Frame()->Pause = 7000;
    doc.Modified = false;
    form->Select(frame);
    EXPECT_EQ(Page(), QStringLiteral("Frame"));
    EXPECT_EQ(Find<QComboBox>("cbFrameMethodIn")->currentText(), QStringLiteral("Auto"));
    EXPECT_EQ(frame->Frame()->MethodIn.Effect, 2);
    EXPECT_EQ(Find<QComboBox>("cbFramePause")->currentText(), QStringLiteral("8 seconds"));
    EXPECT_FALSE(doc.Modified);  // filling the page is no edit

    Choose("cbFrameMethodIn", 2);  // Slide
    EXPECT_EQ(frame->Frame()->MethodIn.Effect, 4);
    EXPECT_TRUE(Find<QToolButton>("btnMet11")->isEnabled());
    Find<QToolButton>("btnMet3")->click();  // speed "3"
    EXPECT_EQ(frame->Frame()->MethodIn.Speed, 3);
    Find<QToolButton>("btnMet13")->click();  // up
    EXPECT_EQ(frame->Frame()->MethodIn.Direction, 2);
    Choose("cbFramePause", Find<QComboBox>("cbFramePause")->findText(QStringLiteral("(stop)")));
    EXPECT_EQ(frame->Frame()->Pause, -1);
    EXPECT_TRUE(doc.Modified);
    EXPECT_FALSE(Find<QCheckBox>("chkRotate")->isEnabled());
}

TEST_F(RdfView, RotateDisplayOnAndOffForATextTask)
{
    TRdfDocument &doc = form->Document();
    form->AddTaskFile(MakeKqt("News.kqt", 3));
    TRdfNode *task = At(doc, "News");
    ASSERT_NE(task, nullptr);
    ASSERT_EQ(task->Count(), 3);
    task->Child(1)->Frame()->MethodIn.Effect = 9;
    form->Select(task->Child(1));
    auto *rotate = Find<QCheckBox>("chkRotate");
    auto *gap = Find<QLineEdit>("edRotateGapWidth");
    EXPECT_TRUE(rotate->isEnabled());
    EXPECT_FALSE(gap->isEnabled());
    rotate->click();
    EXPECT_EQ(task->Task()->SourceKind, TRdfTask::skTextLeft);
    EXPECT_EQ(form->Selected()->Parent(), task);
    EXPECT_EQ(task->IndexOf(form->Selected()), 1);
    EXPECT_TRUE(rotate->isChecked());
    EXPECT_TRUE(gap->isEnabled());
    EXPECT_FALSE(Find<QComboBox>("cbFrameMethodIn")->isEnabled());

    // Gap 50 percent of a 64-pixel task in pixels shows 32.
    Choose("cbRotateGapUnit", 1);
    EXPECT_EQ(gap->text(), QStringLiteral("32"));
    EXPECT_EQ(task->Task()->GapWidth, 32);
    EXPECT_EQ(task->Task()->GapWidthUnit, 1);

    rotate->click();
    EXPECT_EQ(task->Task()->SourceKind, TRdfTask::skTextPages);
    ASSERT_EQ(task->Count(), 3);
    EXPECT_EQ(task->Child(1)->Frame()->MethodIn.Effect, 9);
}

TEST_F(RdfView, AreaDialogMovesASequenceWithItsMembers)
{
    TRdfDocument &doc = form->Document();
    form->miCreateSequenceClick();
    TRdfNode *seq = At(doc, "Sequence1");
    ASSERT_NE(seq, nullptr);
    SetArea(*seq->Task(), {0, 0, 60, 32});
    form->AddTaskFile(MakeBmp(dir, "A.bmp", 20, 10));  // added into the sequence
    TRdfNode *a = At(doc, "Sequence1/A");
    ASSERT_NE(a, nullptr);
    SetArea(*a->Task(), {5, 5, 20, 10});

    form->Select(seq);
    form->OnRunDialog = [](QDialog &dialog) {
        auto *dlg = static_cast<TSetTaskRectDlg *>(&dialog);
        dlg->SpinEdit1->setValue(10);
    };
    form->btnChangeActiveAreaClick();
    EXPECT_EQ(AreaOf(*seq->Task()), (TTaskArea{10, 0, 60, 32}));
    EXPECT_EQ(AreaOf(*a->Task()), (TTaskArea{15, 5, 20, 10}));

    // A member enlarged past its sequence's right edge widens it.
    form->Select(a);
    form->OnRunDialog = [](QDialog &dialog) {
        static_cast<TSetTaskRectDlg *>(&dialog)->SpinEdit3->setValue(80);
    };
    form->btnChangeActiveAreaClick();
    EXPECT_EQ(AreaOf(*a->Task()), (TTaskArea{15, 5, 80, 10}));
    EXPECT_EQ(AreaOf(*seq->Task()), (TTaskArea{10, 0, 85, 32}));
    EXPECT_EQ(Find<QLineEdit>("edTaskWidth")->text(), QStringLiteral("80"));
}

TEST_F(RdfView, SaveReopenAndClose)
{
    TRdfDocument &doc = form->Document();
    form->AddTaskFile(MakeBmp(dir, "Pic.bmp", 20, 10));
    form->AddTaskFile(MakeGif(dir, "Anim.gif", 8, 8, {100, 200}));
    const QString path = dir.filePath("show.rdf");
    form->OnPickSaveName = [&](const QString &) { return path; };
    EXPECT_EQ(form->CMDocSave(), 1);  // "Untitled" saves as
    EXPECT_EQ(form->CMDocFileName(), path);
    EXPECT_FALSE(doc.Modified);
    EXPECT_EQ(host.Recent, QStringList{path});

    // A file the user named "Untitled" in a folder saves where it is.
    const QString named = dir.filePath("Untitled.rdf");
    form->OnPickSaveName = [&](const QString &) { return dir.filePath("asked.rdf"); };
    form->SetFileName(named);
    doc.Edited();
    EXPECT_EQ(form->CMDocSave(), 1);
    EXPECT_TRUE(QFileInfo::exists(named));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("asked.rdf")));
    EXPECT_EQ(form->CMDocFileName(), named);
    form->SetFileName(path);

    TRdfForm reopened(&host);
    reopened.SetFileName(path);
    EXPECT_EQ(reopened.CMDocLoad(), 1);
    EXPECT_EQ(Dump(reopened.Document().RootNode()), Dump(doc.RootNode()));
    EXPECT_EQ(reopened.TreeView1->topLevelItem(0)->childCount(), 2);
    EXPECT_FALSE(reopened.Document().Modified);

    // Before send: the two tasks overlap; "Ignore" lets the send go on and
    // the files are marked used.
    reopened.OnRunDialog = [](QDialog &dialog) {
        if (auto *ignore = dialog.findChild<QPushButton *>(QStringLiteral("btnIgnore")))
            ignore->click();
    };
    EXPECT_EQ(reopened.CMDocBeforeSend(), 0);
    reopened.Document().SourcesSent = true;
    reopened.Sources().Items(0)->Sent = true;
    reopened.CMDocResetSent();
    EXPECT_FALSE(reopened.Document().SourcesSent);
    EXPECT_FALSE(reopened.Sources().Items(0)->Sent);

    // Closing with changes and a save that fails keeps the window open.
    doc.Modified = true;
    form->SetFileName(dir.filePath("no/such/folder/x.rdf"));
    Answer = QMessageBox::Yes;
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(Boxes.contains(QStringLiteral("Close File: Save changes to ") + dir.filePath("no/such/folder/x.rdf") +
                               QLatin1Char('?')));
    Answer = QMessageBox::Cancel;
    EXPECT_FALSE(form->close());
    Answer = QMessageBox::No;
    EXPECT_TRUE(form->close());
}

// Lets the previews' timers run their steps for a moment.
void PlayPreviews()
{
    QElapsedTimer played;
    played.start();
    while (played.elapsed() < 40)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST_F(RdfView, DeleteAndCutWhilePreviewingBindThePreviewsAnew)
{
    TRdfDocument &doc = form->Document();
    for (const char *name : {"A.bmp", "B.bmp", "C.bmp"})
        form->AddTaskFile(MakeBmp(dir, name, 20, 10));
    doc.AddImageFrame(At(doc, "B"), MakeBmp(dir, "B2.bmp", 20, 10));
    doc.AddImageFrame(At(doc, "C"), MakeBmp(dir, "C2.bmp", 20, 10));
    struct Case {
        const char *path;
        bool cut;
        const char *selectedAfter;
        const char *pageAfter;
    };
    for (const Case &c : {Case{"B/Frame2", false, "B", "Task"}, Case{"C/Frame1", true, "C", "Task"},
                          Case{"A", false, "QOR Sign", "Root"}, Case{"C", true, "QOR Sign", "Root"}}) {
        SCOPED_TRACE(c.path);
        TRdfNode *node = At(doc, QString::fromLatin1(c.path));
        ASSERT_NE(node, nullptr);
        form->Select(node);
        PlayPreviews();
        if (c.cut)
            form->miEditCutClick();
        else
            form->miEditDeleteClick();
        ASSERT_EQ(At(doc, QString::fromLatin1(c.path)), nullptr);
        EXPECT_EQ(form->Selected()->Caption(), QLatin1String(c.selectedAfter));
        EXPECT_EQ(Page(), QLatin1String(c.pageAfter));
        // Both previews play what is selected now, never the node that went.
        EXPECT_EQ(form->Preview()->Preview().BoundNode(), form->Selected());
        EXPECT_EQ(form->WindowPreview()->Preview().BoundNode(), form->Selected());
        PlayPreviews();
    }
    EXPECT_EQ(Dump(doc.RootNode()), QStringLiteral("QOR Sign(B(Frame1))"));
}

// The colour at the middle of the picture that the window's preview shows
// of the selected task, once its steps drew the expected one (a bounded wait:
// a preview bound anew still shows the last picture until its first step).
QRgb ShownColour(TRdfForm &form, QRgb expected)
{
    TAdvPreview &preview = form.Preview()->Preview();
    const auto shown = [&]() -> QRgb {
        if (preview.Count() == 0)
            return 0;
        const QImage &picture = preview.Preview(0).FrameBitmap();
        return picture.pixel(picture.width() / 2, picture.height() / 2) & 0xFFFFFF;
    };
    QElapsedTimer waited;
    waited.start();
    while (shown() != expected && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return shown();
}

// Both previews play every task's frames a few times over once every
// picture is read (bounded waits on what the previews did, not on a time).
void PlayThrough(TRdfForm &form)
{
    for (TPreviewWidget *widget : {form.Preview(), form.WindowPreview()}) {
        TAdvPreview &preview = widget->Preview();
        EXPECT_TRUE(QTest::qWaitFor([&] { return preview.StepsRun() >= preview.Count(); }, 60000));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.PreviewLoader().Pending() == 0; }, 60000));
    for (TPreviewWidget *widget : {form.Preview(), form.WindowPreview()}) {
        TAdvPreview &preview = widget->Preview();
        // Three steps a frame (Immediate in, the pause, Immediate out), three times.
        const int64_t from = preview.StepsRun();
        EXPECT_TRUE(QTest::qWaitFor([&] { return preview.StepsRun() >= from + 9 * preview.Count(); }, 60000));
    }
}

TEST_F(RdfView, EachPictureIsDecodedOnceWhileItsFileIsUnchangedAndAPasteOfNothingRebuildsNoPreview)
{
    TRdfDocument &doc = form->Document();
    // The second preview plays too, hosted as the "Script Preview" window
    // hosts it, and the window is active (an inactive one pauses its preview).
    form->WindowPreview()->setParent(form.get());
    form->WindowPreview()->setGeometry(0, 0, 256, 64);
    form->WindowPreview()->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QStringList pictures;
    for (int i = 0; i < 8; ++i) {
        pictures << MakeBmp(dir, QStringLiteral("P%1.bmp").arg(i), 40 + i, 16, QColor::fromHsv(i * 40, 255, 255));
        form->AddTaskFile(pictures.last());
    }
    const auto quickFrames = [&] {
        for (int i = 0; i < doc.RootNode()->Count(); ++i)
            for (int f = 0; f < doc.RootNode()->Child(i)->Count(); ++f) {
                TRdfFrame &frame = *doc.RootNode()->Child(i)->Child(f)->Frame();
                frame.MethodIn.Effect = ecImmediate;
                frame.MethodOut.Effect = ecImmediate;
                frame.Pause = 10;
            }
    };
    quickFrames();
    form->Select(doc.RootNode());
    TSourcePreviewLoader &loader = form->PreviewLoader();
    const auto built = [&] {
        return form->Preview()->Preview().PreviewsBuilt() + form->WindowPreview()->Preview().PreviewsBuilt();
    };
    PlayThrough(*form);
    EXPECT_EQ(form->Preview()->Preview().Count(), 8);
    EXPECT_EQ(loader.Decodes(), 8);

    // Pastes that change nothing leave the previews playing.
    const QString tree = Dump(doc.RootNode());
    const int64_t builtBefore = built();
    QApplication::clipboard()->clear();
    form->PasteFromClipboard();
    auto *frameData = new QMimeData;
    frameData->setData(RdfFrameMimeType, QByteArray(8, 0));  // a frame, and the root selected
    QApplication::clipboard()->setMimeData(frameData);
    form->PasteFromClipboard();
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join('\n').toStdString();
    auto *damaged = new QMimeData;
    damaged->setData(RdfTaskMimeType, QByteArray("\x02\x00Xy\x01\x00", 6));
    QApplication::clipboard()->setMimeData(damaged);
    form->PasteFromClipboard();
    EXPECT_EQ(Boxes.size(), 1);  // the reader's error
    EXPECT_EQ(Dump(doc.RootNode()), tree);
    EXPECT_EQ(built(), builtBefore);

    // A real paste, an added task, a selection and back: only the new picture
    // is decoded.
    form->Select(At(doc, "P2"));
    form->CopyToClipboard();
    form->Select(doc.RootNode());
    form->PasteFromClipboard();
    EXPECT_EQ(doc.RootNode()->Count(), 9);
    EXPECT_GT(built(), builtBefore);
    form->AddTaskFile(MakeBmp(dir, "New.bmp", 30, 12, Qt::white));
    quickFrames();
    form->Select(At(doc, "P5"));
    PlayThrough(*form);
    form->Select(doc.RootNode());
    PlayThrough(*form);
    EXPECT_EQ(form->Preview()->Preview().Count(), 10);
    EXPECT_EQ(loader.Decodes(), 9);

    // A picture edited on disk is decoded again, once.
    MakeBmp(dir, "P3.bmp", 43, 16, Qt::black);
    TFileTime time = 0;
    ASSERT_TRUE(GetFileWriteTime(pictures[3], time));
    SetFileWriteTime(pictures[3], time + 20000000);  // two seconds on
    EXPECT_TRUE(form->Sources().Refresh());
    form->Select(doc.RootNode());
    PlayThrough(*form);
    EXPECT_EQ(loader.Decodes(), 10);
}

TEST_F(RdfView, PicturesOfOneNameFromTwoFoldersKeepTheirOwnPicturesAfterSaveAndReopen)
{
    // A sign of many colours, so that the preview keeps red and blue apart.
    const int savedColours = SignColorType;
    SignColorType = sctTriColour65536;
    const auto restore = qScopeGuard([&] { SignColorType = savedColours; });
    ASSERT_TRUE(QDir(dir.path()).mkpath("a") && QDir(dir.path()).mkpath("b"));
    const QString a = MakeBmp(dir, "a/logo.bmp", 20, 10, QColor(255, 0, 0));
    const QString b = MakeBmp(dir, "b/logo.bmp", 20, 10, QColor(0, 0, 255));
    form->AddTaskFile(a);
    form->AddTaskFile(b);
    TRdfNode *root = form->Document().RootNode();
    ASSERT_EQ(root->Count(), 2);
    for (int i = 0; i < 2; ++i)
        root->Child(i)->Child(0)->Frame()->MethodIn.Effect = ecImmediate;  // the whole picture at once
    const std::vector<QRgb> colours = {0xFF0000, 0x0000FF};
    for (int i = 0; i < 2; ++i) {
        form->Select(root->Child(i));
        EXPECT_EQ(ShownColour(*form, colours[size_t(i)]), colours[size_t(i)]) << "task " << i;
    }
    const QString path = dir.filePath("logos.rdf");
    form->OnPickSaveName = [&](const QString &) { return path; };
    ASSERT_EQ(form->CMDocSave(), 1);

    // On another computer: the files on disk are gone, the copies come from
    // the .rdf file into a new, empty folder.
    ASSERT_TRUE(QFile::remove(a) && QFile::remove(b));
    TRdfForm reopened(&host);
    ASSERT_TRUE(QDir(reopened.Sources().TempDir()).isEmpty());
    reopened.SetFileName(path);
    reopened.show();
    ASSERT_EQ(reopened.CMDocLoad(), 1);
    TRdfNode *reopenedRoot = reopened.Document().RootNode();
    ASSERT_EQ(reopenedRoot->Count(), 2);
    for (int i = 0; i < 2; ++i) {
        reopened.Select(reopenedRoot->Child(i));
        EXPECT_EQ(ShownColour(reopened, colours[size_t(i)]), colours[size_t(i)]) << "task " << i;
    }
}

// A schedule written where letter case did not count may name a picture
// "Logo.PNG" while it carries "logo.png". Opened where only the carried copy
// is left, the window shows that copy and the send gives the sign its bytes.
TEST_F(RdfView, APictureNamedInAnotherCaseByAnOlderScheduleShowsAndSendsItsCarriedCopy)
{
    const int savedColours = SignColorType;
    SignColorType = sctTriColour65536;
    const auto restore = qScopeGuard([&] { SignColorType = savedColours; });
    QImage red(20, 10, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    const QString lower = dir.filePath("logo.png");
    ASSERT_TRUE(red.save(lower, "PNG"));
    QFile original(lower);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    original.close();
    form->AddTaskFile(lower);
    ASSERT_EQ(form->Document().RootNode()->Count(), 1);
    form->Document().RootNode()->Child(0)->Child(0)->Frame()->MethodIn.Effect = ecImmediate;
    const QString path = dir.filePath("older.rdf");
    form->Document().SaveToFile(path);

    // The tree, written after the sources block, names the picture in capitals.
    const QString upper = dir.filePath("Logo.PNG");
    QFile rdf(path);
    ASSERT_TRUE(rdf.open(QIODevice::ReadOnly));
    QByteArray file = rdf.readAll();
    rdf.close();
    const qsizetype inTree = file.lastIndexOf(lower.toLatin1());
    ASSERT_GT(inTree, file.indexOf(lower.toLatin1()));
    file.replace(inTree, lower.size(), upper.toLatin1());
    ASSERT_TRUE(rdf.open(QIODevice::WriteOnly) && rdf.write(file) == file.size());
    rdf.close();
    ASSERT_TRUE(QFile::remove(lower));

    TRdfForm reopened(&host);
    reopened.SetFileName(path);
    reopened.show();
    ASSERT_EQ(reopened.CMDocLoad(), 1);
    EXPECT_EQ(Boxes, QStringList());
    TRdfNode *task = reopened.Document().RootNode()->Child(0);
    ASSERT_EQ(task->Child(0)->Frame()->SourceName, upper);
    reopened.Select(task);
    EXPECT_EQ(ShownColour(reopened, 0xFF0000), 0xFF0000u);

    ASSERT_EQ(reopened.CMDocBeforeSend(), 0);
    sim::setProtocol(3);
    sim::TServedSign sign;
    const TLinkServices services = sim::MemoryLinkServices(sign.sign);
    TCommThread thread(TCommThread::jbSend, services, nullptr);
    thread.Document = &reopened;
    thread.Resume();
    thread.WaitFor();
    EXPECT_TRUE(thread.Succeeded()) << thread.FatalMessage().toStdString();
    auto lock = sign.sign.Lock();
    EXPECT_EQ(sign.server.StoredOrder, QList<QByteArray>({"0000.png", "autorun.rdf"}));
    EXPECT_EQ(sign.server.Files["0000.png"].Data, bytes);
    EXPECT_TRUE(sign.server.Files["autorun.rdf"].Data.contains("0000.png"));
}

TEST_F(RdfView, ATaskPastedUnderTheRootShowsInThePreviewAtOnce)
{
    TRdfDocument &doc = form->Document();
    form->AddTaskFile(MakeBmp(dir, "A.bmp", 20, 10));
    form->AddTaskFile(MakeBmp(dir, "B.bmp", 20, 10));
    form->Select(At(doc, "A"));
    form->miEditCutClick();
    ASSERT_EQ(Dump(doc.RootNode()), QStringLiteral("QOR Sign(B(Frame1))"));
    ASSERT_EQ(form->Selected(), doc.RootNode());
    EXPECT_EQ(form->Preview()->Preview().Count(), 1);
    form->PasteFromClipboard();
    ASSERT_EQ(Dump(doc.RootNode()), QStringLiteral("QOR Sign(B(Frame1),A(Frame1))"));
    // Both previews play every task the tree shows under the root.
    for (TPreviewWidget *preview : {form->Preview(), form->WindowPreview()}) {
        EXPECT_EQ(preview->Preview().BoundNode(), doc.RootNode());
        EXPECT_EQ(preview->Preview().Count(), 2);
    }
}

TEST_F(RdfView, AFrameDirectlyUnderTheRootIsNoTask)
{
    TRdfDocument &doc = form->Document();
    // Files may hold a frame directly under the root; it plays no part.
    doc.AddNodeUnique(doc.RootNode(), "Stray", std::make_unique<TRdfFrame>());
    AddTaskNode(doc, doc.RootNode(), "A");
    AddTaskNode(doc, doc.RootNode(), "B");
    doc.Edited();
    form->Select(doc.RootNode());
    EXPECT_EQ(form->Preview()->Preview().Count(), 2);
    PlayPreviews();
    EXPECT_EQ(form->WriteAutorunRdf().mid(16, 4), QByteArray("\x02\0\0\0", 4));

    // The overlap check names the two tasks that collide.
    QString shown;
    form->OnRunDialog = [&](QDialog &dialog) {
        if (auto *label = dialog.findChild<QLabel *>(QStringLiteral("labConflictInfo"))) {
            shown = label->text();
            dialog.findChild<QPushButton *>(QStringLiteral("btnIgnore"))->click();
        }
    };
    EXPECT_EQ(form->CMDocBeforeSend(), 0);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("A and B active areas"))) << shown.toStdString();
}

TEST_F(RdfView, ClosingRemembersWhetherTheWindowWasMaximised)
{
    QMdiArea area;
    area.show();
    for (bool maximised : {true, false, true}) {
        QMdiSubWindow *frame = area.addSubWindow(new TRdfForm(&host));
        if (maximised)
            frame->showMaximized();
        else
            frame->showNormal();
        MDIChildMaximized = !maximised;
        delete frame;
        EXPECT_EQ(MDIChildMaximized, maximised);
    }
}

TEST_F(RdfView, TreeNodesShowThePictureOfTheirKind)
{
    const auto pixels = [](const QIcon &icon) { return icon.pixmap(16, 16).toImage(); };
    for (int i = 0; i < RdfIconCount; ++i) {
        EXPECT_FALSE(RdfNodeIcon(i).isNull()) << i;
        for (int j = 0; j < i; ++j)
            EXPECT_NE(pixels(RdfNodeIcon(i)), pixels(RdfNodeIcon(j))) << i << " " << j;
    }

    TRdfDocument &doc = form->Document();
    form->AddTaskFile(MakeBmp(dir, "Pic.bmp", 20, 10));
    form->AddTaskFile(MakeKqt("News.kqt", 1));
    form->AddTaskFile(MakeGif(dir, "Anim.gif", 8, 8, {100, 200}));
    form->miCreateSequenceClick();
    const struct {
        const char *path;
        int icon;
    } cases[] = {{"", 0},         {"Pic", 1},         {"News", 2}, {"Anim", 3},
                 {"Pic/Frame1", 4}, {"News/Frame1", 5}, {"Anim/Frame1", 6}, {"Sequence1", 7}};
    for (const auto &c : cases) {
        TRdfNode *node = At(doc, QString::fromLatin1(c.path));
        ASSERT_NE(node, nullptr) << c.path;
        QTreeWidgetItem *item = nullptr;
        for (QTreeWidgetItemIterator it(form->findChild<QTreeWidget *>("TreeView1")); *it && !item; ++it)
            if ((*it)->data(0, Qt::UserRole).value<quintptr>() == quintptr(node))
                item = *it;
        ASSERT_NE(item, nullptr) << c.path;
        EXPECT_EQ(pixels(item->icon(0)), pixels(RdfNodeIcon(c.icon))) << c.path;
    }
}

TEST_F(RdfView, RegisteredForRdfFiles)
{
    RegisterRdfForm();
    const TDocumentFactory factory = DocumentFactory(TDocumentKind::Rdf);
    ASSERT_TRUE(factory);
    std::unique_ptr<QWidget> window(factory(TDocumentHosts{}, false));
    auto *doc = dynamic_cast<IDocumentWindow *>(window.get());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->DocumentKind(), TDocumentKind::Rdf);
    UnregisterDocumentKind(TDocumentKind::Rdf);
}

} // namespace

namespace {

TEST_F(RdfView, ClosingWhileSourcesRefreshStartsNoNewPass)
{
    // The window waits for the refresh pass as it goes; an activation that
    // arrives during that wait must not reach the half-destroyed window.
    TRdfForm *closing = form.get();
    std::atomic<int> passes = 0;
    form->Refresher().Work = [&] {
        if (passes++ == 0) {
            QCoreApplication::postEvent(closing, new QEvent(QEvent::WindowActivate));
            QThread::msleep(50);
        }
        return false;
    };
    form->Refresher().StartRefreshThread();
    delete form.release();
    EXPECT_EQ(passes, 1);
    form = std::make_unique<TRdfForm>(&host);
}

TEST_F(RdfView, OverlapBeforeSendStopsUnlessIgnored)
{
    TRdfDocument &doc = form->Document();
    // Two tasks always shown on the same area collide.
    TRdfNode *a = AddTaskNode(doc, doc.RootNode(), "A");
    AddTaskNode(doc, doc.RootNode(), "B");
    doc.Edited();
    QString shown;
    QString press = QStringLiteral("btnStop");
    int areaDialogs = 0;
    form->OnRunDialog = [&](QDialog &dialog) {
        if (auto *label = dialog.findChild<QLabel *>(QStringLiteral("labConflictInfo"))) {
            shown = label->text();
            if (!press.isEmpty())
                dialog.findChild<QPushButton *>(press)->click();
            return;  // no button: the close box
        }
        ++areaDialogs;
    };
    EXPECT_EQ(form->CMDocBeforeSend(), 1);
    EXPECT_EQ(shown, QStringLiteral("A and B active areas are overlapped. This may  make the screen flicker when the "
                                    "two tasks try to display on the same area."));
    EXPECT_EQ(areaDialogs, 1);
    EXPECT_EQ(form->Selected(), a);
    press.clear();
    EXPECT_EQ(form->CMDocBeforeSend(), 1);
    press = QStringLiteral("btnIgnore");
    EXPECT_EQ(form->CMDocBeforeSend(), 0);
    EXPECT_EQ(areaDialogs, 2);
}

} // namespace

// A GIF of many frames added through Edit > Add Message 'Task': the same cap
// and message as the image window, and frames named in linear time.
TEST_F(RdfView, AnAnimationTaskTakesAsManyFramesAsTheImageWindowAndNamesThemInLinearTime)
{
    constexpr int MaxFrames = 30000;
    TRdfDocument &doc = form->Document();
    const QString many = dir.filePath(QStringLiteral("many.gif"));
    QString picked;
    form->OnPickFile = [&](const QString &) { return picked; };
    const auto addTask = [&](int frames) {
        ASSERT_TRUE(testsupport::writeFile(many, testsupport::tinyFramesGif(1, 1, frames)));
        picked = many;
        Boxes.clear();
        const auto start = testsupport::processorTime();
        form->miAddTask->trigger();
        // A linear add takes a few seconds at most, also under the
        // sanitizers on a slow machine; counting names from 1 for every
        // frame takes minutes.
        EXPECT_LT(testsupport::processorTime() - start, std::chrono::seconds(30)) << frames << " frames";
    };

    for (int frames : {30001, 40000, 70000}) {
        addTask(frames);
        EXPECT_EQ(Boxes, QStringList{QStringLiteral("Error: ") + QDir::toNativeSeparators(many) +
                                     QStringLiteral(": The animation is too large to open (more than 30000 frames).")})
            << frames << " frames";
        EXPECT_EQ(doc.RootNode()->Count(), 0) << frames << " frames";
    }

    addTask(MaxFrames);
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join('\n').toStdString();
    ASSERT_EQ(doc.RootNode()->Count(), 1);
    const TRdfNode *task = doc.RootNode()->Child(0);
    EXPECT_EQ(task->Task()->SourceKind, TRdfTask::skAnimation);
    ASSERT_EQ(task->Count(), MaxFrames);
    for (int i : {0, 9, 10, MaxFrames - 1}) {
        EXPECT_EQ(task->Child(i)->Caption(), QStringLiteral("Frame%1").arg(i + 1));
        EXPECT_EQ(task->Child(i)->Frame()->Index, i);
    }
    EXPECT_EQ(form->TreeView1->topLevelItem(0)->child(0)->childCount(), MaxFrames);

    // A second task of the same file gets its own frames under its own name.
    addTask(4000);
    ASSERT_EQ(doc.RootNode()->Count(), 2);
    EXPECT_EQ(doc.RootNode()->Child(1)->Caption(), QStringLiteral("many-1"));
    EXPECT_EQ(doc.RootNode()->Child(1)->Count(), 4000);
    EXPECT_EQ(doc.RootNode()->Child(1)->Child(3999)->Caption(), QStringLiteral("Frame4000"));
}

// A carried GIF that grew is followed before a send: the same cap and
// message, and the new frames join in one change, not one change (and one
// rebuilt tree) a frame.
TEST_F(RdfView, AnAnimationThatGrewIsFollowedOnceAndCappedBeforeASend)
{
    TRdfDocument &doc = form->Document();
    const QString gif = MakeGif(dir, "grows.gif", 8, 8, {100, 200, 300});
    form->AddTaskFile(gif);
    ASSERT_EQ(doc.RootNode()->Count(), 1);
    TRdfNode *task = doc.RootNode()->Child(0);
    ASSERT_EQ(task->Count(), 3);
    QString copy;
    doc.Sources().GetSourcePath(gif, false, copy);
    ASSERT_FALSE(copy.isEmpty());

    ASSERT_TRUE(testsupport::writeFile(copy, testsupport::tinyFramesGif(1, 1, 30000)));
    const int changes = host.DocChanged;
    const auto start = testsupport::processorTime();
    EXPECT_EQ(form->CMDocBeforeSend(), 0);
    EXPECT_LT(testsupport::processorTime() - start, std::chrono::seconds(30));
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join('\n').toStdString();
    ASSERT_EQ(task->Count(), 30000);
    EXPECT_EQ(task->Child(29999)->Caption(), QStringLiteral("Frame30000"));
    EXPECT_EQ(task->Child(29999)->Frame()->Index, 29999);
    EXPECT_EQ(task->Child(29999)->Frame()->FrameKind, TRdfFrame::fkGifFrame);
    EXPECT_LE(host.DocChanged - changes, 3);
    EXPECT_EQ(form->TreeView1->topLevelItem(0)->child(0)->childCount(), 30000);

    ASSERT_TRUE(testsupport::writeFile(copy, testsupport::tinyFramesGif(1, 1, 40000)));
    EXPECT_EQ(form->CMDocBeforeSend(), 1);
    // Named as the file the user added, not the copy the schedule carries.
    EXPECT_EQ(Boxes, QStringList{QStringLiteral("Error: ") + QDir::toNativeSeparators(gif) +
                                 QStringLiteral(": The animation is too large to open (more than 30000 frames).")});
    EXPECT_EQ(task->Count(), 30000);

    // And back to a few frames.
    ASSERT_TRUE(testsupport::writeFile(copy, testsupport::readFile(MakeGif(dir, "few.gif", 8, 8, {100, 200}))));
    const auto shrink = testsupport::processorTime();
    EXPECT_EQ(form->CMDocBeforeSend(), 0);
    EXPECT_LT(testsupport::processorTime() - shrink, std::chrono::seconds(30));
    ASSERT_EQ(task->Count(), 2);
    EXPECT_EQ(task->Object()->Names, QStringList({"Frame1", "Frame2"}));
    EXPECT_EQ(form->TreeView1->topLevelItem(0)->child(0)->childCount(), 2);
}

// A task copied from a schedule whose pictures exist only as the copies it
// carries (its files deleted, or the schedule came from another computer)
// brings those copies along: the schedule it is pasted into saves, reopens
// and sends with the picture's own bytes.
TEST_F(RdfView, ATaskPastedFromAScheduleWhosePictureIsGoneBringsItsCarriedCopy)
{
    const int savedColours = SignColorType;
    SignColorType = sctTriColour65536;
    const auto restore = qScopeGuard([&] { SignColorType = savedColours; });
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(qRgb(255, 0, 0));
    const QString red = dir.filePath("red.png");
    ASSERT_TRUE(picture.save(red, "PNG"));
    const QByteArray bytes = testsupport::readFile(red);

    // Schedule A, saved with its picture, then opened where the file is gone.
    const QString pathA = dir.filePath("a.rdf");
    {
        TRdfForm a(&host);
        a.miEnableWarnings->setChecked(false);
        a.SetFileName(pathA);
        a.AddTaskFile(red);
        ASSERT_EQ(a.Document().RootNode()->Count(), 1);
        a.Document().RootNode()->Child(0)->Child(0)->Frame()->MethodIn.Effect = ecImmediate;
        ASSERT_EQ(a.CMDocSave(), 1);
    }
    ASSERT_TRUE(QFile::remove(red));
    TRdfForm reopenedA(&host);
    reopenedA.SetFileName(pathA);
    ASSERT_EQ(reopenedA.CMDocLoad(), 1);
    reopenedA.Select(reopenedA.Document().RootNode()->Child(0));
    reopenedA.CopyToClipboard();

    // Pasted into the new schedule B: shown, saved, reopened, sent.
    form->PasteFromClipboard();
    EXPECT_EQ(Boxes, QStringList());
    TRdfDocument &doc = form->Document();
    ASSERT_EQ(Dump(doc.RootNode()), QStringLiteral("QOR Sign(red(Frame1))"));
    form->Select(doc.RootNode()->Child(0));
    EXPECT_EQ(ShownColour(*form, 0xFF0000), 0xFF0000u);
    const QString pathB = dir.filePath("b.rdf");
    form->OnPickSaveName = [&](const QString &) { return pathB; };
    ASSERT_EQ(form->CMDocSave(), 1);
    EXPECT_EQ(Boxes, QStringList());

    TRdfForm reopenedB(&host);
    reopenedB.SetFileName(pathB);
    ASSERT_EQ(reopenedB.CMDocLoad(), 1);
    ASSERT_EQ(Dump(reopenedB.Document().RootNode()), QStringLiteral("QOR Sign(red(Frame1))"));
    ASSERT_EQ(reopenedB.CMDocBeforeSend(), 0);
    EXPECT_EQ(Boxes, QStringList());
    sim::setProtocol(3);
    sim::TServedSign sign;
    TCommThread thread(TCommThread::jbSend, sim::MemoryLinkServices(sign.sign), nullptr);
    thread.Document = &reopenedB;
    thread.Resume();
    thread.WaitFor();
    EXPECT_TRUE(thread.Succeeded()) << thread.FatalMessage().toStdString();
    auto lock = sign.sign.Lock();
    EXPECT_EQ(sign.server.StoredOrder, QList<QByteArray>({"0000.png", "autorun.rdf"}));
    EXPECT_EQ(sign.server.Files["0000.png"].Data, bytes);
}

// A copy that carries no file (another program's, or a frame whose file is
// gone from both) is refused, naming the file; the schedule stays as it was
// and still saves.
TEST_F(RdfView, APasteWhosePictureIsNowhereIsRefusedNamingIt)
{
    const QString gone = MakeBmp(dir, "gone.bmp", 20, 10);
    TRdfDocument source;
    TRdfNode *task = source.AddTask(nullptr, gone);
    ASSERT_TRUE(task);
    ASSERT_TRUE(QFile::remove(gone));
    // Only the node records, as a peer that carries no files offers them.
    for (const TRdfNode *node : {task, task->Child(0)}) {
        std::unique_ptr<QMimeData> copied(source.CopyNode(node));
        const QString format = node == task ? RdfTaskMimeType : RdfFrameMimeType;
        auto *peer = new QMimeData;
        peer->setData(format, copied->data(format));
        QApplication::clipboard()->setMimeData(peer);

        form->AddTaskFile(MakeBmp(dir, "kept.bmp", 20, 10));
        TRdfDocument &doc = form->Document();
        const QString before = Dump(doc.RootNode());
        Boxes.clear();
        form->PasteFromClipboard();
        EXPECT_EQ(Boxes, QStringList({QStringLiteral("Error: Can not open. ") + gone + " does not exists."}));
        EXPECT_EQ(Dump(doc.RootNode()), before);
        form->OnPickSaveName = [&](const QString &) { return dir.filePath("kept.rdf"); };
        EXPECT_EQ(form->CMDocSave(), 1);
        EXPECT_EQ(Boxes.size(), 1) << Boxes.join('\n').toStdString();
        form->SetFileName(NewDocumentName(TDocumentKind::Rdf));
    }
}

// The file as a document writes it, without the save's clamping: fields as
// another program or a damaged file may hold them.
QByteArray WriteUnclamped(const TRdfDocument &doc)
{
    TStreamWriter stream;
    stream.Write(RdfFileSignature, sizeof RdfFileSignature);
    stream.WriteU32(RdfCurrentVersion);
    doc.Sources().SaveToStream(stream);
    doc.WriteNode(stream, doc.RootNode());
    return stream.TakeData();
}

// A task area of no width or height read from a file shares no pixel with
// another task, not even one it lies in: no overlap stops the send.
TEST_F(RdfView, AnAreaOfNoWidthOrHeightFromAFileOverlapsNoOtherTask)
{
    struct TCase {
        const char *Name;
        TTaskArea Empty, Other;
    };
    const TCase cases[] = {
        {"no width", {10, 0, 0, 16}, {0, 0, 64, 32}},
        {"no height", {0, 16, 64, 0}, {0, 0, 128, 32}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TRdfDocument source;
        source.SetScreenSize(128, 32);
        SetArea(*AddTaskNode(source, source.RootNode(), "Empty")->Task(), c.Empty);
        SetArea(*AddTaskNode(source, source.RootNode(), "Other")->Task(), c.Other);
        const QString path = dir.filePath("empty.rdf");
        ASSERT_TRUE(testsupport::writeFile(path, WriteUnclamped(source)));

        TRdfForm opened(&host);
        opened.SetFileName(path);
        ASSERT_EQ(opened.CMDocLoad(), 1);
        ASSERT_EQ(AreaOf(*opened.Document().RootNode()->Child(0)->Task()), c.Empty);
        int dialogs = 0;
        opened.OnRunDialog = [&](QDialog &) { ++dialogs; };
        EXPECT_EQ(opened.CMDocBeforeSend(), 0);
        EXPECT_EQ(dialogs, 0);
    }
}

// Borders and margins as a file may hold them are cut, when read, to what
// the Task page offers (0 to 8): the preview draws the picture inside them.
TEST_F(RdfView, HugeBordersAndMarginsFromAFileAreCutAndThePictureShows)
{
    const int savedColours = SignColorType;
    SignColorType = sctTriColour65536;
    const auto restore = qScopeGuard([&] { SignColorType = savedColours; });
    struct TCase {
        uint8_t Border;
        int32_t Margin;
        uint8_t WantBorder;
        int32_t WantMargin;
    };
    const TCase cases[] = {
        {0, -1526595383, 0, 0}, {0, INT32_MIN, 0, 0}, {0, 1526595383, 0, 8},
        {255, 0, 8, 0},         {3, 5, 3, 5},
    };
    const QString picture = MakeBmp(dir, "red.bmp", 64, 32, QColor(255, 0, 0));
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.Border) + " " + std::to_string(c.Margin));
        TRdfDocument source;
        source.SetScreenSize(64, 32);
        TRdfNode *node = source.AddTask(nullptr, picture);
        ASSERT_TRUE(node);
        TRdfTask &task = *node->Task();
        task.BorderLeft = task.BorderTop = task.BorderRight = task.BorderBottom = c.Border;
        task.Margin = c.Margin;
        node->Child(0)->Frame()->MethodIn.Effect = ecImmediate;
        const QString path = dir.filePath("borders.rdf");
        ASSERT_TRUE(testsupport::writeFile(path, WriteUnclamped(source)));

        TRdfForm opened(&host);
        opened.SetFileName(path);
        opened.show();
        ASSERT_EQ(opened.CMDocLoad(), 1);
        TRdfNode *read = opened.Document().RootNode()->Child(0);
        const TRdfTask &readTask = *read->Task();
        EXPECT_EQ(std::tuple(readTask.BorderLeft, readTask.BorderTop, readTask.BorderRight, readTask.BorderBottom,
                             readTask.Margin),
                  std::tuple(c.WantBorder, c.WantBorder, c.WantBorder, c.WantBorder, c.WantMargin));
        opened.Select(read);
        // The picture as the preview shows it: the middle of its drawing.
        TAdvPreview &preview = opened.Preview()->Preview();
        const auto shown = [&]() -> QRgb {
            if (preview.Count() == 0)
                return 0;
            const QImage &back = preview.Preview(0).BackBuffer();
            return back.isNull() ? 0 : back.pixel(back.width() / 2, back.height() / 2) & 0xFFFFFF;
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == 0xFF0000; }, 60000)) << std::hex << shown();
    }
}

// A screen size above the limit, typed on the Root page: one message, the
// table's value back, and that value stored when the edit is left. The
// message box takes the focus while it is up, as the real one does.
TEST_F(RdfView, AScreenSizeAboveTheLimitShowsItsMessageOnce)
{
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    TRdfForm::SetMessageBoxHandler([this](const QString &caption, const QString &text, QMessageBox::StandardButtons) {
        Boxes << caption + QLatin1String(": ") + text;
        form->TreeView1->setFocus();
        return QMessageBox::Ok;
    });
    form->Document().SetScreenSize(200, 40);
    form->Select(form->Document().RootNode());
    for (const char *name : {"edScreenWidth", "edScreenHeight"}) {
        SCOPED_TRACE(name);
        auto *edit = Find<QLineEdit>(name);
        const bool width = edit->objectName() == QLatin1String("edScreenWidth");
        Boxes.clear();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, width ? "5000" : "600");
        EXPECT_EQ(Boxes, QStringList{width ? QStringLiteral("Error: Please input integer 1-4096")
                                           : QStringLiteral("Error: Please input integer 1-512")});
        EXPECT_EQ(edit->text(), width ? QStringLiteral("128") : QStringLiteral("32"));
        form->TreeView1->setFocus();
        EXPECT_EQ(Boxes.size(), 1);
        const TRdfObject &root = form->Document().Root();
        EXPECT_EQ(width ? root.Width : root.Height, width ? 128 : 32);
    }
}
