// Page export: the body of a laid-out page and the whole page file, read back
// through the test reader and compared with the painted page.
#include "textedit/embedded.h"

#include "foundation/common.h"
#include "foundation/signcolor.h"
#include "textedit/kqedit.h"
#include "textedit/kqlayout.h"
#include "textedit/pageprops.h"
#include "tests/support/embreader.h"
#include "tests/support/testfont.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QPainter>

using testsupport::TEmbField;
using testsupport::TEmbPage;

namespace {

TDateTime Date(int y, int m, int d)
{
    return DateTimeFromQDateTime(QDateTime(QDate(y, m, d), QTime(0, 0)));
}

// An editor in the test font (16 px lines: ascent 12, descent 4).
struct TDoc {
    TKQEdit Edit;

    TDoc(int32_t width = 96, int32_t height = 40)
    {
        Edit.PageWidth = width;
        Edit.PageHeight = height;
        // A fixed clock, so that the fields' output does not depend on when the test runs.
        Edit.NowFunc = [] { return Date(2026, 6, 1) + 0.5; };
        Edit.SelectedFont = TKQFont(testsupport::TestFontFamily(), 1, 0, 12);
        Edit.SelectedColor = 0;  // red on the page background
    }
    void Text(const char *s) { Edit.InsertStyledText(QString::fromLatin1(s)); }
    void PageBreak() { Edit.InsertStyledCell(kcPageBreak); }
    void LineBreak() { Edit.InsertStyledCell(kcLineBreak); }
    void Time(const char *format = "h:nn")
    {
        TKQTimeFormat f;
        f.SetFormat(QString::fromLatin1(format));
        Edit.InsertTimeField(f);
    }
    void Sensor()
    {
        TKQTempFormat f;
        Edit.InsertTempField(f);
    }
    void Countdown()
    {
        // Built from 1 June 2026, the countdown's count time comes out as 1 January 2027, as the
        // field test shows, which makes its compiled format fixed.
        TKQDecounter f(Date(2026, 6, 1));
        Edit.InsertCountdownField(f);
    }
    TEmbPage Export(int32_t page, int32_t colorType)
    {
        // The layout is brought up to date first because ExportPage works from the laid-out pages;
        // the TDoc methods only insert cells.
        Edit.UpdateLayout();
        TStreamWriter w;
        ExportPage(Edit, page, w, colorType);
        // The reader is given the colour type because the body's pictures are encoded differently
        // for types below three (planes) and for the others (pixel rows).
        return testsupport::ReadEmbBody(w.Data(), uint32_t(colorType));
    }
};

// RenderPage's picture with every field's cell in its background: what the
// page picture shows with the live fields left blank.
QImage PaintedWithBlankFields(TKQEdit &edit, int32_t page, const TEmbPage &exported)
{
    // RenderPage paints the live fields too. Painting each exported cell over with its own
    // background gives what the exported picture holds, since the sign draws the fields itself.
    QImage painted;
    EXPECT_TRUE(edit.RenderPage(painted, page));
    QPainter p(&painted);
    for (const TEmbField &f : exported.Fields)
        p.fillRect(QRect(f.Left, f.Top, f.Width, f.Height), QColor::fromRgb(ColorToRgb(TColor(f.Background))));
    // Both images are brought to one pixel format so that SameImage can compare pixel() values
    // directly.
    return painted.convertToFormat(QImage::Format_RGB32);
}

::testing::AssertionResult SameImage(const QImage &a, const QImage &b)
{
    // A size difference fails at once. Otherwise the first differing pixel, in row order, is
    // reported with both colours in hex, which is enough to find the spot.
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes differ";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return ::testing::AssertionFailure()
                       << "first difference at " << x << "," << y << ": " << std::hex << a.pixel(x, y)
                       << " vs " << b.pixel(x, y);
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(EmbExport, PageWithoutFieldsHoldsThePictureAndThePageBackground)
{
    // A width of 20 px needs three bytes per plane row (20 / 8 rounded up), so the 16 rows in
    // three planes take 144 bytes. That is the 12 + 144 offset used for the trailer below.
    TDoc doc(20, 16);
    doc.Edit.BackgroundColor = clBlue;
    doc.Text("AH");
    const TEmbPage page = doc.Export(0, sctTriColour);
    // The u32 after BTMP is written as zero.
    EXPECT_EQ(page.BtmpReserved, 0u);
    EXPECT_EQ(page.Picture.size(), QSize(20, 16));
    EXPECT_EQ(page.PictureBytes, 3 * 16 * 3);  // three planes of 16 rows of 3 bytes
    EXPECT_EQ(page.Background, uint32_t(clBlue));
    EXPECT_TRUE(page.Fields.empty());
    // Body: BTMP, u32 0, u16 20, u16 16, the planes, bKGD, the colour, FEND.
    const QByteArray &b = page.Body;
    EXPECT_EQ(b.left(12), QByteArray("BTMP\0\0\0\0\x14\0\x10\0", 12));
    // Everything after the 12-byte BTMP head and the 144 plane bytes is the background chunk and
    // the end tag, with no field records between them because the page has no fields.
    EXPECT_EQ(b.mid(12 + 144), QByteArray("bKGD\0\0\xFF\0FEND", 12));
}

TEST(EmbExport, FieldsInTextOrderWithTheirCellsAndColours)
{
    TDoc doc(400, 32);
    // A spacing of 1 shows up in each record's CharSpace and in the gap between the sensor and
    // countdown cells.
    doc.Edit.CharSpace = 1;
    doc.Text("A");
    doc.Time("yyyy/m/d h:nn");
    doc.Text("H");
    doc.Sensor();
    // Switching to the custom colour code before the countdown applies the lime-on-blue pair to
    // that field alone; the time and sensor fields keep red.
    doc.Edit.SelectedColor = CustomColorCode;
    doc.Edit.CustomColorIndex = doc.Edit.TextColorList.FindOrAdd(TKQTextColor(clLime, clBlue));
    doc.Countdown();
    // Type sctTriColour65536 writes pixel rows, so the glyph pictures keep the exact lime checked
    // below.
    const TEmbPage page = doc.Export(0, sctTriColour65536);
    ASSERT_EQ(page.Fields.size(), 3u);
    EXPECT_EQ(page.Fields[0].Tag, "TIME");
    EXPECT_EQ(page.Fields[0].Format, QByteArray("Y/m/d\x80h:n"));
    EXPECT_EQ(page.Fields[0].Glyphs.size(), 13u);
    EXPECT_EQ(page.Fields[1].Tag, "TMPR");
    EXPECT_EQ(page.Fields[1].Format, QByteArray("30CT"));
    EXPECT_EQ(page.Fields[2].Tag, "DECN");
    EXPECT_EQ(page.Fields[2].Format, QByteArray("01/01/2027 00:00:00 3AFZD"));
    for (const TEmbField &f : page.Fields) {
        EXPECT_EQ(f.CharSpace, 1);
        EXPECT_EQ(f.FontHeight, 16);
        EXPECT_EQ(f.Top, 0);  // the field stands on the line's baseline
        EXPECT_EQ(f.Height, 16);
    }
    // The line starts at -1 ("A" has a left bearing of 1); "A" (advance 8) and
    // the spacing stand before the time field; the cells follow each other.
    EXPECT_EQ(page.Fields[0].Left, -1 + 8 + 1);
    // Only ordering is checked between time and sensor, because the "H" and its spacing stand
    // between them. The sensor and countdown are adjacent, so exactly one spacing pixel separates
    // them.
    EXPECT_LT(page.Fields[0].Left + page.Fields[0].Width, page.Fields[1].Left);
    EXPECT_EQ(page.Fields[1].Left + page.Fields[1].Width + 1, page.Fields[2].Left);
    // The custom pair: its back colour behind the countdown and its fore colour in the glyphs.
    EXPECT_EQ(page.Fields[0].Background, uint32_t(clBlack));
    // The time field's plain colour code takes the page background (black by default), while the
    // custom pair supplies its own blue.
    EXPECT_EQ(page.Fields[2].Background, uint32_t(clBlue));
    const QImage &zero = page.Fields[2].Glyph('0')->Picture;
    bool lime = false;
    for (int y = 0; y < zero.height(); ++y)
        for (int x = 0; x < zero.width(); ++x)
            lime |= zero.pixel(x, y) == qRgb(0, 255, 0);
    EXPECT_TRUE(lime);
}

TEST(EmbExport, FieldLeftOfThePageIsWrittenAtLeftZero)
{
    // Right-aligned without word wrap, a line wider than the page starts left of it.
    TDoc doc(24, 16);
    doc.Edit.WordWrap = false;
    // Alignment 2 pushes the line right, and eight "H" of 10 px overflow a 24 px page. The time
    // field's computed left edge is therefore negative, and the record clamps it to 0 while
    // keeping a positive width.
    doc.Edit.HorzAlign = 2;
    doc.Time("hh:nn");
    doc.Text("HHHHHHHH");
    const TEmbPage page = doc.Export(0, sctTriColour);
    ASSERT_EQ(page.Fields.size(), 1u);
    EXPECT_EQ(page.Fields[0].Left, 0);
    EXPECT_GT(page.Fields[0].Width, 0);
}

TEST(EmbExport, PicturesMatchThePaintedPageForEveryColourType)
{
    // Each pass sets the global SignColorType, so that the editor renders the page in that type,
    // and restores it at the end of the pass.
    for (int32_t type = 0; type < SignColorTypeCount; ++type) {
        const int32_t saved = SignColorType;
        SignColorType = type;
        TDoc doc(160, 40);
        doc.Edit.BackgroundColor = clBlack;
        doc.Text("AH");
        doc.Time("hh:nn");
        doc.LineBreak();
        doc.Text("HA");
        doc.Countdown();
        doc.Text("T");
        const TEmbPage page = doc.Export(0, type);
        // For the plane types a 160 px row takes 20 bytes, giving 3 × 40 × 20 = 2400 bytes. The
        // others take 3 bytes per pixel, giving 160 × 40 × 3 = 19200 bytes.
        const qsizetype expectedBytes = type < 3 ? 3 * 40 * 20 : 160 * 40 * 3;
        EXPECT_EQ(page.PictureBytes, expectedBytes) << type;
        ASSERT_EQ(page.Fields.size(), 2u) << type;

        // The expected picture is the painted page with the two field cells blanked, because the
        // exported picture leaves the fields for the sign to draw.
        QImage expected = PaintedWithBlankFields(doc.Edit, 0, page);
        if (type < 3) {
            // Planes keep the top bit of each channel.
            for (int y = 0; y < expected.height(); ++y)
                for (int x = 0; x < expected.width(); ++x) {
                    const QRgb c = expected.pixel(x, y);
                    expected.setPixel(x, y, qRgb(qRed(c) & 0x80 ? 255 : 0, qGreen(c) & 0x80 ? 255 : 0,
                                                 qBlue(c) & 0x80 ? 255 : 0));
                }
        }
        EXPECT_TRUE(SameImage(page.Picture, expected)) << type;
        // Pixel (2, 5) lies in the first "A"'s ink on the first line, so it must be pure red in
        // every type, including after the plane quantisation.
        EXPECT_EQ(page.Picture.pixel(2, 5), qRgb(255, 0, 0)) << type;  // ink of the first "A"
        SignColorType = saved;
    }
}

TEST(EmbExport, ThreePageDocumentGivesThreeFilesWithTheSameHeader)
{
    TDoc doc(80, 16);
    doc.Edit.BackgroundColor = clBlack;
    doc.Text("A");
    doc.PageBreak();
    doc.Text("H");
    doc.Time("h:nn");
    doc.PageBreak();
    doc.Text("T");
    // ExportPageCount and ExportPageFile read the layout, so it is refreshed after the last
    // insert.
    doc.Edit.UpdateLayout();
    ASSERT_EQ(ExportPageCount(doc.Edit), 3);
    // The 24-byte header is the same on every page. After the 8-byte signature and four fixed
    // bytes come the page width 80 and height 16 as little-endian u16, then two u32 values, the
    // last one being the background-picture flag (0 here).
    const QByteArray header("\x8B" "EMB\r\n\x1A\n"
                            "\x00\x00\x33\x01"
                            "\x50\x00\x10\x00"
                            "\x08\x00\x00\x00"
                            "\x00\x00\x00\x00",
                            24);
    for (int p = 0; p < 3; ++p) {
        const QByteArray file = ExportPageFile(doc.Edit, p, sctTriColour65536);
        EXPECT_EQ(file.left(24), header) << p;
        const TEmbPage page = testsupport::ReadEmbFile(file);
        // Only the middle page carries the time field.
        EXPECT_EQ(page.Fields.size(), p == 1 ? 1u : 0u) << p;
    }
}

TEST(EmbExport, BackgroundPictureSetsTheHeaderFlagOnly)
{
    TDoc doc(16, 16);
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // A background picture changes nothing in the body; it only sets the header's last u32.
    doc.Edit.BackgroundPicture.SetBitmap(picture, sctTriColour65536);
    doc.Text("A");
    doc.Edit.UpdateLayout();
    const QByteArray file = ExportPageFile(doc.Edit, 0, sctTriColour65536);
    // The bytes 20 to 23 are the u32 flag that MakePageFile writes from its fourth argument.
    EXPECT_EQ(file.mid(20, 4), QByteArray("\x01\0\0\0", 4));
    const TEmbPage page = testsupport::ReadEmbFile(file);
    EXPECT_EQ(page.HasBackground, 1u);
}

TEST(EmbExport, RunningTextIsExportedWithoutItsExtraPage)
{
    TDoc doc(40, 16);
    doc.Text("A");
    doc.PageBreak();
    doc.Text("H");
    doc.Edit.UpdateLayout();
    const int pages = ExportPageCount(doc.Edit);
    EXPECT_EQ(pages, 2);
    // Running mode makes the layout add one page that is not exported. The count then equals the
    // layout's page count minus one, which equals TextInfo.Count().
    SetRunningMode(doc.Edit, true);
    doc.Edit.UpdateLayout();
    EXPECT_EQ(ExportPageCount(doc.Edit), GetPageCount(doc.Edit, doc.Edit.TextInfo.Pages) - 1);
    EXPECT_EQ(ExportPageCount(doc.Edit), doc.Edit.TextInfo.Count());
}

TEST(EmbExport, CollectedFieldsCarryTheAttributesInForce)
{
    TDoc doc(400, 32);
    doc.Edit.CharSpace = 3;
    // The outline is switched on for the time field only, so both the outlined and the plain case
    // are recorded.
    doc.Edit.SelectedOutline = 1;
    doc.Edit.SelectedOutlineColor = 0x123456;
    doc.Time();
    doc.Edit.SelectedOutline = 0;
    doc.Edit.SelectedColor = CustomColorCode;
    doc.Edit.CustomColorIndex = doc.Edit.TextColorList.FindOrAdd(TKQTextColor(clYellow, clRed));
    doc.Sensor();
    doc.Edit.UpdateLayout();
    // The page background passed here (blue) is what BackColor returns for a field with a plain
    // colour code.
    TEmbeddedObjects objects(clBlue);
    CollectPageFields(doc.Edit, 0, objects, sctTriColour65536);
    ASSERT_EQ(objects.Count(), 2);
    const TEmbeddedObject &time = *objects.Items[0];
    const TEmbeddedObject &sensor = *objects.Items[1];
    // Format points at the editor's stored format objects, the first time format and the first
    // sensor format, not at copies.
    EXPECT_EQ(time.Format, doc.Edit.TimeFormats.Find(0));
    EXPECT_EQ(sensor.Format, doc.Edit.TempFormats.Find(0));
    EXPECT_EQ(time.ColorCode, 0);
    EXPECT_EQ(time.Outline, 1);
    EXPECT_EQ(time.OutlineColor, 0x123456);
    EXPECT_EQ(time.CharSpace, 3);
    EXPECT_EQ(time.Height, 16 + 2);  // outlined: a ring row above and below
    EXPECT_EQ(time.Font.family(), testsupport::TestFontFamily());
    // The custom colour code is recorded as 26, together with the pair's two colours, taken from
    // the text colour list entry that CustomColorIndex selects.
    EXPECT_EQ(sensor.ColorCode, 26);
    EXPECT_EQ(sensor.CustomFore, clYellow);
    EXPECT_EQ(sensor.CustomBack, clRed);
    EXPECT_EQ(sensor.Outline, 0);
    EXPECT_EQ(sensor.BackColor(), clRed);
    EXPECT_EQ(time.BackColor(), clBlue);  // the page background behind a plain colour
}

TEST(EmbExport, TimeFormatTheSignCannotTakeFailsTheExportAndWritesNothing)
{
    TDoc doc(400, 32);
    doc.Text("A");
    TKQTimeFormat f;
    // "d" plus 128 "/d" gives 257 one-letter tokens, more than the 255 the sign's count byte
    // allows.
    QString format = QStringLiteral("d");
    for (int i = 0; i < 128; ++i)
        format += QStringLiteral("/d");
    f.Format = format;
    // Refused when the field is made: the text stays as it was.
    const std::vector<TKQCell> before(doc.Edit.Cells);
    EXPECT_THROW(doc.Edit.InsertTimeField(f), ETimeFormatTooLong);
    // The throw happens before any cell or format is stored.
    EXPECT_EQ(doc.Edit.Cells, before);
    EXPECT_EQ(doc.Edit.TimeFormats.Count(), 0);

    // A document that holds one anyway (an older file) fails its export.
    doc.Edit.InsertStyledCell(kcTimeField | TKQCell(doc.Edit.TimeFormats.Add(f)));
    doc.Edit.UpdateLayout();
    TStreamWriter w;
    // Four bytes written beforehand show that a failing export leaves the stream exactly as it
    // found it.
    w.WriteU32(7);
    EXPECT_THROW(ExportPage(doc.Edit, 0, w, sctTriColour), ETimeFormatTooLong);
    EXPECT_EQ(w.Data().size(), 4);
}

TEST(EmbExport, EditorMemberWritesTheSameBody)
{
    TDoc doc(64, 16);
    doc.Text("AH");
    doc.Time();
    doc.Edit.UpdateLayout();
    TStreamWriter a, b;
    // Without a colour type, ExportPage uses the global SignColorType, which is why the body is
    // read back with that type below.
    ExportPage(doc.Edit, 0, a);
    doc.Edit.ExportPage(0, b);
    EXPECT_EQ(a.Data(), b.Data());
    EXPECT_EQ(testsupport::ReadEmbBody(b.Data(), uint32_t(int32_t(SignColorType))).Fields.size(), 1u);
}
