// Names that differ only in letter case are two files here: Save As to such
// a name takes the new file in every kind of window, and the recent files
// keep both names apart.
#include "fakedocument.h"

#include "editors/widgets/imageview.h"
#include "editors/widgets/rdfview.h"
#include "shell/main.h"
#include "textedit/widgets/textform.h"

#include <QFileInfo>
#include <QMenu>
#include <gtest/gtest.h>

namespace {
class FileNamesTest : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        RegisterTextForm();
        RegisterRdfForm();
        RegisterImageForm();
        const auto no = [](const QString &, const QString &, QMessageBox::StandardButtons) { return QMessageBox::No; };
        TTextForm::SetMessageBoxHandler(no);
        TRdfForm::SetMessageBoxHandler(no);
        TImageForm::SetMessageBoxHandler(no);
    }
    void TearDown() override
    {
        ShellFixture::TearDown();
        TTextForm::SetMessageBoxHandler({});
        TRdfForm::SetMessageBoxHandler({});
        TImageForm::SetMessageBoxHandler({});
    }
    // The name the active window's Save As dialog answers.
    void AnswerSaveAs(const QString &name)
    {
        QWidget *window = dynamic_cast<QWidget *>(Form->ActiveDocument());
        if (auto *text = dynamic_cast<TTextForm *>(window))
            text->OnPickSaveName = [name](const QString &) { return name; };
        else if (auto *rdf = dynamic_cast<TRdfForm *>(window))
            rdf->OnPickSaveName = [name](const QString &) { return name; };
        else if (auto *image = dynamic_cast<TImageForm *>(window))
            image->OnPickSaveName = [name](const QString &, int, const QString &) { return name; };
        else
            FAIL() << "no document window is active";
    }
    static QString Recent(int i)
    {
        return RegistryKey(QStringLiteral("\\FileList")).ReadString(QStringLiteral("File%1").arg(i, 2, 10, QChar('0')));
    }
};
}  // namespace

TEST_F(FileNamesTest, SaveAsToANameDifferingOnlyInCaseTakesTheNewFileInEveryWindow)
{
    MakeForm();
    const struct {
        int newIndex;
        const char *first, *second;
    } cases[] = {{0, "note.kqt", "Note.kqt"}, {2, "show.rdf", "Show.rdf"}, {1, "pic.png", "Pic.png"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        const QString first = Dir.filePath(c.first);
        const QString second = Dir.filePath(c.second);
        IDocumentWindow *doc = Form->NewDocument(c.newIndex);
        ASSERT_NE(doc, nullptr);
        AnswerSaveAs(first);
        Form->miFileSaveAsClick();
        ASSERT_EQ(doc->CMDocFileName(), first);
        AnswerSaveAs(second);
        Form->miFileSaveAsClick();
        EXPECT_EQ(doc->CMDocFileName(), second);
        EXPECT_EQ(dynamic_cast<QWidget *>(doc)->windowTitle(), second);

        // The next Save writes the chosen file, not the old one.
        ASSERT_TRUE(QFile::remove(first) && QFile::remove(second));
        Form->miFileSaveClick();
        EXPECT_TRUE(QFileInfo::exists(second));
        EXPECT_FALSE(QFileInfo::exists(first));
        // Both stay in the recent files, the newer first.
        EXPECT_EQ(Recent(1), second);
        EXPECT_EQ(Recent(2), first);
    }
}
