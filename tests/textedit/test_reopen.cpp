// A saved text opens again as it was saved: the same cells, the same pages
// and the same page files, in the window as the user edits and saves it and
// for random edit scripts run on the editor.
#include "foundation/common.h"
#include "foundation/fontfactory.h"
#include "textedit/editcmds.h"
#include "textedit/embedded.h"
#include "textedit/kqcaret.h"
#include "textedit/kqtfile.h"
#include "textedit/pageprops.h"
#include "textedit/widgets/kqeditview.h"
#include "textedit/widgets/pagesetupdlg.h"
#include "textedit/widgets/textform.h"
#include "tests/textedit/editorcells.h"
#include "tests/textedit/editscript.h"
#include "tests/textedit/kqtcheck.h"
#include "tests/textedit/modalhelper.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>

namespace {

struct ToolHost : IDocumentHost, ITextToolHost {
    TTextToolState Tools;
    void PostDocChanged() override {}
    void PostGridLines(int, int) override {}
    void AddRecentFile(const QString &) override {}
    void UpdateDocumentTools() override {}
    void SetTextStatus(int, const QString &) override {}
    TTextToolState TextTools() const override { return Tools; }
    void ShowTextFont(const QString &name, int size, int style) override
    {
        Tools.FontName = name;
        Tools.FontSize = size;
        Tools.FontStyle = style;
    }
    void ShowTextColor(int colorIndex, TColor fore, TColor back) override
    {
        Tools.ColorIndex = colorIndex;
        Tools.CustomFore = fore;
        Tools.CustomBack = back;
    }
    void ShowTextOutline(bool outline, TColor color) override
    {
        Tools.Outline = outline;
        Tools.OutlineColor = color;
    }
    void ShowTextAlign(int, int) override {}
    void ShowTextZoom(int) override {}
};

}  // namespace

TEST(Reopen, TheWindowThatSavedAndTheReopenedOneShowTheSamePages)
{
    // One sensor field on a 100 x 100 page, written by an old version.
    const QByteArray start = QByteArray::fromHex(
        "8b4b51540d0a1a0a00000000504147453c00000064000000640000000000"
        "000000000000000000000000000000000000000000000105000000010061"
        "200017c65600000020000000000000000000000042494d47080000000000"
        "000000000000464f4e541a000000010000000f54696d6573204e65772052"
        "6f6d616e01000800000042544d50040000000000000054494d4504000000"
        "00000000544d50520b00000001000000010000030003004445434e040000"
        "000000000050415241100000000100000000000000000000000000000043"
        "4f4c5204000000000000005445585410000000000002ffff0009ff00000a"
        "ff000005ff46454e44006d0000");
    ASSERT_EQ(start.size(), 253);
    QTemporaryDir dir;
    const QString file = dir.filePath("reopen.kqt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(start);
    }

    ToolHost host;
    TTextForm::SetMessageBoxHandler([](const QString &, const QString &, QMessageBox::StandardButtons) {
        return QMessageBox::No;
    });
    auto form = std::make_unique<TTextForm>(TDocumentHosts{&host, &host, nullptr});
    form->resize(400, 300);
    form->SetFileName(file);
    ASSERT_EQ(form->CMDocLoad(), 1);
    form->DocumentActivated();

    // A space, Undo, Delete.
    QTest::keyClick(&form->View(), Qt::Key_Space);
    form->miUndo->trigger();
    QTest::keyClick(&form->View(), Qt::Key_Delete);
    // The caret font: 33 points italic.
    if (host.Tools.FontName.isEmpty())
        host.Tools.FontName = QStringLiteral("Times New Roman");
    host.Tools.FontSize = 33;
    host.Tools.FontStyle = fsItalic;
    form->ApplyToolbarFont();
    // Page Setup 16 x 8, top margin 0.
    modaltest::OnModal<TPageSetupDlg>([](TPageSetupDlg *dlg) {
        dlg->ComboBox1->setEditText(QStringLiteral("16"));
        dlg->ComboBox2->setEditText(QStringLiteral("8"));
        dlg->SpinEdit3->setValue(0);
        dlg->Button1->click();
    });
    form->miPageSetup->trigger();
    ASSERT_EQ(form->Editor().PageWidth, 16);
    ASSERT_EQ(form->Editor().PageHeight, 8);
    ASSERT_EQ(form->Editor().MarginTop, 0);
    QTest::keyClicks(&form->View(), QStringLiteral("a"));
    EXPECT_EQ(PlainText(form->Editor()).right(1), "a");

    const int pages = GetPageCount(form->Editor());
    ASSERT_EQ(form->CMDocSave(), 1);
    ASSERT_TRUE(form->close());

    // Opened again as after a new start: the tool bar shows the defaults.
    ToolHost fresh;
    auto reopened = std::make_unique<TTextForm>(TDocumentHosts{&fresh, &fresh, nullptr});
    reopened->resize(400, 300);
    reopened->SetFileName(file);
    ASSERT_EQ(reopened->CMDocLoad(), 1);
    reopened->DocumentActivated();
    EXPECT_EQ(GetPageCount(reopened->Editor()), pages);
    EXPECT_EQ(reopened->PlanSend(true).Files, form->PlanSend(true).Files);
    EXPECT_EQ(kqtcheck::ReopenDifference(reopened->Editor(), form->Editor(), pages).toStdString(), "");
    EXPECT_EQ(kqtcheck::Save(reopened->Editor()).toHex().toStdString(),
              kqtcheck::Save(form->Editor()).toHex().toStdString());
    TTextForm::SetMessageBoxHandler({});
}

// Random edit scripts (typing, deleting, fonts, sizes, colours, outlines,
// paragraphs, page settings, pastes, pictures, undo and redo) saved and
// opened in a new editor give the same cells, pages and page files. A
// failure prints the script shrunk to the steps that matter.
namespace {

using namespace editscript;

std::string ReopenMismatch(const std::vector<TStep> &script)
{
    TKQEdit e;
    kqtcheck::StopClock(e);
    for (const TStep &st : script)
        RunStep(e, st);
    e.UpdateLayout();
    TKQEdit back;
    kqtcheck::StopClock(back);
    if (!kqtcheck::Open(back, kqtcheck::Save(e)))
        return "the save does not open";
    return kqtcheck::ReopenDifference(back, e, GetPageCount(e)).toStdString();
}

}  // namespace

TEST(Reopen, RandomEditScriptsOpenAsTheyWereSaved)
{
    std::vector<int> kinds = {
        TStep::Type,   TStep::Type,    TStep::Type,     TStep::Select, TStep::Delete,    TStep::CaretStyle,
        TStep::Font,   TStep::Colour,  TStep::Outline,  TStep::Paragraph, TStep::Page,   TStep::Paste,
        TStep::Overwrite, TStep::Picture, TStep::Wrap,  TStep::Undo,   TStep::Redo,      TStep::PageSetup,
        TStep::Face,   TStep::Face};
    // A page holding a live field takes a few times longer to write: fewer
    // scripts have them.
    std::vector<int> withFields = kinds;
    withFields.push_back(TStep::Field);
    const struct {
        const char *name;
        const std::vector<int> &kinds;
        uint32_t scripts;
    } runs[] = {{"text", kinds, 250}, {"text and fields", withFields, 30}};
    for (const auto &run : runs) {
        int failures = 0;
        for (uint32_t seed = 1; seed <= run.scripts; ++seed) {
            const std::vector<TStep> script = RandomScript(seed, run.kinds);
            if (ReopenMismatch(script).empty())
                continue;
            if (++failures > 3)
                continue;
            const std::vector<TStep> small =
                Shrink(script, [](const std::vector<TStep> &s) { return !ReopenMismatch(s).empty(); });
            ADD_FAILURE() << run.name << ", seed " << seed << ", shrunk to:\n" << Describe(small) << ReopenMismatch(small);
        }
        EXPECT_EQ(failures, 0) << run.name << ", of " << run.scripts << " scripts";
    }
}
