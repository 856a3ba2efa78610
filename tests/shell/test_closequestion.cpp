// A document window closing after its save question: whatever became active
// while the question was up keeps the main window's tools, and the File menu
// forgets the closed window's changes.
#include "fakedocument.h"

#include "editors/widgets/imageview.h"
#include "editors/widgets/rdfview.h"
#include "shell/main.h"
#include "tests/textedit/modalhelper.h"
#include "textedit/kqtfile.h"
#include "textedit/widgets/textform.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {
// Registers the real text, image and schedule forms after the base setup, so NewDocument creates
// real windows that the casts below rely on.
class CloseQuestionTest : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        RegisterTextForm();
        RegisterImageForm();
        RegisterRdfForm();
    }
    QString Page(const char *notebook) const
    {
        // Needs a live Form. Returns the name of the current page of the named notebook.
        return TMainForm::NotebookPage(Child<QStackedWidget>(*Form, notebook));
    }
};
}  // namespace

TEST_F(CloseQuestionTest, ADocumentOpenedByAnotherStartDuringTheQuestionKeepsSendAndItsToolBar)
{
    // Saved once from an editor before the loop and opened again in every case.
    const QString other = Dir.filePath(QStringLiteral("other.kqt"));
    {
        TKQEdit e;
        e.InsertStyledText(QStringLiteral("other"));
        e.UpdateLayout();
        SaveToFile(e, other);
    }
    const struct {
        const char *name;
        int newIndex;  // File > New's list
        std::function<void(IDocumentWindow *)> edit;
    } cases[] = {
        {"text", 0, [](IDocumentWindow *doc) {
             // Typing a character marks the text modified. The image and schedule cases set
             // Modified directly.
             QTest::keyClicks(Child<QWidget>(*dynamic_cast<TTextForm *>(doc), "KQEditView"), "a");
         }},
        {"image", 1, [](IDocumentWindow *doc) { dynamic_cast<TImageForm *>(doc)->Document().Modified = true; }},
        {"schedule", 2, [](IDocumentWindow *doc) { dynamic_cast<TRdfForm *>(doc)->Document().Modified = true; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MakeForm();
        IDocumentWindow *closing = Form->NewDocument(c.newIndex);
        ASSERT_NE(closing, nullptr);
        c.edit(closing);
        ASSERT_TRUE(Form->IsActiveDocumentModified());

        QString question;
        // While the save question is up, a second start's open request arrives, so another
        // document becomes active before the closing one is gone.
        modaltest::OnModal<QMessageBox>([&](QMessageBox *box) {
            question = box->text();
            // A second start hands its file to this one.
            Form->ExecCopyDataCommand(QStringLiteral("open=") + other);
            QCoreApplication::processEvents();  // the user takes a moment to answer
            // No closes the window without saving it.
            box->button(QMessageBox::No)->click();
        });
        // The QPointer turns null once the closing widget is deleted, which is what QTRY waits
        // for, for up to 10 s.
        const QPointer<QWidget> closed = dynamic_cast<QWidget *>(closing);
        Child<QAction>(*Form, "miFileClose")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(closed.isNull(), 10000);
        QCoreApplication::processEvents();
        ASSERT_EQ(Form->Documents().size(), 1);

        EXPECT_TRUE(question.startsWith(QStringLiteral("Save changes to"))) << question.toStdString();
        IDocumentWindow *opened = Form->ActiveDocument();
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(opened->CMDocFileName(), other);
        // The remaining document is unmodified, so Send stays enabled while Save and Save All are
        // disabled.
        EXPECT_TRUE(Child<QAction>(*Form, "miCommSendAll")->isEnabled());
        // Nothing unsaved is left: the closed window's changes went with it.
        EXPECT_FALSE(Child<QAction>(*Form, "miFileSaveAll")->isEnabled());
        EXPECT_FALSE(Child<QAction>(*Form, "miFileSave")->isEnabled());
        // Both notebooks show the page for a text document.
        EXPECT_EQ(Page("Notebook1"), QStringLiteral("Text"));
        EXPECT_EQ(Page("Notebook3"), QStringLiteral("Text"));
        EXPECT_FALSE(Child<QWidget>(*Form, "sbTextEdit0")->property("text").toString().isEmpty())
            << "the status bar shows nothing of the opened text";

        // The last window closed: nothing left to send.
        Form->CloseAllDocuments();
        // With every window closed, Send turns disabled and Notebook1 falls back to its Default
        // page.
        QTRY_VERIFY_WITH_TIMEOUT(Form->Documents().isEmpty(), 10000);
        EXPECT_FALSE(Child<QAction>(*Form, "miCommSendAll")->isEnabled());
        EXPECT_EQ(Page("Notebook1"), QStringLiteral("Default"));
        // Each case gets a fresh form, and the old one is destroyed here before the next case
        // starts.
        Form.reset();
    }
}
