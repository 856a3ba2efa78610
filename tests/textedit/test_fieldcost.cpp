// What a page file costs: a page whose picture and live-field glyph tables
// would pass the page file cap is refused, naming the page, before anything
// is drawn; ordinary fields export the same bytes as before the cap.
#include "textedit/embedded.h"

#include "foundation/common.h"
#include "foundation/signcolor.h"
#include "textedit/kqedit.h"
#include "textedit/kqlayout.h"
#include "tests/support/testfont.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDate>
#include <algorithm>

namespace {

TDateTime Date(int y, int m, int d)
{
    return DateTimeFromQDateTime(QDateTime(QDate(y, m, d), QTime(0, 0)));
}

// A document of ordinary live fields as users make them: fonts of the size
// box, spacings of the page setup, every field kind, outline and a custom
// pair, on two pages.
struct TOrdinaryCase {
    const char *Name;
    const char *Family;  // "" for the test font
    int32_t Points;
    uint8_t Style;
    int32_t CharSpace;
    bool Outline;
    const char *Format;
};

const TOrdinaryCase OrdinaryCases[] = {
    {"default time, 8 pt", "Times New Roman", 8, 0, 0, false, "yyyy/m/d h:nn"},
    {"long names, 12 pt", "Times New Roman", 12, 0, 1, false, "dddd d mmmm yyyy hh:nn"},
    {"short names, bold, outlined", "Times New Roman", 24, 1, -2, true, "ddd mmm d"},
    {"am/pm, italic, spacing 8", "Times New Roman", 16, 2, 8, false, "h:nn:ss AM/PM"},
    {"names at 72 pt", "Times New Roman", 72, 0, 3, false, "mmmm dddd"},
    {"test font, spacing -8", "", 12, 0, -8, false, "'AH' ampm hh:nn a/p"},
};

void BuildOrdinary(TKQEdit &e, const TOrdinaryCase &c)
{
    e.PageWidth = 256;
    e.PageHeight = 128;
    e.CharSpace = c.CharSpace;
    e.NowFunc = [] { return Date(2026, 6, 1) + 0.5; };
    const QString family = *c.Family ? QString::fromLatin1(c.Family) : testsupport::TestFontFamily();
    e.SelectedFont = TKQFont(family, 1, c.Style, c.Points);
    e.SelectedOutline = c.Outline ? 1 : 0;
    e.SelectedColor = 0;
    e.InsertStyledText(QStringLiteral("AH "));
    TKQTimeFormat time;
    time.Flags = 0;  // the program's time field locale, not the machine's
    time.SetFormat(QString::fromLatin1(c.Format));
    e.InsertTimeField(time);
    e.InsertStyledCell(kcLineBreak);
    e.InsertTempField(TKQTempFormat());
    e.InsertStyledCell(kcPageBreak);
    e.SelectedColor = CustomColorCode;
    e.CustomColorIndex = e.TextColorList.FindOrAdd(TKQTextColor(clLime, clBlue));
    e.InsertCountdownField(TKQDecounter(Date(2027, 1, 1)));
    e.InsertStyledText(QStringLiteral(" T"));
    e.UpdateLayout();
}

// Every page body of a case in the colour type, one after another.
QByteArray ExportedBodies(const TOrdinaryCase &c, int32_t colorType)
{
    TKQEdit e;
    BuildOrdinary(e, c);
    TStreamWriter bodies;
    for (int p = 0; p < ExportPageCount(e); ++p)
        ExportPage(e, p, bodies, colorType);
    return bodies.TakeData();
}

struct TOrdinaryBytes {
    const char *Name;
    int32_t ColorType;
    qsizetype Size;
    const char *Sha1;  // its first 16 hex digits
};

} // namespace

// The bodies of ordinary fields were taken from the export before the page
// file cap: the cap changes what is refused, never what is written.
TEST(PageFileCost, OrdinaryFieldsExportTheBytesTheyAlwaysHad)
{
    const TOrdinaryBytes expected[] = {
        {"default time, 8 pt", 2, 28223, "41a135d2c526b740"},
        {"default time, 8 pt", 3, 213755, "4fa7a23c8bfc7439"},
        {"default time, 8 pt", 8, 213755, "8bed229a50a6bb98"},
        {"long names, 12 pt", 2, 37426, "1d9ba03d03415379"},
        {"long names, 12 pt", 3, 281623, "9e452a99167168d7"},
        {"long names, 12 pt", 8, 281623, "1bfea06e64c2f71b"},
        {"short names, bold, outlined", 2, 63349, "6b013253992c9a9d"},
        {"short names, bold, outlined", 3, 478429, "5548e710c338524b"},
        {"short names, bold, outlined", 8, 478429, "f10da561aeecfaf0"},
        {"am/pm, italic, spacing 8", 2, 38937, "5ee3a2230261b167"},
        {"am/pm, italic, spacing 8", 3, 290169, "cf15f8c5bde8a29d"},
        {"am/pm, italic, spacing 8", 8, 290169, "c082fa68c91cbcad"},
        {"names at 72 pt", 2, 492584, "75a61b93f9ecfca4"},
        {"names at 72 pt", 3, 3850481, "cb27cc9ac37d2abe"},
        {"names at 72 pt", 8, 3850481, "5f20829e1cd232ed"},
        {"test font, spacing -8", 2, 28450, "98654579ca4589df"},
        {"test font, spacing -8", 3, 216754, "fafae34fad5a5764"},
        {"test font, spacing -8", 8, 216754, "d303504d454fd61a"},
    };
    for (const TOrdinaryBytes &want : expected) {
        const TOrdinaryCase &c =
            *std::find_if(std::begin(OrdinaryCases), std::end(OrdinaryCases),
                          [&](const TOrdinaryCase &o) { return qstrcmp(o.Name, want.Name) == 0; });
        const QByteArray bodies = ExportedBodies(c, want.ColorType);
        EXPECT_EQ(bodies.size(), want.Size) << want.Name << ", colour type " << want.ColorType;
        EXPECT_EQ(QCryptographicHash::hash(bodies, QCryptographicHash::Sha1).toHex().left(16), want.Sha1)
            << want.Name << ", colour type " << want.ColorType;
    }
    // The page file is the header and the body deflated, whatever path it takes.
    TKQEdit e;
    BuildOrdinary(e, OrdinaryCases[1]);
    for (int p = 0; p < ExportPageCount(e); ++p) {
        TStreamWriter body;
        ExportPage(e, p, body, sctTriColour65536);
        EXPECT_EQ(ExportPageFile(e, p, sctTriColour65536),
                  MakePageFile(e.PageWidth, e.PageHeight, sctTriColour65536, false, body.Data()))
            << p;
    }
}
