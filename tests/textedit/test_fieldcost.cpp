// What a page file costs: a page whose picture and live-field glyph tables
// would pass the page file cap is refused, naming the page, before anything
// is drawn; ordinary fields export the same bytes as before the cap.
#include "textedit/embedded.h"

#include "foundation/common.h"
#include "foundation/fontfactory.h"
#include "foundation/signcolor.h"
#include "textedit/kqedit.h"
#include "textedit/kqlayout.h"
#include "textedit/kqtfile.h"
#include "tests/support/embreader.h"
#include "tests/support/testfont.h"
#include "tests/support/testsupport.h"
#include "tests/textedit/kqtfixtures.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDate>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <algorithm>
#include <random>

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

// ---- Costly fields ------------------------------------------------------------

using namespace kqtbytes;

// A text of `fields` time fields in a row, in Liberation Serif ("Times New
// Roman") of `points`, on 128 x 32 pages of the spacing given: the shape of
// the 164-byte text that took 15 s and 425 MB to send.
QByteArray FieldsFile(int fields, int32_t charSpace, int32_t points, const QByteArray &format,
                      int32_t marginLeft = 0)
{
    TPageValues page;
    page.Width = 128;
    page.Height = 32;
    page.CharSpace = charSpace;
    page.MarginLeft = marginLeft;
    TFileParts parts;
    parts.Page = page.Bytes();
    parts.Fonts = U32(1) + FontRecord("Times New Roman", 0, 0, points);
    parts.Times = U32(1) + U32(0) + ShortStr(format);
    parts.Text = U32(0xFF010000);
    for (int i = 0; i < fields; ++i)
        parts.Text += U32(0xFF040000);
    return parts.Bytes();
}

QString TooLarge(int page)
{
    return QStringLiteral("Page %1 is too large for the sign: its picture and the characters of its live fields "
                          "need more than 16777216 pixels. Please use smaller fonts, less character spacing or "
                          "fewer live fields on the page.")
        .arg(page);
}

// What a page file's body holds in pixels: the page picture and every
// glyph picture.
int64_t PixelsOf(const testsupport::TEmbPage &page)
{
    int64_t pixels = int64_t(page.Picture.width()) * page.Picture.height();
    for (const testsupport::TEmbField &f : page.Fields)
        for (const testsupport::TEmbGlyph &g : f.Glyphs)
            pixels += int64_t(g.InkWidth) * f.FontHeight;
    return pixels;
}

struct TUse {
    QString Failure;     // the first page refused ("" when none)
    int Exported = 0;    // pages exported
    int Pages = 0;
    int64_t MostPixels = 0;  // in the largest page exported
};

// Opens the file, lays it out, exports every page as a send would (the
// pages after a refused one too) and saves it, in little address space:
// what a user who opens and sends it waits for.
TUse OpenExportAndSave(const QByteArray &bytes, std::string &raised)
{
    TUse use;
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("fields.kqt"));
    EXPECT_TRUE(testsupport::writeFile(name, bytes));
    raised = testsupport::withinAddressSpace(qint64(256) << 20, [&] {
        TKQEdit e;
        LoadFromFile(e, name);
        use.Pages = ExportPageCount(e);
        for (int p = 0; p < use.Pages; ++p) {
            TStreamWriter body;
            body.WriteU32(0x12345678);
            const QString failure = FailureOf([&] { ExportPage(e, p, body, sctTriColour65536); });
            if (failure.isEmpty()) {
                ++use.Exported;
                const testsupport::TEmbPage page =
                    testsupport::ReadEmbBody(body.Data().mid(4), sctTriColour65536);
                use.MostPixels = std::max(use.MostPixels, PixelsOf(page));
            } else {
                EXPECT_EQ(failure.toStdString(), TooLarge(p + 1).toStdString());
                EXPECT_EQ(body.Data(), U32(0x12345678));  // nothing of the page written
                if (use.Failure.isEmpty())
                    use.Failure = failure;
            }
        }
        SaveToFile(e, name);
    });
    return use;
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
        // With the British short September "Sep", as Windows names it.
        {"short names, bold, outlined", 2, 63235, "dc0d2336aead0ff7"},
        {"short names, bold, outlined", 3, 477061, "72751944427c2e83"},
        {"short names, bold, outlined", 8, 477061, "435ac7416bd1d6af"},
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

// The case itself: one time field "mmmm dddd" in a font of 800 points on a
// page with character spacing 3000, and four of them. The page is refused,
// naming it, from the measures alone: the glyph tables would hold 19 names
// of up to 30,000 x 1,200 pixels each.
TEST(PageFileCost, TheSpacedTimeFieldIsRefusedNamingItsPageBeforeMemoryIsSpent)
{
    for (const int fields : {1, 4}) {
        SCOPED_TRACE(fields);
        const auto start = testsupport::processorTime();
        std::string raised;
        const TUse use = OpenExportAndSave(FieldsFile(fields, 3000, 800, "mmmm dddd"), raised);
        const auto spent = testsupport::processorTime() - start;
        EXPECT_EQ(raised, "");
        EXPECT_EQ(use.Failure.toStdString(), TooLarge(1).toStdString());
        // Far above what a refusal takes: only drawing the tables comes near.
        EXPECT_LT(spent.count(), 10000);
    }
}

// Field counts, spacings and font sizes around the cap: every page exports
// within it or is refused naming the page, each row within the address space
// given. What an exported page costs is counted in its pixels; a refused
// row also stays within processor time far above what refusing takes.
TEST(PageFileCost, FieldCountsSpacingsAndFontSizesExportWithinTheCapOrAreRefused)
{
    struct TRow {
        int Fields;
        int32_t CharSpace;
        int32_t Points;
        const char *Format;
        int32_t MarginLeft;
        bool Refused;
    };
    const TRow rows[] = {
        {1, 0, 8, "mmmm dddd", 0, false},
        {1, 8, 72, "dddd d mmmm yyyy", 0, false},
        {30, -8, 72, "dddd mmmm", 0, false},
        {1, 300, 120, "mmmm", 0, false},
        {1, 600, 200, "mmmm", 0, false},  // 14 of the 16 M pixels
        {1, 1000, 200, "dddd mmmm", 0, true},
        {1, 3000, 800, "mmmm dddd", 0, true},
        {16, 3000, 800, "mmmm dddd", 0, true},
        {30, 0, 18185, "mmmm dddd", 0, true},
        {30, 0, 3495725, "dddd", 0, true},
        // A page too narrow to break: every field on one line.
        {4000, 0, 1, "h", 200, true},
        {300, 0, 1, "h", 200, false},
    };
    for (const TRow &row : rows) {
        SCOPED_TRACE(testing::Message() << row.Fields << " fields, spacing " << row.CharSpace << ", "
                                        << row.Points << " pt, " << row.Format);
        const auto start = testsupport::processorTime();
        std::string raised;
        const TUse use = OpenExportAndSave(
            FieldsFile(row.Fields, row.CharSpace, row.Points, row.Format, row.MarginLeft), raised);
        const auto spent = testsupport::processorTime() - start;
        EXPECT_EQ(raised, "");
        EXPECT_EQ(!use.Failure.isEmpty(), row.Refused) << use.Failure.toStdString();
        EXPECT_LE(use.MostPixels, MaxPageFilePixels);
        if (row.Refused) {
            EXPECT_LT(spent.count(), 20000);
        } else {
            EXPECT_EQ(use.Exported, use.Pages);
        }
    }
}

namespace {

// A page's fields written as each field alone writes itself: no glyph table
// shared with another field.
QByteArray FieldsWrittenAlone(const TEmbeddedObjects &objects)
{
    TStreamWriter stream;
    stream.Write("bKGD", 4);
    stream.WriteI32(objects.PageBackground);
    for (const auto &item : objects.Items)
        item->SaveToStream(stream);
    return stream.TakeData();
}

// A text of fields alike but for one input each now and then: half the
// fields are of a base drawn for the text, the others differ from it in one
// of font, size, style, outline, outline colour, colour, custom pair, kind
// or format and locale.
void BuildMixedFields(TKQEdit &e, std::mt19937 &random)
{
    auto pick = [&](auto const &list) { return list[random() % std::size(list)]; };
    const QString families[] = {QStringLiteral("Times New Roman"), testsupport::TestFontFamily()};
    const int32_t points[] = {6, 8, 9};
    const uint8_t styles[] = {0, 1, 2};
    const int32_t colors[] = {0, 1, 2, 5, CustomColorCode};
    const int32_t outlineColors[] = {255, 1, 3};
    const TColor pairs[][2] = {{clLime, clBlue}, {clRed, clBlack}, {clLime, clBlack}};
    const char *formats[] = {"mmmm dddd", "'at' h a/p", "'on' h A/P", "h:nn AM/PM", "h:nn am/pm"};
    const int32_t spacings[] = {0, 1, -1, 3};
    e.PageWidth = 192;
    e.PageHeight = 96;
    e.CharSpace = pick(spacings);
    e.BackgroundColor = random() % 2 ? clBlack : TColor(0x800000);
    e.NowFunc = [] { return Date(2026, 6, 1) + 0.5; };

    struct TAttributes {
        QString Family;
        int32_t Points;
        uint8_t Style;
        uint8_t Outline;
        int32_t OutlineColor;
        int32_t Color;
        int Pair;
        int Kind;  // 0 sensor, 1 countdown, 2 time
        int Variant;  // the sensor, the countdown's flags, the time format
        uint32_t Locale;
    };
    auto drawn = [&](int which, TAttributes a) {
        switch (which) {
        case 0: a.Family = pick(families); break;
        case 1: a.Points = pick(points); break;
        case 2: a.Style = pick(styles); break;
        case 3: a.Outline = uint8_t(random() % 2); break;
        case 4: a.OutlineColor = pick(outlineColors); break;
        case 5: a.Color = pick(colors); break;
        case 6: a.Pair = int(random() % std::size(pairs)); break;
        case 7: a.Kind = int(random() % 3); break;
        case 8: a.Variant = int(random() % std::size(formats)); break;
        default: a.Locale = random() % 2; break;
        }
        return a;
    };
    TAttributes base;
    for (int which = 0; which < 10; ++which)
        base = drawn(which, base);
    for (int i = 0; i < 80; ++i) {
        const TAttributes a = random() % 2 ? base : drawn(int(random() % 10), base);
        e.SelectedFont = TKQFont(a.Family, 1, a.Style, a.Points);
        e.SelectedOutline = a.Outline;
        e.SelectedOutlineColor = a.OutlineColor;
        e.SelectedColor = a.Color;
        e.CustomColorIndex = e.TextColorList.FindOrAdd(TKQTextColor(pairs[a.Pair][0], pairs[a.Pair][1]));
        if (a.Kind == 0) {
            TKQTempFormat temp;
            temp.Sensor = uint8_t(a.Variant % 3);
            temp.Unit = uint8_t(a.Locale);
            e.InsertTempField(temp);
        } else if (a.Kind == 1) {
            TKQDecounter countdown(Date(2027, 1, 1));
            countdown.Flags ^= uint8_t(a.Variant % 2 ? TKQDecounter::dfLeadingZeros : 0);
            if (a.Locale) {  // the same format in other words
                countdown.Flags |= TKQDecounter::dfOwnWords;
                countdown.Singular[0] = QStringLiteral(" Tag");
                countdown.Plural[0] = QStringLiteral(" Tage");
            }
            e.InsertCountdownField(countdown);
        } else {
            TKQTimeFormat time;
            time.Flags = a.Locale;  // the program's locale or the machine's
            time.SetFormat(QString::fromLatin1(formats[a.Variant]));
            e.InsertTimeField(time);
        }
        e.InsertStyledText(random() % 3 ? QStringLiteral(" ") : QStringLiteral(" x "));
    }
    e.UpdateLayout();
}

} // namespace

// Fields alike share their glyph tables; a page file so made holds the very
// bytes each field writes alone, for texts of random mixed fields in every
// colour encoding, and counts the same glyph pixels.
TEST(PageFileCost, SharedGlyphTablesWriteTheBytesEachFieldWritesAlone)
{
    for (unsigned seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        TKQEdit e;
        BuildMixedFields(e, random);
        const int pages = ExportPageCount(e);
        ASSERT_GE(pages, 1);
        for (const int32_t colorType : {int32_t(sctTriColour), int32_t(sctTriColour65536), int32_t(8)}) {
            for (int p = 0; p < pages; ++p) {
                SCOPED_TRACE(testing::Message() << "colour type " << colorType << ", page " << p);
                TEmbeddedObjects objects(e.BackgroundColor);
                CollectPageFields(e, p, objects, colorType);
                for (const auto &item : objects.Items)
                    EXPECT_EQ(item->GlyphTablePixels(&objects.Tables), item->GlyphTablePixels());
                const QByteArray alone = FieldsWrittenAlone(objects);
                TStreamWriter shared;
                objects.SaveToStream(shared);
                EXPECT_EQ(shared.Data(), alone);
                TStreamWriter body;
                ExportPage(e, p, body, colorType);
                EXPECT_TRUE(body.Data().endsWith(alone + "FEND"));
            }
        }
    }
}

// Fonts equal in what they ask for may still differ in what they set: a
// property a font leaves unset is the application font's where it is drawn.
// Two fields alike but for such fonts draw other glyphs, and each writes
// its own table on a page they share.
TEST(PageFileCost, FieldsInFontsSetInOtherPropertiesShareNoGlyphTable)
{
    const QFont application = QGuiApplication::font();
    const auto restore = qScopeGuard([&] { QGuiApplication::setFont(application); });
    QFont capitals = application;
    capitals.setCapitalization(QFont::AllUppercase);
    QGuiApplication::setFont(capitals);

    TKQTimeFormat time;
    time.Flags = 0;  // the program's time field locale, not the machine's
    time.SetFormat(QStringLiteral("mmmm dddd"));
    const QFont unset = MakeSignFont(QStringLiteral("Times New Roman"), 12);  // takes the capitals
    QFont set = unset;
    set.setCapitalization(QFont::MixedCase);  // the value it had, now its own
    ASSERT_TRUE(set == unset);
    ASSERT_NE(set.resolveMask(), unset.resolveMask());

    TEmbeddedObjects objects;
    for (const QFont &font : {unset, set}) {
        TEmbeddedObject &o = objects.Add();
        o.Format = &time;
        o.Width = 120;
        o.Height = 20;
        o.Font = font;
        o.ColorType = sctTriColour65536;
    }
    TStreamWriter first, second;
    objects.Items[0]->SaveToStream(first);
    objects.Items[1]->SaveToStream(second);
    ASSERT_NE(first.Data(), second.Data()) << "the two fonts draw the same glyphs";
    TStreamWriter shared;
    objects.SaveToStream(shared);
    EXPECT_EQ(shared.Data(), FieldsWrittenAlone(objects));
}

// Opens a text and exports every page as a Send does: the pages.
static int OpenAndExport(const QString &name, TKQEdit &e)
{
    LoadFromFile(e, name);
    const int pages = ExportPageCount(e);
    for (int p = 0; p < pages; ++p)
        EXPECT_FALSE(ExportPageFile(e, p, sctTriColour65536).isEmpty()) << p;
    return pages;
}

// Ten thousand one-point time fields with month and day names in 40 KB,
// over some 27 pages, open and export every page within the goal of 2 s of
// processor time (a slow machine given some room), a page in little more than
// the time of a page of fields without names (within twice it): each field's
// width is measured once for the fields alike, and fields alike on a page
// share their glyph tables: one is drawn for all of them.
TEST(PageFileCost, ManyAlikeFieldsExportEveryPageQuickly)
{
    const QByteArray digitsFile = FieldsFile(10000, 0, 1, "hh:nn");
    const QByteArray file = FieldsFile(10000, 0, 1, "mmmm dddd");
    EXPECT_LE(file.size(), 64 * 1024);
    QTemporaryDir dir;
    const QString digitsName = dir.filePath(QStringLiteral("digits.kqt")), name = dir.filePath(QStringLiteral("names.kqt"));
    ASSERT_TRUE(testsupport::writeFile(digitsName, digitsFile));
    ASSERT_TRUE(testsupport::writeFile(name, file));
    constexpr int rounds = 3;
    TKQEdit e;  // the last round's text with names
    int pages = 0, digitPages = 0;
    const testsupport::TLeastCosts least = testsupport::leastOfInterleaved(
        rounds,
        [&](int) {
            TKQEdit digits;
            digitPages = OpenAndExport(digitsName, digits);
        },
        [&](int round) {
            TKQEdit named;
            pages = OpenAndExport(name, round + 1 == rounds ? e : named);
        });
    const double spent = double(least.B.count()) / 1e6, digitsSpent = double(least.A.count()) / 1e6;
    EXPECT_GE(pages, 20);
    // Twice the goal: room for a slow machine; the sanitizers slow all
    // work some three times.
#if defined(__SANITIZE_ADDRESS__)
    constexpr double bound = 12000;
#else
    constexpr double bound = 4000;
#endif
    EXPECT_LT(spent, bound) << int64_t(spent) << " ms for " << pages << " pages";
    // Fields alike are measured once: open and export measure each field
    // format a few times, not each field.
    EXPECT_LE(e.TimeFormats.WidthsMeasured(), 10);
    // The names make the fields wider, so their text fills more pages: each
    // page is compared with a page of fields without names.
    EXPECT_LT(spent / pages, 2.0 * digitsSpent / digitPages + 5)
        << int64_t(spent) << " ms for " << pages << " pages; " << int64_t(digitsSpent) << " ms for " << digitPages
        << " pages without names";

    // The first page's fields share one table, with the bytes each writes alone.
    TEmbeddedObjects objects(e.BackgroundColor);
    CollectPageFields(e, 0, objects, sctTriColour65536);
    EXPECT_GE(objects.Count(), 300);
    TStreamWriter shared;
    objects.SaveToStream(shared);
    EXPECT_EQ(objects.Tables.Drawn(), 1);
    EXPECT_EQ(shared.Data(), FieldsWrittenAlone(objects));
}

// Countdown fields in a font of 200 points on every other page of a sign's
// page, alike but for their units and flags (the shape of a 571-byte text
// that took 2 to 4 s to export): their glyph table is drawn for the first
// page and copied for the others, and every page's body is the one it has
// exported alone. Nothing is kept after the last page.
TEST(PageFileCost, FieldsAlikeOnManyPagesDrawTheirGlyphsOnce)
{
    constexpr int fieldPages = 12;
    const auto build = [](TKQEdit &e) {
        e.PageWidth = 384;
        e.PageHeight = 128;
        e.SelectedFont = TKQFont(QStringLiteral("Times New Roman"), 1, 0, 200);
        // Each field and each letter is taller than a page: a page each.
        for (int i = 0; i < fieldPages; ++i) {
            e.InsertStyledText(QStringLiteral("A"));
            TKQDecounter field(Date(2027, 1, 1));
            field.Unit = uint8_t(i % 4);
            field.Flags = uint8_t(i % 2 ? TKQDecounter::dfShowUnit : TKQDecounter::dfLeadingZeros);
            e.InsertCountdownField(field);
        }
        e.UpdateLayout();
    };
    const auto fieldsOn = [](TKQEdit &e, int page) {
        TEmbeddedObjects objects;
        CollectPageFields(e, page, objects);
        return objects.Count();
    };
    for (const int32_t colorType : {sctTriColour, sctTriColour65536, sctSingleColour8}) {
        SCOPED_TRACE(colorType);
        std::vector<QByteArray> bodies;
        TKQEdit e;
        build(e);
        const int pages = ExportPageCount(e);
        ASSERT_GE(pages, 2 * fieldPages);
        for (int p = 0; p < 2 * fieldPages; ++p)
            ASSERT_EQ(fieldsOn(e, p), p % 2) << "page " << p;
        for (int p = 0; p < pages; ++p) {
            TStreamWriter body;
            ExportPage(e, p, body, colorType);
            bodies.push_back(body.TakeData());
            if (p + 1 < pages) {
                ASSERT_NE(e.ExportGlyphTables, nullptr) << p;
                EXPECT_EQ(e.ExportGlyphTables->Drawn(), p >= 1 ? 1 : 0) << "tables drawn up to page " << p;
            } else {
                EXPECT_EQ(e.ExportGlyphTables, nullptr);
            }
        }

        // Pages alone, each in an editor that exported nothing before.
        for (const int p : {1, 3, 2 * fieldPages - 1, pages - 1}) {
            TKQEdit alone;
            build(alone);
            TStreamWriter body;
            ExportPage(alone, p, body, colorType);
            ASSERT_EQ(body.Data(), bodies[size_t(p)]) << "page " << p;
        }
        const testsupport::TEmbPage first = testsupport::ReadEmbBody(bodies[1], uint32_t(colorType));
        ASSERT_EQ(first.Fields.size(), 1u);
        EXPECT_GT(PixelsOf(first), int64_t(1) << 20);  // a table worth the drawing
    }
}
