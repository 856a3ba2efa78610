// The text window inside the main window: File > New and Open make it, its
// menus stand in the menu bar while it is active, the tool bar reaches it and
// follows its caret, a saved message reopens from the recent files, and an
// open text follows a change of the sign's placement or of the fonts.
#include "fakedocument.h"

#include "foundation/common.h"
#include "foundation/fontfactory.h"
#include "foundation/kqcolor.h"
#include "maintenance/widgets/signspec.h"
#include "shell/instwinfonts.h"
#include "shell/main.h"
#include "tests/support/testsupport.h"
#include "tests/support/typing.h"
#include "textedit/embedded.h"
#include "textedit/kqcaret.h"
#include "textedit/kqtfile.h"
#include "textedit/widgets/kqeditview.h"
#include "textedit/widgets/textform.h"

#include <QApplication>
#include <QFontDatabase>
#include <QMdiArea>
#include <QScopeGuard>
#include <QTimer>
#include <QMenuBar>
#include <QMdiSubWindow>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {
class TextWindowTest : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        RegisterTextForm();
        TTextForm::SetMessageBoxHandler([](const QString &, const QString &, QMessageBox::StandardButtons) {
            return QMessageBox::No;
        });
    }
    void TearDown() override
    {
        ShellFixture::TearDown();
        TTextForm::SetMessageBoxHandler({});
    }
    TTextForm *ActiveText() const { return dynamic_cast<TTextForm *>(Form->ActiveDocument()); }
};
}  // namespace

TEST_F(TextWindowTest, ItsMenusStandInTheMenuBarWhileItIsActive)
{
    MakeForm();
    const QStringList frame = MenuTitles();
    ASSERT_NE(Form->NewDocument(0), nullptr);
    TTextForm *first = ActiveText();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(MenuTitles(), QStringList({"File", "&Edit", "&View", "&Insert", "&Options", "Comm", "Window", "Help"}));

    Form->NewDocument(0);
    TTextForm *second = ActiveText();
    ASSERT_NE(second, first);
    EXPECT_EQ(MenuTitles().count("&Edit"), 1);
    EXPECT_TRUE(Form->menuBar()->actions().contains(second->mnEdit->menuAction()));
    EXPECT_FALSE(Form->menuBar()->actions().contains(first->mnEdit->menuAction()));

    // The tool bar's alignment reaches the active window.
    Child<QToolButton>(*Form, "btnAlignCenter")->click();
    EXPECT_EQ(second->Editor().HorzAlign, 3);
    EXPECT_EQ(first->Editor().HorzAlign, 1);

    Form->CloseAllDocuments();
    QCoreApplication::processEvents();
    EXPECT_EQ(MenuTitles(), frame);
}

TEST_F(TextWindowTest, ASavedMessageReopensFromTheRecentFiles)
{
    MakeForm();
    Form->NewDocument(0);
    TTextForm *form = ActiveText();
    InsertText(form->Editor(), "Hello");
    form->View().Changed();
    const QString file = Dir.filePath("hello.kqt");
    form->OnPickSaveName = [&](const QString &) { return file; };
    QCoreApplication::processEvents();  // the File menu follows the edit
    Form->findChild<QAction *>("miFileSave")->trigger();
    EXPECT_EQ(form->windowTitle(), file);
    Form->CloseAllDocuments();
    QCoreApplication::processEvents();
    ASSERT_TRUE(Form->Documents().isEmpty());

    Form->BuildRecentMenu();
    QMenu *recent = Form->findChild<QMenu *>("miFileOpenRecent");
    ASSERT_NE(recent, nullptr);
    ASSERT_EQ(recent->actions().size(), 1);
    recent->actions()[0]->trigger();
    TTextForm *reopened = ActiveText();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->CMDocFileName(), file);
    EXPECT_EQ(reopened->CMDocModified(), 0);
    reopened->Editor().SelAnchor = 1;
    MoveCaret(reopened->Editor(), reopened->Editor().Capacity - 1);
    EXPECT_EQ(GetSelectedText(reopened->Editor()), "Hello");
}

TEST_F(TextWindowTest, TheStatusPanelsAreEmptyWithoutAnActiveTextWindow)
{
    MakeForm();
    auto panels = [this] {
        QStringList texts;
        for (const char *name : {"sbTextEdit0", "sbTextEdit1", "sbTextEdit2"})
            texts << Child<QLabel>(*Form, name)->text();
        return texts;
    };
    const QStringList empty = {QString(), QString(), QString()};
    Form->NewDocument(0);
    TTextForm *text = ActiveText();
    ASSERT_NE(text, nullptr);
    InsertText(text->Editor(), "Hello");
    text->View().Changed();
    QCoreApplication::processEvents();
    EXPECT_EQ(panels()[2], "Insert");

    // A schedule window in front: the panels say nothing of the text window.
    Form->NewDocument(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(panels(), empty);
    Form->findChild<QMdiArea *>()->setActiveSubWindow(
        qobject_cast<QMdiSubWindow *>(text->parentWidget()));
    QCoreApplication::processEvents();
    ASSERT_EQ(ActiveText(), text);
    EXPECT_EQ(panels()[2], "Insert");

    // The last window closed.
    Form->CloseAllDocuments();
    QCoreApplication::processEvents();
    ASSERT_TRUE(Form->Documents().isEmpty());
    EXPECT_EQ(panels(), empty);
}

TEST_F(TextWindowTest, TheStatusPanelsHoldTheirWholeText)
{
    MakeForm();
    Form->show();
    for (const QString &text : {QStringLiteral("Page 400/400"), QStringLiteral("Row 1234, Col 5678"),
                                QStringLiteral("Overwrite")}) {
        Form->SetTextStatus(text.startsWith("Page") ? 0 : text.startsWith("Row") ? 1 : 2, text);
        QCoreApplication::processEvents();
    }
    for (const char *name : {"sbTextEdit0", "sbTextEdit1", "sbTextEdit2"}) {
        SCOPED_TRACE(name);
        auto *panel = Child<QLabel>(*Form, name);
        EXPECT_LE(panel->fontMetrics().horizontalAdvance(panel->text()), panel->contentsRect().width());
    }
}

TEST_F(TextWindowTest, ATypedZoomReachesTheActiveWindow)
{
    MakeForm();
    Form->NewDocument(0);
    TTextForm *text = ActiveText();
    ASSERT_NE(text, nullptr);
    auto *box = Child<QComboBox>(*Form, "ComboBox4");
    ASSERT_TRUE(box->isEditable());
    const struct { const char *typed; int zoom; const char *shown; int checked; } cases[] = {
        {"150", 150, "150%", 150},
        {" 50% ", 50, "50%", 50},
        {"120%", 120, "120%", 0},  // no View > Zoom item: none checked
    };
    for (const auto &c : cases) {
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), c.typed);
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(text->View().View().Zoom, c.zoom) << c.typed;
        EXPECT_EQ(box->currentText(), c.shown) << c.typed;
        int checked = 0;
        for (QAction *a : text->ZoomItems)
            if (a->isChecked())
                checked = a->property("Tag").toInt();
        EXPECT_EQ(checked, c.checked) << c.typed;
    }
    // A zoom no item names is saved as 100.
    Form->CloseAllDocuments();
    QCoreApplication::processEvents();
    EXPECT_EQ(RegistryKey("\\Text").ReadInteger("Zoom", -1), 100);
}

namespace {
// What a text looks like laid out: page by page, each line's characters and
// measures; and the page files a Send of it exports.
struct TLaidOut {
    QStringList Lines;
    QList<QByteArray> Pages;
};

TLaidOut LaidOut(TKQEdit &e)
{
    TLaidOut out;
    const int32_t end = e.TextLength() + 1;
    for (size_t p = 0; p < e.TextInfo.Pages.size(); ++p) {
        const TKQPageInfo &page = e.TextInfo.Pages[p];
        for (size_t l = 0; l < page.Lines.size(); ++l) {
            const TKQLineInfo &line = page.Lines[l];
            const int32_t next = l + 1 < page.Lines.size() ? page.Lines[l + 1].StartCell : page.NextStart;
            QString text;
            for (int32_t i = line.StartCell; i < std::min(next, end); ++i)
                if (const TKQCell c = e.Cells[size_t(e.PhysicalIndex(i))]; IsCharCell(c))
                    text += QChar(char16_t(c));
            out.Lines << QStringLiteral("%1: \"%2\" %3x%4 %5")
                             .arg(p)
                             .arg(text)
                             .arg(line.Width)
                             .arg(line.Height)
                             .arg(line.Flags, 4, 16, QLatin1Char('0'));
        }
    }
    for (int page = 0; page < ExportPageCount(e); ++page)
        out.Pages << ExportPageFile(e, page);
    return out;
}

// The open window's text as a Send takes it, beside a fresh window's, opened
// on the same text saved now: both are laid out alike.
void ExpectLaidOutAsFreshOpen(TTextForm &form, const QString &file)
{
    SaveToFile(form.Editor(), file);
    TKQEdit fresh;
    LoadFromFile(fresh, file);
    const TLaidOut open = LaidOut(form.Editor()), reopened = LaidOut(fresh);
    EXPECT_EQ(open.Lines, reopened.Lines);
    const TSendPlan plan = form.PlanSend(true);
    QList<QByteArray> sent;
    for (int i = 0; i < plan.Files.size(); ++i)
        sent << form.MakeSendFile(i).Data;
    EXPECT_EQ(sent.size(), reopened.Pages.size());
    EXPECT_TRUE(sent == reopened.Pages) << "the pages a Send exports differ from those of a fresh open";
}
}  // namespace

TEST_F(TextWindowTest, AChangeOfVerticalPlacementLaysOpenTextsOutAsAFreshOpen)
{
    RegistryKey root;
    const auto restore = qScopeGuard([&root] {
        root.WriteBool(QStringLiteral("SignRotate"), false);
        SignRotate = 0;
    });
    for (const bool turned : {false, true}) {
        SCOPED_TRACE(turned ? "untick Vertical placement" : "tick Vertical placement");
        root.WriteBool(QStringLiteral("SignRotate"), turned);
        MakeForm();
        ASSERT_EQ(SignRotate, turned ? 1 : 0);
        Form->NewDocument(0);
        TTextForm *text = ActiveText();
        ASSERT_NE(text, nullptr);
        for (int i = 1; i <= 6; ++i) {
            QTest::keyClicks(&text->View(), QStringLiteral("line %1 quick brown").arg(i));
            if (i < 6)
                QTest::keyClick(&text->View(), Qt::Key_Return);
        }
        const QStringList before = LaidOut(text->Editor()).Lines;

        QTimer::singleShot(0, [] {
            auto *dlg = qobject_cast<TSignSpecDlg *>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            dlg->whirlCheck->setChecked(!dlg->whirlCheck->isChecked());
            dlg->accept();
        });
        Child<QAction>(*Form, "miSignSpec")->trigger();
        ASSERT_EQ(SignRotate, turned ? 0 : 1);
        QCoreApplication::processEvents();  // the documents hear of it

        ExpectLaidOutAsFreshOpen(*text, Dir.filePath(QStringLiteral("six lines.kqt")));
        EXPECT_NE(LaidOut(text->Editor()).Lines, before) << "the placement changes no line break here";
        Form->CloseAllDocuments();
        Form.reset();
    }
}

TEST_F(TextWindowTest, InstalledFontsLayOpenTextsOutAsAFreshOpen)
{
    const QString family = QStringLiteral("Luma Late");
    ASSERT_FALSE(QFontDatabase::families().contains(family)) << "installed before the test";
    // A text in the font, saved while the font is still missing: a short
    // line a page, so that the pages end where they did in either font and
    // only the measures of the lines tell the fonts apart.
    const QString file = Dir.filePath(QStringLiteral("late.kqt"));
    {
        TKQEdit e;
        e.PageWidth = 128;
        e.PageHeight = 32;
        e.SetCaretFont(TKQFont(family, 1, 0, 12));
        for (int i = 1; i <= 6; ++i) {
            if (i > 1)
                e.History.RecordTypedCell(kcPageBreak);
            InsertText(e, QStringLiteral("HOT TAO %1").arg(i));
        }
        SaveToFile(e, file);
    }
    MakeForm();
    ASSERT_TRUE(Form->OpenDocument(file));
    TTextForm *text = ActiveText();
    ASSERT_NE(text, nullptr);
    const QStringList missing = LaidOut(text->Editor()).Lines;

    QFile::copy(testsupport::dataPath(QStringLiteral("lumalate.ttf")), Dir.filePath(QStringLiteral("lumalate.ttf")));
    WriteIni("[Fonts]\ncount=1\nFont1=Luma Late,lumalate.ttf\n");
    QTimer::singleShot(0, [] {
        auto *dlg = qobject_cast<TInstallWinFontsDlg *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->accept();
    });
    Child<QAction>(*Form, "InstallFonts1")->trigger();
    ASSERT_TRUE(QFontDatabase::families().contains(family));
    QCoreApplication::processEvents();  // the documents hear of it

    // Measured now as the font has it ("H": stems 1..3 and 7..9 of an advance of 10).
    TCellMetrics h;
    GetCharMetrics(cmABC, MakeSignFont(family, 12), QLatin1Char('H'), false, h);
    EXPECT_EQ(std::tuple(h.A, h.B, h.C), std::tuple(1, 8, 1));
    ExpectLaidOutAsFreshOpen(*text, Dir.filePath(QStringLiteral("late again.kqt")));
    EXPECT_NE(LaidOut(text->Editor()).Lines, missing) << "still measured in the font that stood in";
}

namespace {
// The size of the font the letter before the caret stands in.
int32_t SizeBeforeCaret(TKQEdit &e)
{
    TKQAttrState state;
    e.GetStateBefore(e.GapStart, state);
    return e.FontList[state.Font].Size;
}
}  // namespace

// The size box takes at most the largest size a text can hold and shows what
// the text gets: the next letter, the caret and the stored setting all have
// it, and a larger size stored before is read as that size after a restart.
TEST_F(TextWindowTest, TheSizeBoxShowsTheSizeTheTextGets)
{
    MakeForm();
    Form->NewDocument(0);
    TTextForm *text = ActiveText();
    ASSERT_NE(text, nullptr);
    auto *box = Child<QComboBox>(*Form, "cbFontSize");
    const int fresh = box->currentText().toInt();  // nothing stored yet
    const struct { const char *typed; int size; } typed[] = {{"2000", 768}, {"769", 768}, {"768", 768}, {"36", 36}};
    for (const auto &c : typed) {
        SCOPED_TRACE(c.typed);
        testsupport::TypeInto(box, QString::fromLatin1(c.typed), Qt::Key_Return);
        EXPECT_EQ(box->currentText(), QString::number(c.size));
        EXPECT_EQ(text->Editor().SelectedFont.Size, c.size);
        QTest::keyClick(&text->View(), Qt::Key_W, Qt::ShiftModifier);
        EXPECT_EQ(SizeBeforeCaret(text->Editor()), c.size);
    }
    EXPECT_TRUE(Boxes.empty());
    testsupport::TypeInto(box, QStringLiteral("2000"), Qt::Key_Return);
    Form->CloseAllDocuments();
    Form.reset();
    EXPECT_EQ(RegistryKey("\\Config").ReadInteger("FontSize", -1), 768);

    // Restarts with a size stored by hand or by an older version.
    // A size the box would refuse keeps the default.
    const struct { int stored, size; } stored[] = {{2000, 768}, {768, 768}, {12, 12}, {0, fresh}, {-40, fresh}};
    for (const auto &c : stored) {
        SCOPED_TRACE(c.stored);
        RegistryKey("\\Config").WriteInteger("FontSize", c.stored);
        MakeForm();
        EXPECT_EQ(Child<QComboBox>(*Form, "cbFontSize")->currentText(), QString::number(c.size));
        Form->NewDocument(0);
        text = ActiveText();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->Editor().SelectedFont.Size, c.size);
        QTest::keyClick(&text->View(), Qt::Key_W, Qt::ShiftModifier);
        EXPECT_EQ(SizeBeforeCaret(text->Editor()), c.size);
        Form->CloseAllDocuments();
        Form.reset();
        EXPECT_EQ(RegistryKey("\\Config").ReadInteger("FontSize", -1), c.size);
    }
}

// The size box shows every digit of the largest size, as the caret in 768 pt
// text sets it after the window is up.
TEST_F(TextWindowTest, TheSizeBoxShowsThreeDigitsTheCaretSets)
{
    MakeForm();
    Form->NewDocument(0);
    TTextForm *text = ActiveText();
    ASSERT_NE(text, nullptr);
    testsupport::TypeInto(Child<QComboBox>(*Form, "cbFontSize"), QStringLiteral("768"), Qt::Key_Return);
    QTest::keyClick(&text->View(), Qt::Key_W, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    auto *box = Child<QComboBox>(*Form, "cbFontSize");
    ASSERT_EQ(box->currentText(), QStringLiteral("768"));
    QLineEdit *edit = box->lineEdit();
    // A line edit keeps a margin of 2 pixels each side of its text.
    const QMargins margins = edit->textMargins();
    const int room = edit->contentsRect().width() - margins.left() - margins.right() - 4;
    EXPECT_GE(room, edit->fontMetrics().horizontalAdvance(QStringLiteral("768")))
        << "box " << box->width() << ", edit " << edit->width();
}

// An opened text shows the size its caret stands in, and the next letter
// takes it, whatever the box showed before.
TEST_F(TextWindowTest, AnOpenedTextShowsAndTypesTheSizeOfItsCaret)
{
    const QString file = Dir.filePath(QStringLiteral("eight.kqt"));
    {
        TKQEdit e;
        e.SetCaretFont(TKQFont(QStringLiteral("Liberation Mono"), 1, 0, 8));
        InsertText(e, QStringLiteral("Eight points"));
        SaveToFile(e, file);
    }
    MakeForm();
    auto *box = Child<QComboBox>(*Form, "cbFontSize");
    testsupport::TypeInto(box, QStringLiteral("9"), Qt::Key_Return);
    ASSERT_TRUE(Form->OpenDocument(file));
    TTextForm *text = ActiveText();
    ASSERT_NE(text, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(box->currentText(), QStringLiteral("8"));
    QTest::keyClick(&text->View(), Qt::Key_W, Qt::ShiftModifier);
    EXPECT_EQ(SizeBeforeCaret(text->Editor()), 8);
    EXPECT_EQ(box->currentText(), QStringLiteral("8"));
}
