// The ".kqt" reader and writer: exact bytes, hand-made files, refusals,
// damaged input and round trips.
#include "foundation/resstrings.h"
#include "textedit/editcmds.h"
#include "textedit/kqtfile.h"
#include "tests/textedit/editorcells.h"
#include "tests/textedit/kqtfixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <random>
#include <sys/resource.h>

namespace {

using namespace kqtbytes;

// ---- Editor helpers --------------------------------------------------------

// The visible cells of the text with the attributes in force at each.
struct TShownCell {
    // The stored cell, except that Shown reduces object cells to their kind, so two editors
    // compare equal when their visible text matches whatever order their object lists are in.
    TKQCell Cell;
    // Font as "Name/Style/Size", taken from the font list entry in force at the cell.
    QString Font;
    // A plain colour code, or for a custom colour 0x10000000 plus that pair's foreground.
    int32_t Color;
    uint8_t Outline;
    int32_t OutlineColor;
    bool operator==(const TShownCell &) const = default;
};

// Walks the visible cells through ForEachVisibleCell and flattens each one, with the attribute
// state in force there, into a record that compares by value. This lets tests compare documents
// loaded from different bytes or held by different editors. Example: a state colour of 0x8000
// whose TextColorList entry 0 has Fore clYellow becomes 0x10000000 | clYellow.
std::vector<TShownCell> Shown(const TKQEdit &e)
{
    std::vector<TShownCell> shown;
    ForEachVisibleCell(e, [&](TKQCell cell, const TKQAttrState &st) {
        const TKQFont &f = e.FontList[st.Font];
        QString font = QStringLiteral("%1/%2/%3").arg(f.Name).arg(f.Style).arg(f.Size);
        int32_t color = st.Color;
        // Bit 0x8000 means the low 15 bits index TextColorList rather than giving a plain colour.
        if (color & 0x8000) {
            const TKQTextColor &pair = e.TextColorList[color & 0x7FFF];
            color = 0x10000000 | pair.Fore;  // compared by value, not by index
        }
        TKQCell c = cell;
        if (IsObjectCell(c))
            c = CellKind(c);  // indexes differ between editors
        shown.push_back({c, font, color, st.Outline, st.OutlineColor});
    });
    return shown;
}

// Serialises into memory through the same SaveToStream used for files; selectionOnly writes just
// the selected range.
QByteArray Save(const TKQEdit &e, bool selectionOnly = false)
{
    TStreamWriter out;
    SaveToStream(e, out, selectionOnly);
    return out.Data();
}

// Reads from memory through a bounded reader, so damaged or cut-off bytes can be fed without
// files; applyPage false keeps the editor's own page settings.
void Load(TKQEdit &e, const QByteArray &bytes, bool applyPage = true)
{
    TBoundedReader r(bytes);
    LoadFromStream(e, r, applyPage);
}

// The two refusal messages the reader raises; tests compare FailureOf results against them
// exactly.
const QString BadFormat = QStringLiteral("Bad file format");
const QString Newer = QStringLiteral("A newer version of QOR Lumacor is required.");

// A 3 by 2 picture of one colour; different colours give bitmaps that Equals tells apart, so lists
// keep them as separate entries.
QImage SmallPicture(QRgb color)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// A document with every kind of object and attribute.
void FillRich(TKQEdit &e)
{
    // Every page setting differs from its default, so a round trip that dropped any one of them
    // would show in GetPageProperties.
    TPageProperties pp;
    pp.PageWidth = 192;
    pp.PageHeight = 32;
    pp.MarginLeft = 1;
    pp.MarginRight = 2;
    pp.MarginTop = 3;
    pp.MarginBottom = 4;
    pp.BkgndColor = 0x123456;
    pp.HorzAlign = phaCenter;
    pp.VertAlign = pvaBottom;
    pp.CharSpace = -1;
    pp.LineSpace = 2;
    pp.Options = 0;
    pp.TabSize = 16;
    pp.OffsetX = 5;
    pp.OffsetY = -6;
    SetPageProperties(e, pp);
    e.BackgroundPicture = TKQBitmap(SmallPicture(qRgb(255, 0, 0)));

    // Colour, font and outline change between runs, so the written text needs attribute cells
    // between the letters.
    e.SelectedColor = 3;
    e.InsertStyledText(QStringLiteral("Ab"));
    e.SelectedFont = TKQFont(QStringLiteral("Arial"), 1, 1, 12);
    SetCaretColor(e, CustomColorCode, clLime, clBlue);
    e.SelectedOutline = 1;
    e.SelectedOutlineColor = 0x00FF00;
    e.InsertStyledText(QStringLiteral("C"));
    e.InsertStyledCell(kcTab);
    // Each object goes through its list's FindOrAdd and is referenced as kind plus index.
    e.InsertFormatCell(kcPicture | TKQCell(e.BitmapList.FindOrAdd(TKQBitmap(SmallPicture(qRgb(0, 255, 0))))));
    e.InsertStyledCell(kcLineBreak);
    e.InsertFormatCell(kcParaFormat | TKQCell(e.ParaFormats.FindOrAdd(TKQParaFormat(8, 16))));
    TKQTimeFormat time;
    time.SetFormat(QStringLiteral("hh:nn"));
    // Time, sensor and countdown fields each take an entry in their own format list.
    e.InsertStyledCell(kcTimeField | TKQCell(e.TimeFormats.FindOrAdd(time)));
    TKQTempFormat temp;
    temp.Sensor = 5;
    temp.Unit = 1;
    e.InsertStyledCell(kcTempField | TKQCell(e.TempFormats.FindOrAdd(temp)));
    TKQDecounter counter(45000.0);
    counter.Flags |= TKQDecounter::dfCountUp;
    e.InsertStyledCell(kcCountdown | TKQCell(e.DecounterList.FindOrAdd(counter)));
    e.InsertStyledCell(kcPageBreak);
    // The last letter changes colour and turns the outline off again after the page break.
    e.SelectedColor = 5;
    e.SelectedOutline = 0;
    e.InsertStyledText(QStringLiteral("z"));
}

// The TEXT chunk's cells of a written stream.
std::vector<TKQCell> TextChunk(const QByteArray &bytes)
{
    // Finds the first "TEXT" tag, reads the 4-byte length after it, then reads length / 4 cells of
    // 32 bits each; a 20-byte chunk gives 5 cells.
    const qsizetype at = bytes.indexOf("TEXT");
    TBoundedReader r(bytes.mid(at + 4));
    const uint32_t n = r.ReadU32();
    std::vector<TKQCell> cells;
    for (uint32_t i = 0; i < n / 4; ++i)
        cells.push_back(r.ReadU32());
    return cells;
}

// ---- Writing ---------------------------------------------------------------

TEST(KqtWrite, EmptyDocumentIsExactlyTheLayout)
{
    TKQEdit e;
    // The whole file for an empty editor: signature, version 1, then every chunk in a fixed order
    // even when its list is empty, an empty TEXT, and FEND last. Comparing hex gives readable byte
    // differences when the test fails.
    const QByteArray expected = Signature() + U32(1) + Chunk("PAGE", DefaultPage()) +
                                Chunk("BIMG", U32(0) + U32(0)) + Chunk("FONT", DefaultFontList()) +
                                Chunk("BTMP", EmptyList()) + Chunk("TIME", EmptyList()) +
                                Chunk("TMPR", EmptyList()) + Chunk("DECN", EmptyList()) +
                                Chunk("PARA", DefaultParaList()) + Chunk("COLR", EmptyList()) +
                                Chunk("TEXT", {}) + Chunk("FEND", {});
    EXPECT_EQ(Save(e).toHex(), expected.toHex());
}

TEST(KqtWrite, PlainColouredTextWritesColourAndOutlineColourPairOnly)
{
    TKQEdit e;
    e.SelectedColor = 3;
    e.InsertStyledText(QStringLiteral("Hi"));
    // Expected: colour 3, then outline colour 255 split into low half 0x00FF and high half 0, then
    // the letters; no font cell and no outline cell are written.
    EXPECT_EQ(TextChunk(Save(e)),
              (std::vector<TKQCell>{0xFF020003, 0xFF0900FF, 0xFF0A0000, 'H', 'i'}));
}

TEST(KqtWrite, EveryOutlineColourIsWrittenBeforeTheFirstContent)
{
    // 0xFF00FF has 255 in both halves; it must still be written and read back.
    for (int32_t color : {0xFF00FF, 255, 0, 0x00FF00}) {
        TKQEdit e;
        e.SelectedColor = 3;
        e.SelectedOutline = 1;
        e.SelectedOutlineColor = color;
        e.InsertStyledText(QStringLiteral("o"));
        const std::vector<TKQCell> text = TextChunk(Save(e));
        ASSERT_EQ(text.size(), 6u);
        // The low 16 bits go in the 0xFF09 cell and the high 16 in the 0xFF0A cell: 0x00FF00 gives
        // 0xFF09FF00 and 0xFF0A0000.
        EXPECT_EQ(text[2], 0xFF090000u | (uint32_t(color) & 0xFFFF));
        EXPECT_EQ(text[3], 0xFF0A0000u | (uint32_t(color) >> 16));
        // After the letter the editor's text is no longer outlined, and so
        // the written text ends.
        EXPECT_EQ(text[5], 0xFF080000u);

        TKQEdit back;
        // A caret value unlike every case, so the loaded colour can only come from the file.
        back.SelectedOutlineColor = 0x123456;
        Load(back, Save(e));
        ASSERT_EQ(Shown(back).size(), 1u);
        EXPECT_EQ(Shown(back)[0].OutlineColor, color);
        // Saving the loaded editor again must give exactly the same bytes.
        EXPECT_EQ(Save(back), Save(e));
    }
}

TEST(KqtWrite, SelectionInsideRedTextStartsWithRed)
{
    TKQEdit e;
    e.SelectedColor = 3;
    e.InsertStyledText(QStringLiteral("ab"));
    e.SelectedColor = 1;
    e.InsertStyledText(QStringLiteral("RED"));
    // Select "ED": with the whole text before the gap, indexes are logical.
    e.MoveGap(e.Capacity - 1);
    // Physical position of the first matching cell, searched from cell 1 up to GapStart; it is
    // correct only while the whole text sits before the gap.
    const auto at = [&](TKQCell c) {
        return int32_t(std::find(e.Cells.begin() + 1, e.Cells.begin() + e.GapStart, c) - e.Cells.begin());
    };
    // The anchor on 'E' and the gap (the caret) just after 'D' select exactly the two letters
    // "ED".
    e.SelAnchor = at('E');
    e.MoveGap(at('D') + 1);
    const QByteArray bytes = Save(e, true);
    const std::vector<TKQCell> text = TextChunk(bytes);
    ASSERT_FALSE(text.empty());
    // The selection starts inside red text, so the written text must open with colour 1 even
    // though the red colour cell lies outside the selection.
    EXPECT_EQ(text.front(), 0xFF020001u);
    EXPECT_EQ(std::count_if(text.begin(), text.end(), [](TKQCell c) { return IsCharCell(c); }), 2);
    // PAGE TextColor at offset 12 (signature, version, tag, length) + 28.
    TBoundedReader r(bytes.mid(8 + 4 + 8 + 28, 4));
    EXPECT_EQ(r.ReadI32(), 1);
}

TEST(KqtWrite, ListsHoldOnlyUsedObjectsInOrderOfFirstUse)
{
    TKQEdit e;
    const int a = e.BitmapList.FindOrAdd(TKQBitmap(SmallPicture(qRgb(255, 0, 0))));
    const int unused = e.BitmapList.FindOrAdd(TKQBitmap(SmallPicture(qRgb(0, 0, 255))));
    const int b = e.BitmapList.FindOrAdd(TKQBitmap(SmallPicture(qRgb(0, 255, 0))));
    // Confirms that FindOrAdd hands out 0, 1, 2 in order, so a is 0 and b is 2.
    ASSERT_EQ(unused, 1);
    e.InsertFormatCell(kcPicture | TKQCell(b));
    e.InsertFormatCell(kcPicture | TKQCell(a));
    e.InsertFormatCell(kcPicture | TKQCell(b));
    const QByteArray bytes = Save(e);
    const std::vector<TKQCell> text = TextChunk(bytes);
    std::vector<TKQCell> pictures;
    std::copy_if(text.begin(), text.end(), std::back_inserter(pictures),
                 [](TKQCell c) { return CellKind(c) == kcPicture; });
    // Written indexes are renumbered by first use: b becomes 0, a becomes 1, and the unused blue
    // bitmap is left out.
    EXPECT_EQ(pictures, (std::vector<TKQCell>{kcPicture | 0, kcPicture | 1, kcPicture | 0}));
    // The written list: b then a.
    TKQEdit back;
    Load(back, bytes);
    ASSERT_EQ(back.BitmapList.Count(), 2);
    EXPECT_TRUE(back.BitmapList[0].Equals(e.BitmapList[b]));
    EXPECT_TRUE(back.BitmapList[1].Equals(e.BitmapList[a]));
}

// ---- Reading hand-made files -----------------------------------------------

TEST(KqtRead, HandMadeFileGivesItsTextAttributesAndPage)
{
    TFileParts f;
    QByteArray page = DefaultPage();
    // Width 128 and height 16 replace the first two fields; offset 48 of the page record holds the
    // tab size.
    page.replace(0, 8, U32(128) + U32(16));
    page.replace(48, 4, U32(24));
    f.Page = page;
    f.Fonts = U32(2) + FontRecord("Times New Roman", 1, 0, 8) + FontRecord("Arial", 1, 1, 10);
    f.Colors = U32(1) + U32(uint32_t(clYellow)) + U32(uint32_t(clBlue));
    // Colour 2, outline colour 255, 'A'; then font 1, custom colour entry 0, outline on, 'B'; then
    // two cells shown below as a line break and a tab, and 'C'.
    f.Text = Cells({0xFF020002, 0xFF0900FF, 0xFF0A0000, 'A', 0xFF010001, 0xFF028000, 0xFF080001,
                    'B', 0xFF000002, 0xFF000004, 'C'});
    TKQEdit e;
    Load(e, f.Bytes());
    EXPECT_EQ(e.PageWidth, 128);
    EXPECT_EQ(e.PageHeight, 16);
    EXPECT_EQ(e.TabSize, 24);
    const std::vector<TShownCell> shown = Shown(e);
    // Five visible cells: attribute cells are not shown themselves, only applied to the cells
    // after them.
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0], (TShownCell{'A', "Times New Roman/0/8", 2, 0, 255}));
    EXPECT_EQ(shown[1], (TShownCell{'B', "Arial/1/10", 0x10000000 | clYellow, 1, 255}));
    EXPECT_EQ(shown[2].Cell, kcLineBreak);
    EXPECT_EQ(shown[3], (TShownCell{kcTab, "Arial/1/10", 0x10000000 | clYellow, 1, 255}));
    EXPECT_EQ(shown[4], (TShownCell{'C', "Arial/1/10", 0x10000000 | clYellow, 1, 255}));
    // The caret attributes are those from before the read.
    EXPECT_EQ(e.SelectedColor, 0);
    EXPECT_EQ(e.SelectedOutline, 0);
}

TEST(KqtRead, PageChunkOf40BytesKeepsTheRestAtTheDefaults)
{
    TFileParts f;
    // Width, height, four margins, background colour, text colour, then the two alignment bytes
    // with two padding bytes, and character spacing -2: exactly 40 bytes.
    QByteArray page = U32(64) + U32(32) + U32(1) + U32(2) + U32(3) + U32(4) + U32(0x0000FF) + U32(0) +
                      U8(3) + U8(6) + QByteArray(2, 0) + U32(uint32_t(-2));
    ASSERT_EQ(page.size(), 40);
    f.Page = page;
    TKQEdit e;
    // Set to something other than the default first, so the 0 read below shows that the short
    // record resets it rather than leaving it.
    e.LineSpace = 9;
    Load(e, f.Bytes());
    TPageProperties pp;
    GetPageProperties(e, pp);
    EXPECT_EQ(pp.PageWidth, 64);
    EXPECT_EQ(pp.PageHeight, 32);
    EXPECT_EQ(pp.MarginLeft, 1);
    EXPECT_EQ(pp.MarginRight, 2);
    EXPECT_EQ(pp.MarginTop, 3);
    EXPECT_EQ(pp.MarginBottom, 4);
    EXPECT_EQ(pp.BkgndColor, 0x0000FF);
    EXPECT_EQ(e.KQColor.DefaultBack, 0x0000FF);
    EXPECT_EQ(pp.HorzAlign, 3);
    EXPECT_EQ(pp.VertAlign, 6);
    EXPECT_EQ(pp.CharSpace, -2);
    // Past byte 40: line spacing 0, word wrap on, the usual tab size, no offset.
    EXPECT_EQ(pp.LineSpace, 0);
    EXPECT_TRUE(e.WordWrap);
    EXPECT_EQ(pp.TabSize, 32);
    EXPECT_EQ(pp.OffsetX, 0);
    EXPECT_EQ(pp.OffsetY, 0);
}

TEST(KqtRead, MissingPageChunkGivesReaderDefaultsWithAUsableTabSize)
{
    TFileParts f;
    QByteArray bytes = f.Bytes();
    // PAGE starts at byte 12, after the signature and version; this cuts out its 8-byte header and
    // the 60-byte default record.
    bytes.remove(12, 8 + 60);  // no PAGE chunk
    TKQEdit e;
    Load(e, bytes);
    EXPECT_EQ(e.PageWidth, 100);
    EXPECT_EQ(e.PageHeight, 100);
    EXPECT_EQ(e.HorzAlign, 0);
    EXPECT_EQ(e.VertAlign, 0);
    EXPECT_TRUE(e.WordWrap);
    EXPECT_EQ(e.TabSize, 32);
}

TEST(KqtRead, UnknownLetterChunksAreSkipped)
{
    TFileParts f;
    // Tags made only of letters, upper or lower case, are skipped along with their bodies; a tag
    // with a digit in it is refused (see the damage cases).
    f.Extra = Chunk("XTRA", "anything at all") + Chunk("zzzz", {});
    f.Text = Cells({0xFF020003, 'x'});
    TKQEdit e;
    Load(e, f.Bytes());
    EXPECT_EQ(Shown(e).size(), 1u);
}

TEST(KqtRead, VersionZeroReadsSensorsWithoutKindAndIsSavedAsCurrent)
{
    TFileParts f;
    // Version 0 sensor records have no field for the sensor kind.
    f.Version = 0;
    // A version 0 sensor record: flags, unit, 0, digits, unit, digits, decimals.
    f.Temps = U32(1) + U8(1) + U8(2) + U8(0) + U8(4) + U8(2) + U8(4) + U8(1);
    f.Text = Cells({0xFF020003, 0xFF050000});
    TKQEdit e;
    Load(e, f.Bytes());
    ASSERT_EQ(e.TempFormats.Count(), 1);
    EXPECT_EQ(e.TempFormats[0].Unit, 2);
    EXPECT_EQ(e.TempFormats[0].Digits, 4);
    EXPECT_EQ(e.TempFormats[0].Decimals, 1);
    // With no kind field in version 0, the kind reads as 0.
    EXPECT_EQ(e.TempFormats[0].Sensor, 0);
    // Saved again: version 1 with the sensor kind, so a later sensor change survives.
    e.TempFormats[0].Sensor = 3;
    const QByteArray saved = Save(e);
    // Bytes 8 to 11 are the version field that follows the 8-byte signature.
    EXPECT_EQ(saved.mid(8, 4), U32(1));
    TKQEdit back;
    Load(back, saved);
    ASSERT_EQ(back.TempFormats.Count(), 1);
    EXPECT_TRUE(back.TempFormats[0].Equals(e.TempFormats[0]));
}

TEST(KqtRead, NewerVersionIsRefused)
{
    TFileParts f;
    f.Version = 2;
    TKQEdit e;
    // FailureOf runs the call and returns the failure message, or an empty string when nothing
    // failed.
    EXPECT_EQ(FailureOf([&] { Load(e, f.Bytes()); }), Newer);
}

// Damaged files, each refused with "Bad file format".
TEST(KqtRead, DamageIsBadFileFormat)
{
    struct Case {
        const char *name;
        std::function<void(TFileParts &)> damage;
    };
    // Each case damages one part of an otherwise valid default TFileParts, so any refusal comes
    // from that damage alone.
    const Case cases[] = {
        {"font index beyond the two fonts",
         [](TFileParts &f) {
             f.Fonts = U32(2) + FontRecord("A", 1, 0, 8) + FontRecord("B", 1, 0, 9);
             f.Text = Cells({0xFF010002, 'x'});
         }},
        {"custom colour index beyond the list", [](TFileParts &f) { f.Text = Cells({0xFF028000, 'x'}); }},
        {"picture index beyond the list", [](TFileParts &f) { f.Text = Cells({0xFF030000}); }},
        {"time field index", [](TFileParts &f) { f.Text = Cells({0xFF040000}); }},
        {"sensor field index", [](TFileParts &f) { f.Text = Cells({0xFF050000}); }},
        {"countdown index", [](TFileParts &f) { f.Text = Cells({0xFF060000}); }},
        {"paragraph index", [](TFileParts &f) { f.Text = Cells({0xFF070001}); }},
        {"end sentinel inside TEXT", [](TFileParts &f) { f.Text = Cells({'a', 0xFF000000, 'b'}); }},
        {"layout-only cell inside TEXT", [](TFileParts &f) { f.Text = Cells({'a', 0xFF000001}); }},
        {"TEXT length not a multiple of 4", [](TFileParts &f) { f.Text = Cells({'a'}) + "xy"; }},
        {"TEXT before any font", [](TFileParts &f) { f.Fonts = EmptyList(); }},
        {"tag with a digit", [](TFileParts &f) { f.Extra = Chunk("X1RA", {}); }},
        {"list count beyond its chunk", [](TFileParts &f) { f.Colors = U32(3) + U32(0) + U32(0); }},
        {"page width 0", [](TFileParts &f) { f.Page.replace(0, 4, U32(0)); }},
        {"page height above 65535", [](TFileParts &f) { f.Page.replace(4, 4, U32(65536)); }},
        {"negative page width", [](TFileParts &f) { f.Page.replace(0, 4, U32(uint32_t(-5))); }},
    };
    // A fresh TFileParts and a fresh editor for each case keep one case's damage out of the next.
    for (const Case &c : cases) {
        TFileParts f;
        c.damage(f);
        TKQEdit e;
        EXPECT_EQ(FailureOf([&] { Load(e, f.Bytes()); }), BadFormat) << c.name;
    }

    TKQEdit e;
    const QByteArray good = TFileParts().Bytes();
    QByteArray bytes = good;
    // Changes one byte of the signature.
    bytes[1] = 'X';
    EXPECT_EQ(FailureOf([&] { Load(e, bytes); }), BadFormat) << "signature";
    bytes = good;
    // FEND is the file's last 8 bytes (tag and zero length), so this puts a chunk between TEXT and
    // FEND.
    bytes.insert(bytes.size() - 8, Chunk("XTRA", {}));
    EXPECT_EQ(FailureOf([&] { Load(e, bytes); }), BadFormat) << "chunk after TEXT";
    bytes = good;
    bytes.chop(8);
    EXPECT_EQ(FailureOf([&] { Load(e, bytes); }), BadFormat) << "no FEND";
    bytes = good;
    // Bytes 16 to 19 are PAGE's length field; its tag is at byte 12.
    bytes.replace(16, 4, U32(0x7FFFFFFF));
    EXPECT_EQ(FailureOf([&] { Load(e, bytes); }), BadFormat) << "chunk length past the end";
}

TEST(KqtRead, EveryTruncationFailsAndLeavesTheDocument)
{
    TKQEdit source;
    FillRich(source);
    // A saved rich document, so the cut points fall inside chunks of every kind.
    const QByteArray good = Save(source);

    TKQEdit e;
    e.InsertStyledText(QStringLiteral("keep"));
    const std::vector<TKQCell> before = TextCells(e);
    const int32_t width = e.PageWidth;
    // n runs from 0 (empty input) to one byte short of the whole file. Every prefix must be
    // refused and must leave the text, the page width and the empty bitmap list as they were, so a
    // load either completes or changes nothing.
    for (qsizetype n = 0; n < good.size(); ++n) {
        ASSERT_EQ(FailureOf([&] { Load(e, good.left(n)); }), BadFormat) << n;
        ASSERT_EQ(TextCells(e), before) << n;
        ASSERT_EQ(e.PageWidth, width);
        ASSERT_EQ(e.BitmapList.Count(), 0);
    }
}

TEST(KqtRead, RandomByteFlipsNeverCrash)
{
    TKQEdit source;
    FillRich(source);
    const QByteArray good = Save(source);
    // A fixed seed gives the same 1500 damaged files on every run.
    std::mt19937 rng(1234);
    int refused = 0;
    for (int round = 0; round < 1500; ++round) {
        QByteArray bytes = good;
        // One to four single-bit flips at random byte positions.
        const int flips = 1 + int(rng() % 4);
        for (int i = 0; i < flips; ++i)
            bytes[qsizetype(rng() % uint32_t(bytes.size()))] ^= char(1 << (rng() % 8));
        TKQEdit e;
        const QString failure = FailureOf([&] { Load(e, bytes); });
        // A flip can still leave a readable file, which may load; only refusals are checked, and
        // each must carry one of the two messages and leave the fresh editor empty.
        if (!failure.isEmpty()) {
            ++refused;
            ASSERT_TRUE(failure == BadFormat || failure == Newer) << failure.toStdString();
            ASSERT_EQ(e.TextLength(), 0);
        }
    }
    // At least one refusal shows that the flips reach the reader's checks.
    EXPECT_GT(refused, 0);
}

// ---- Round trips -----------------------------------------------------------

TEST(KqtRoundTrip, EveryObjectKindSurvivesAndSavesIdentically)
{
    TKQEdit e;
    FillRich(e);
    const QByteArray first = Save(e);

    TKQEdit back;
    Load(back, first);
    EXPECT_EQ(Shown(back), Shown(e));
    TPageProperties a, b;
    GetPageProperties(e, a);
    GetPageProperties(back, b);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(back.BackgroundPicture.Equals(e.BackgroundPicture));
    EXPECT_EQ(back.BitmapList.Count(), 1);
    EXPECT_EQ(back.TimeFormats.Count(), 1);
    EXPECT_EQ(back.TempFormats.Count(), 1);
    EXPECT_EQ(back.TempFormats[0].Sensor, 5);
    EXPECT_EQ(back.DecounterList.Count(), 1);
    EXPECT_TRUE(back.DecounterList[0].Equals(e.DecounterList[0]));
    EXPECT_TRUE(back.ParaFormats.IndexOf(TKQParaFormat(8, 16)) > 0);

    // The loaded copy must save to the same bytes as the original.
    EXPECT_EQ(Save(back).toHex(), first.toHex());
}

TEST(KqtRoundTrip, FileSaveLoadSaveIsIdenticalAndClearsModified)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.kqt"));
    const QString b = dir.filePath(QStringLiteral("b.kqt"));
    TKQEdit e;
    FillRich(e);
    // Set by hand, so that clearing it can only come from the save.
    e.Modified = true;
    SaveToFile(e, a);
    EXPECT_FALSE(e.Modified);

    TKQEdit back;
    // Earlier content and a set Modified flag, which the load must replace and clear.
    back.InsertStyledText(QStringLiteral("old text"));
    back.Modified = true;
    LoadFromFile(back, a);
    EXPECT_FALSE(back.Modified);
    EXPECT_EQ(Shown(back), Shown(e));
    SaveToFile(back, b);
    QFile fa(a), fb(b);
    ASSERT_TRUE(fa.open(QIODevice::ReadOnly));
    ASSERT_TRUE(fb.open(QIODevice::ReadOnly));
    EXPECT_EQ(fa.readAll().toHex(), fb.readAll().toHex());
}

TEST(KqtRoundTrip, ReadingReusesEqualObjectsOfTheEditor)
{
    TKQEdit source;
    source.InsertFormatCell(kcPicture | TKQCell(source.BitmapList.FindOrAdd(TKQBitmap(SmallPicture(qRgb(0, 255, 0))))));
    const QByteArray bytes = Save(source);

    TKQEdit e;
    // Red at index 0 and green at index 1; the picture in the file equals entry 1.
    e.BitmapList.FindOrAdd(TKQBitmap(SmallPicture(qRgb(255, 0, 0))));
    e.BitmapList.FindOrAdd(TKQBitmap(SmallPicture(qRgb(0, 255, 0))));
    ASSERT_EQ(e.BitmapList.Count(), 2);
    // With applyPage false, the same bytes loaded twice reuse entry 1 each time instead of adding
    // copies, and leave two picture cells that both point at 1.
    Load(e, bytes, false);
    Load(e, bytes, false);
    EXPECT_EQ(e.BitmapList.Count(), 2);
    const std::vector<TKQCell> cells = TextCells(e);
    EXPECT_EQ(std::count(cells.begin(), cells.end(), kcPicture | 1u), 2);
}

TEST(KqtRoundTrip, ReadingWithoutPageKeepsSettingsButTakesThePicture)
{
    TKQEdit source;
    source.PageWidth = 300;
    source.BackgroundPicture = TKQBitmap(SmallPicture(qRgb(0, 0, 255)));
    source.InsertStyledText(QStringLiteral("x"));
    TKQEdit e;
    Load(e, Save(source), false);
    // Page settings are kept: the file's width of 300 is ignored and the width stays 100.
    EXPECT_EQ(e.PageWidth, 100);
    EXPECT_TRUE(e.BackgroundPicture.Equals(source.BackgroundPicture));

    TKQEdit none;
    // Loading a document that has no background picture removes the one loaded before.
    Load(e, Save(none), false);
    EXPECT_FALSE(HasBackgroundPicture(e));
}

// Documents whose attribute cells stand around a paragraph cell or a picture
// as editing leaves them; the first save of the loaded file must equal it.
struct TEditedDocument {
    const char *Name;
    void (*Build)(TKQEdit &);
};

// With change false, colour, outline and font stay the same across the break; with change true all
// three switch after it, so different attribute cells stand around the paragraph cell.
void ParagraphAfterBreak(TKQEdit &e, bool change)
{
    e.SelectedColor = 3;
    e.InsertStyledText(QStringLiteral("A"));
    e.SelectedOutline = change ? 1 : 0;
    e.InsertStyledCell(kcLineBreak);
    if (change) {
        e.SelectedColor = 5;
        e.SelectedOutline = 0;
        e.SelectedFont = TKQFont(QStringLiteral("Arial"), 1, 0, 10);
    }
    SetParagraphCell(e, kcParaFormat | TKQCell(e.ParaFormats.FindOrAdd(TKQParaFormat(8, 16))));
    e.InsertStyledText(QStringLiteral("B"));
}

TKQCell PictureCell(TKQEdit &e)
{
    return kcPicture | TKQCell(e.BitmapList.FindOrAdd(TKQBitmap(SmallPicture(qRgb(0, 255, 0)))));
}

const TEditedDocument EditedDocuments[] = {
    {"paragraph after a break", [](TKQEdit &e) { ParagraphAfterBreak(e, false); }},
    {"paragraph after a break, attributes changed", [](TKQEdit &e) { ParagraphAfterBreak(e, true); }},
    {"paragraph ending the text",
     [](TKQEdit &e) {
         e.SelectedColor = 3;
         e.InsertStyledText(QStringLiteral("A"));
         e.InsertStyledCell(kcLineBreak);
         e.SelectedColor = 5;
         SetParagraphCell(e, kcParaFormat | TKQCell(e.ParaFormats.FindOrAdd(TKQParaFormat(4, 0))));
     }},
    {"picture after a break in another font",
     [](TKQEdit &e) {
         e.SelectedColor = 3;
         e.InsertStyledText(QStringLiteral("A"));
         e.InsertStyledCell(kcLineBreak);
         e.SelectedFont = TKQFont(QStringLiteral("Arial"), 1, 0, 10);
         e.SelectedColor = 5;
         e.InsertFormatCell(PictureCell(e));
         e.InsertStyledText(QStringLiteral("C"));
     }},
    {"picture put before coloured text",
     [](TKQEdit &e) {
         e.SelectedColor = 3;
         e.InsertStyledText(QStringLiteral("A"));
         e.SelectedColor = 5;
         e.InsertStyledText(QStringLiteral("C"));
         // The caret moves back into the text before the picture goes in, so the picture lands
         // among existing attribute cells rather than at the end.
         MoveCaret(e, 2);
         e.InsertFormatCell(PictureCell(e));
     }},
};

TEST(KqtRoundTrip, FirstSaveOfALoadedFileIsIdentical)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.kqt"));
    const QString b = dir.filePath(QStringLiteral("b.kqt"));
    auto bytesOf = [](const QString &name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    for (const TEditedDocument &doc : EditedDocuments) {
        SCOPED_TRACE(doc.Name);
        TKQEdit e;
        doc.Build(e);
        SaveToFile(e, a);
        TKQEdit back;
        LoadFromFile(back, a);
        EXPECT_EQ(Shown(back), Shown(e));
        SaveToFile(back, b);
        EXPECT_EQ(bytesOf(b).toHex(), bytesOf(a).toHex());
    }
}

// ---- Files -----------------------------------------------------------------

TEST(KqtFile, FailedLoadLeavesTheDocument)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("bad.kqt"));
    TFileParts f;
    // A font cell after 'a' that the reader refuses, so the failure happens partway through the
    // text.
    f.Text = Cells({'a', 0xFF010005});
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(f.Bytes());
    file.close();

    TKQEdit e;
    e.InsertStyledText(QStringLiteral("mine"));
    e.PageWidth = 77;
    e.Modified = true;
    const std::vector<TKQCell> before = TextCells(e);
    // The bad file leaves the text, the width of 77 and Modified exactly as they were.
    EXPECT_EQ(FailureOf([&] { LoadFromFile(e, name); }), BadFormat);
    EXPECT_EQ(TextCells(e), before);
    EXPECT_EQ(e.PageWidth, 77);
    EXPECT_TRUE(e.Modified);
    // A missing file also fails, with some message, and also changes nothing.
    EXPECT_FALSE(FailureOf([&] { LoadFromFile(e, dir.filePath(QStringLiteral("missing.kqt"))); }).isEmpty());
    EXPECT_EQ(TextCells(e), before);
}

TEST(KqtFile, FailedSaveKeepsTheOldFileAndModified)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("doc.kqt"));
    TKQEdit old;
    old.InsertStyledText(QStringLiteral("old"));
    SaveToFile(old, name);
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray oldBytes = f.readAll();
    f.close();

    TKQEdit e;
    // 4000 letters make a TEXT chunk of at least 16000 bytes, far past the 1024-byte limit set
    // below.
    e.InsertStyledText(QString(4000, QChar('n')));
    e.Modified = true;

    // A folder in the way of the name.
    const QString folder = dir.filePath(QStringLiteral("sub"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // Saving to a folder's name must fail and keep Modified set.
    EXPECT_FALSE(FailureOf([&] { SaveToFile(e, folder); }).isEmpty());
    EXPECT_TRUE(e.Modified);

    // A full disk: files may not grow past 1 KB while saving.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, writing past the limit fails with an error instead of ending the
    // process.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 1024;
    // Only the soft limit drops to 1024 bytes; the saved limits and the signal handler are
    // restored right after the save, before any assertion can return early.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString failure = FailureOf([&] { SaveToFile(e, name); });
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Can not write"))) << failure.toStdString();
    EXPECT_TRUE(e.Modified);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The failed save left doc.kqt with its old bytes.
    EXPECT_EQ(f.readAll(), oldBytes);
    f.close();
    // No temporary or partial file is left beside doc.kqt; the "sub" folder is not counted,
    // because only files are listed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("doc.kqt")});
}

}  // namespace
