// Damaged and hostile ".kqt" files: each opens as a user's open does, lays
// out, paints and exports, or is refused with a message; nothing crashes,
// overflows, wraps a value or allocates without bound. Every case is a small
// file built here.
#include "foundation/fontfactory.h"
#include "textedit/embedded.h"
#include "textedit/kqpaint.h"
#include "textedit/kqtfile.h"
#include "textedit/kqview.h"
#include "textedit/viewlayout.h"
#include "textedit/widgets/kqeditview.h"
#include "tests/textedit/editorcells.h"
#include "tests/textedit/kqtfixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QTest>
#include <QTemporaryDir>
#include <climits>

namespace {

using namespace kqtbytes;

// A time field record (version 1): flags, then the format as a ShortStr.
QByteArray TimeList(const QByteArray &format)
{
    return U32(1) + U32(0) + ShortStr(format);
}

// Text: "Hi" in red, a tab, the time field 0, a line break, "x".
QByteArray TextWithField()
{
    return Cells({0xFF020000, 'H', 'i', 0xFF000004, 0xFF040000, 0xFF000002, 'x'});
}

// A file with the page given and a time field in its text.
TFileParts FileWithField(const TPageValues &page = {})
{
    TFileParts parts;
    parts.Page = page.Bytes();
    parts.Times = TimeList("hh:nn");
    parts.Text = TextWithField();
    return parts;
}

// Opens bytes as a file, as the program does.
void Open(TKQEdit &e, const QByteArray &bytes)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("damaged.kqt"));
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    LoadFromFile(e, name);
}

// Everything a user does with an open document besides editing: the view,
// the printed page, the caret on each line, hit tests, and the export of
// every page. Returns the export's message ("" when it exported).
QString UseEveryPage(TKQEdit &e)
{
    QString failure;
    TKQViewport viewport;
    viewport.ClientWidth = 400;
    viewport.ClientHeight = 300;
    TKQView geometry;
    UpdateViewLayout(e, geometry, viewport);
    QImage view(viewport.ClientWidth, viewport.ClientHeight, QImage::Format_RGB32);
    {
        QPainter painter(&view);
        TKQViewPainter(e, geometry).Paint(painter, viewport, clWhite);
    }
    for (int page = 0; page < ExportPageCount(e); ++page) {
        const TKQPageInfo &info = e.TextInfo.Pages[size_t(page)];
        for (int line = 0; line < info.Count(); ++line) {
            TKQLineState s;
            s.Options = po::PageAtOrigin;
            s.Page = page;
            s.AvailWidth = e.GetAvailWidth(s);
            e.PositionInPage(s, line, 1);
            EXPECT_LE(std::abs(int64_t(s.X)), MaxCoord);
            EXPECT_LE(std::abs(int64_t(s.Y)), MaxCoord);
        }
        const QString render = FailureOf([&] {
            QImage bitmap;
            e.RenderPage(bitmap, page);
        });
        const QString exported = FailureOf([&] { ExportPageFile(e, page); });
        if (!render.isEmpty())
            failure = render;
        else if (!exported.isEmpty())
            failure = exported;
    }
    return failure;
}

// ---- Font sizes --------------------------------------------------------------

// Sizes that crashed the glyph measurer (a negative mask height, a null
// picture read) or took seconds and gigabytes: taken as the largest size
// there is when read, so the document holds, shows and saves only that.
TEST(DamagedKqt, HugeFontSizesOpenAtTheLargestFontSize)
{
    for (int32_t size : {1331788, 20000, 3000, -20000, INT32_MIN}) {
        SCOPED_TRACE(size);
        TFileParts parts = FileWithField();
        parts.Fonts = U32(1) + FontRecord("Times New Roman", 1, 0, size);
        TKQEdit e;
        Open(e, parts.Bytes());
        int font = -1;
        for (int i = 0; i < e.FontList.Count(); ++i) {
            EXPECT_LE(std::abs(e.FontList[i].Size), MaxFontPoints) << i;
            if (e.FontList[i].Name == QLatin1String("Times New Roman") &&
                e.FontList[i].Size == (size < 0 ? -MaxFontPoints : MaxFontPoints))
                font = i;
        }
        ASSERT_GE(font, 0);
        EXPECT_EQ(e.FontList[font].ToQFont().pixelSize(), MaxFontPixels);
        // A size typed in the tool bar is taken the same way.
        EXPECT_EQ(TKQFont(QStringLiteral("Times New Roman"), 1, 0, size).Size, e.FontList[font].Size);
        const TKQLineInfo &first = e.TextInfo.Pages[0].Lines[0];
        EXPECT_GT(first.Height, MaxFontPixels / 2);
        EXPECT_LT(first.Height, 2 * MaxFontPixels);
        EXPECT_EQ(UseEveryPage(e), QString());
    }
}

// ---- Spacing that does not fit the page file ---------------------------------

// A CharSpace of 27392 made the glyphs of a time field ("September", a
// literal text) wider than their 16-bit fields: the page file was corrupt
// after seconds and gigabytes. The export now refuses the page, before
// drawing or writing anything.
TEST(DamagedKqt, SpacingBeyondThePageFileIsRefusedNotWrapped)
{
    TPageValues page;
    page.Width = 192;
    page.Height = 32;
    page.CharSpace = 27392;
    TFileParts parts;
    parts.Page = page.Bytes();
    parts.Times = TimeList("mmmm d 'Hi there'");
    parts.Text = Cells({0xFF020000, 0xFF040000});  // the field alone
    TKQEdit e;
    Open(e, parts.Bytes());
    EXPECT_EQ(e.CharSpace, 27392);

    TStreamWriter stream;
    stream.WriteU32(0x12345678);
    const QString failure = FailureOf([&] { ExportPage(e, 0, stream); });
    EXPECT_TRUE(failure.startsWith(QStringLiteral("The page cannot be exported: the width of a live field (")))
        << failure.toStdString();
    EXPECT_EQ(stream.Data(), U32(0x12345678));  // nothing written
    EXPECT_FALSE(FailureOf([&] { ExportPageFile(e, 0); }).isEmpty());

    // A glyph wider than its field even where the cell fits.
    TEmbeddedObject field;
    field.Format = &e.TimeFormats[0];
    field.Font = e.FontList[0].ToQFont();
    field.CharSpace = 27392;
    TStreamWriter record;
    EXPECT_TRUE(FailureOf([&] { field.SaveToStream(record); })
                    .startsWith(QStringLiteral("The page cannot be exported: the advance of a live field's character (")));

    // The same text with a spacing that fits exports.
    page.CharSpace = 300;
    parts.Page = page.Bytes();
    Open(e, parts.Bytes());
    EXPECT_EQ(UseEveryPage(e), QString());
}

// A field placed beyond what the page file's 16 bits hold.
TEST(DamagedKqt, FieldOutsideThePageFileIsRefused)
{
    TPageValues page;
    page.OffsetX = 70000;
    TKQEdit e;
    Open(e, FileWithField(page).Bytes());
    EXPECT_TRUE(FailureOf([&] { ExportPageFile(e, 0); })
                    .startsWith(QStringLiteral("The page cannot be exported: the left edge of a live field (")));
}

// ---- Page size -----------------------------------------------------------------

// A page of 65535 x 65535 made the export allocate and fill 17 GB.
TEST(DamagedKqt, PageAboveThePictureCapIsRefused)
{
    TPageValues page;
    page.Width = 65535;
    page.Height = 65535;
    TKQEdit e;
    Open(e, FileWithField(page).Bytes());
    EXPECT_EQ(e.PageWidth, 65535);

    const QString tooLarge =
        QStringLiteral("The page of 65535 x 65535 pixels is too large to draw. Please choose a smaller page size.");
    QImage bitmap;
    EXPECT_EQ(FailureOf([&] { e.RenderPage(bitmap, 0); }), tooLarge);
    EXPECT_EQ(FailureOf([&] { e.RenderSelectionPage(bitmap); }), tooLarge);
    TStreamWriter stream;
    EXPECT_EQ(FailureOf([&] { ExportPage(e, 0, stream); }), tooLarge);
    EXPECT_TRUE(stream.Data().isEmpty());
    EXPECT_EQ(UseEveryPage(e), tooLarge);  // the view shows it blank

    // The largest picture the cap allows still renders.
    e.PageHeight = int32_t(MaxPicturePixels / e.PageWidth);
    EXPECT_EQ(FailureOf([&] { e.RenderPage(bitmap, 0); }), QString());
    EXPECT_EQ(bitmap.height(), e.PageHeight);
    e.PageHeight += 1;
    EXPECT_EQ(FailureOf([&] { e.RenderPage(bitmap, 0); }).left(12), QStringLiteral("The page of "));
}

// ---- Values near the 32-bit limits -------------------------------------------

struct TLimitCase {
    const char *Name;
    TPageValues Page;
};

TPageValues WithLimits(void (*set)(TPageValues &))
{
    TPageValues page;
    page.Width = 192;
    page.Height = 32;
    set(page);
    return page;
}

// Margins, spacings and offsets at the 32-bit limits, as a file may hold them.
const TLimitCase LimitCases[] = {
        {"margins max", WithLimits([](TPageValues &p) {
             p.MarginLeft = p.MarginRight = p.MarginTop = p.MarginBottom = INT32_MAX;
         })},
        {"margins min", WithLimits([](TPageValues &p) {
             p.MarginLeft = p.MarginRight = p.MarginTop = p.MarginBottom = INT32_MIN;
         })},
        {"margins mixed, centred", WithLimits([](TPageValues &p) {
             p.MarginLeft = INT32_MAX;
             p.MarginRight = INT32_MIN;
             p.MarginTop = INT32_MIN;
             p.MarginBottom = INT32_MAX;
             p.HorzAlign = 3;
             p.VertAlign = 3;
         })},
        {"spacing max, justified", WithLimits([](TPageValues &p) {
             p.CharSpace = p.LineSpace = INT32_MAX;
             p.HorzAlign = 4;
             p.VertAlign = 0;
         })},
        {"spacing min, auto", WithLimits([](TPageValues &p) {
             p.CharSpace = p.LineSpace = INT32_MIN;
             p.HorzAlign = 0;
             p.VertAlign = 0;
         })},
        {"offsets max, right, bottom", WithLimits([](TPageValues &p) {
             p.OffsetX = p.OffsetY = INT32_MAX;
             p.HorzAlign = 2;
             p.VertAlign = 6;
         })},
        {"offsets min", WithLimits([](TPageValues &p) { p.OffsetX = p.OffsetY = INT32_MIN; })},
        {"tab max, no word wrap", WithLimits([](TPageValues &p) {
             p.TabSize = INT32_MAX;
             p.Options = 0;
             p.MarginLeft = INT32_MIN;
         })},
        {"page at the file's limit, spacing min", WithLimits([](TPageValues &p) {
             p.Width = 65535;
             p.Height = 1;
             p.CharSpace = INT32_MIN + 1;
             p.LineSpace = INT32_MAX;
             p.HorzAlign = 4;
         })},
};

// A text of the limit case: a time field, tabs, breaks and paragraph
// indents at the limits too.
QByteArray LimitFile(const TLimitCase &c)
{
    TFileParts parts;
    parts.Page = c.Page.Bytes();
    parts.Times = TimeList("dddd mmmm 'at' hh:nn");
    parts.Temps = U32(0);
    parts.Paras = U32(2) + U32(0) + U32(0) + U32(0) + U32(0) + U32(uint32_t(INT32_MAX)) + U32(uint32_t(INT32_MIN));
    parts.Text = Cells({0xFF020000, 'A', ' ', 'b', 0xFF000004, 0xFF040000, ' ', 'c', 0xFF000002,
                        0xFF070001, 'd', ' ', 'e', 0xFF000003, 'f'});
    return parts.Bytes();
}

// Margins, spacings, offsets and tab sizes that a file (or a setting) may
// hold, at and near the limits, every alignment: layout, painting, caret
// placement and export compute with them without overflowing.
TEST(DamagedKqt, PageValuesAtTheIntegerLimitsLayOutPaintAndExport)
{
    for (const TLimitCase &c : LimitCases) {
        SCOPED_TRACE(c.Name);
        TKQEdit e;
        Open(e, LimitFile(c));
        ASSERT_GE(e.TextInfo.Count(), 1);
        const QString failure = UseEveryPage(e);
        // Either it exported or it was refused for a value the page file cannot hold.
        EXPECT_TRUE(failure.isEmpty() || failure.startsWith(QStringLiteral("The page cannot be exported: ")))
            << failure.toStdString();
    }
}

// The same texts edited in the window: keys at a line start (indents), in a
// line and between lines and pages, a resize, Undo and Redo. The caret and
// the indent commands compute with the page values without overflowing (the
// sanitizer build checks every sum).
TEST(DamagedKqt, PageValuesAtTheIntegerLimitsTakeTypingResizingAndUndo)
{
    for (const TLimitCase &c : LimitCases) {
        SCOPED_TRACE(c.Name);
        TKQEdit e;
        Open(e, LimitFile(c));
        const QString before = PlainText(e);
        TKQEditView view(e);
        view.resize(400, 300);
        view.show();
        view.setFocus();
        view.Changed();
        const auto key = [&](Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
            QTest::keyClick(&view, k, mods);
        };
        for (const Qt::Key k : {Qt::Key_Space, Qt::Key_Tab, Qt::Key_Backspace, Qt::Key_Down, Qt::Key_Space,
                                Qt::Key_Tab, Qt::Key_Backspace, Qt::Key_End, Qt::Key_Up, Qt::Key_PageDown,
                                Qt::Key_PageUp})
            key(k);
        QTest::keyClicks(&view, QStringLiteral("xy"));
        key(Qt::Key_Return);
        key(Qt::Key_PageDown, Qt::ControlModifier);
        key(Qt::Key_PageUp, Qt::ControlModifier);
        view.resize(250, 500);
        QCoreApplication::processEvents();
        QTest::keyClicks(&view, QStringLiteral("z"));
        EXPECT_NE(PlainText(e), before);
        for (int i = 0; i < 100 && e.History.CanUndo(); ++i)
            key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(PlainText(e), before);
        key(Qt::Key_Y, Qt::ControlModifier);
        view.resize(600, 200);
        QCoreApplication::processEvents();
        const QString failure = UseEveryPage(e);
        EXPECT_TRUE(failure.isEmpty() || failure.startsWith(QStringLiteral("The page cannot be exported: ")))
            << failure.toStdString();
    }
}

}  // namespace
