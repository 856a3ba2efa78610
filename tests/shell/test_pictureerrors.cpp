// A picture that cannot be read is named in the error box of every window
// that opens pictures: the image window, the schedule window's Add Task and
// Add Frame, and the text window's Insert Image.
#include "fakedocument.h"

#include "editors/widgets/imageview.h"
#include "editors/widgets/rdfview.h"
#include "shell/main.h"
#include "textedit/widgets/textform.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {
// Checks that every way of opening a picture reports an unreadable file in the same way. SetUp
// registers the text, schedule and image forms. It then points the message box hooks of all three
// forms at one lambda, which records each box and answers No. TearDown clears those hooks after
// the base teardown. The test writes each broken file, runs every opener on it, and expects
// exactly one recorded box that names the file.
class PictureErrorsTest : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        RegisterTextForm();
        RegisterRdfForm();
        RegisterImageForm();
        // Recording the box instead of showing it keeps the test from blocking on a modal box, and
        // answering No declines whatever the box asks.
        const auto keep = [this](const QString &caption, const QString &text, QMessageBox::StandardButtons) {
            Told << caption + QStringLiteral(": ") + text;
            return QMessageBox::No;
        };
        TTextForm::SetMessageBoxHandler(keep);
        TRdfForm::SetMessageBoxHandler(keep);
        TImageForm::SetMessageBoxHandler(keep);
    }
    void TearDown() override
    {
        ShellFixture::TearDown();
        TTextForm::SetMessageBoxHandler({});
        TRdfForm::SetMessageBoxHandler({});
        TImageForm::SetMessageBoxHandler({});
    }
    // Every box the three forms show, as "caption: text", in the order shown.
    QStringList Told;
};
}  // namespace

TEST_F(PictureErrorsTest, APictureThatCannotBeReadIsNamedInTheErrorBoxOfEveryWindowThatOpensIt)
{
    MakeForm();
    auto *text = dynamic_cast<TTextForm *>(Form->NewDocument(0));
    auto *rdf = dynamic_cast<TRdfForm *>(Form->NewDocument(2));
    ASSERT_TRUE(text && rdf);
    const struct {
        const char *name;
        QByteArray bytes;
    } files[] = {
        {"bad.png", QByteArray("\x89PNG\r\n\x1a\n garbage")},
        {"bad.gif", QByteArray("GIF89a") + QByteArray::fromHex("0400020000000021f904")},
        {"bad.jpg", QByteArray("\xFF\xD8\xFF garbage")},
        {"bad.bmp", QByteArray("BM garbage")},
    };
    // The schedule and text openers swap their file picker hooks for one that returns the broken
    // path, so no file dialog opens.
    const std::pair<const char *, std::function<void(const QString &)>> windows[] = {
        {"image window", [&](const QString &path) { EXPECT_FALSE(Form->OpenDocument(path)); }},
        {"Add Task", [&](const QString &path) {
             rdf->OnPickFile = [path](const QString &) { return path; };
             rdf->miAddTaskClick();
         }},
        {"Add Frame", [&](const QString &path) {
             rdf->OnPickFile = [path](const QString &) { return path; };
             rdf->miAddFrameClick();
         }},
        {"Insert Image", [&](const QString &path) {
             text->OnPickPicture = [path] { return path; };
             text->miInsertImage->trigger();
         }},
    };
    // Each file is written once and then reused by all four openers.
    for (const auto &file : files) {
        const QString path = MakeFile(QLatin1String(file.name), file.bytes);
        for (const auto &[window, open] : windows) {
            SCOPED_TRACE(std::string(window) + " " + file.name);
            // Told is cleared for each pair, so the check sees only the boxes of this opener.
            Told.clear();
            open(path);
            // Exactly one box is expected: caption Error, then the path in native separators, then
            // the reason. A second box, or a path in other separators, fails the check.
            EXPECT_EQ(Told, QStringList{QStringLiteral("Error: ") + QDir::toNativeSeparators(path)
                                        + QStringLiteral(": Invalid image")});
        }
    }
    // No failed Add Task or Add Frame may leave a node in the schedule.
    EXPECT_EQ(rdf->Document().RootNode()->Count(), 0);
    Form->CloseAllDocuments();
}
