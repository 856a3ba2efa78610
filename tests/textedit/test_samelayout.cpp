// A text lays out, shows and exports by what it holds alone, not by the
// documents opened before it in the same run of the program: a schedule's
// preview made after other schedules were open shows the page its send makes.
#include "foundation/common.h"
#include "foundation/signcolor.h"
#include "tests/textedit/editscript.h"
#include "tests/textedit/kqtcheck.h"
#include "tests/textedit/signsetting.h"
#include "textedit/embedded.h"

#include <QImage>
#include <gtest/gtest.h>
#include <random>

namespace {

// The first pages of a text as Send exports them and as the preview draws them.
struct TShown {
    QStringList Lines;
    QList<QByteArray> Files;
    QList<QImage> Pictures;
};

TShown Show(TKQEdit &e)
{
    TShown shown;
    shown.Lines = kqtcheck::Pages(e);
    for (int page = 0; page < std::min(ExportPageCount(e), kqtcheck::MaxPagesChecked); ++page) {
        try {
            shown.Files << ExportPageFile(e, page);
            QImage picture;
            e.RenderPage(picture, page);
            shown.Pictures << picture;
        } catch (const Exception &error) {
            shown.Files << error.Message().toUtf8();  // too large for a page file: refused the same
        }
    }
    return shown;
}

} // namespace

// Texts of every font, size and style, with fields, pictures and page
// settings, on upright and turned signs at every colour type, opened one
// after another in one run: each shows and exports the same whether it is
// opened before the others or after all of them.
TEST(SameLayout, ATextShowsTheSameWhateverWasOpenBeforeIt)
{
    using namespace editscript;
    const std::vector<int> kinds = {TStep::Type,   TStep::Type,      TStep::Type,    TStep::Delete, TStep::Select,
                                    TStep::Colour, TStep::Outline,   TStep::Font,    TStep::Face,   TStep::Face,
                                    TStep::Field,  TStep::Field,     TStep::Picture, TStep::Wrap,   TStep::PageSetup,
                                    TStep::Running, TStep::Paragraph};
    struct TText {
        QByteArray File;
        int32_t ColorType;
        uint8_t Rotate;
        TShown First;
    };
    std::vector<TText> texts;
    int withFields = 0;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        std::mt19937 rnd(seed);
        TText t{{}, int32_t(rnd() % SignColorTypeCount), uint8_t(rnd() % 3 == 0), {}};
        TKQEdit e;
        kqtcheck::StopClock(e);
        for (const TStep &step : RandomScript(seed, kinds))
            RunStep(e, step);
        t.File = kqtcheck::Save(e);
        texts.push_back(t);
        withFields += e.TimeFormats.Count() + e.TempFormats.Count() + e.DecounterList.Count() > 0;
    }
    ASSERT_GT(withFields, 20);
    const auto open = [](const TText &t) {
        const TSignSetting sign(t.ColorType, t.Rotate);
        TKQEdit e;
        kqtcheck::StopClock(e);
        EXPECT_TRUE(kqtcheck::Open(e, t.File));
        return Show(e);
    };
    for (TText &t : texts)
        t.First = open(t);
    int differ = 0;
    for (size_t i = texts.size(); i-- > 0;) {
        const TShown again = open(texts[i]);
        const TShown &first = texts[i].First;
        const QString why = !kqtcheck::FirstDifference(QStringLiteral("lines"), again.Lines, first.Lines).isEmpty()
                                ? QStringLiteral("lines")
                            : again.Files != first.Files       ? QStringLiteral("page files")
                            : again.Pictures != first.Pictures ? QStringLiteral("preview pictures")
                                                               : QString();
        if (!why.isEmpty() && ++differ <= 5)
            ADD_FAILURE() << "text " << i + 1 << ": other " << why.toStdString() << " after the others";
    }
    EXPECT_EQ(differ, 0) << "of " << texts.size() << " texts";
}

