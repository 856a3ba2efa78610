// The sign information, snapshot and clock dialogs: the information line
// format, the export of the lines, the snapshot's zoom and exports, and the
// clock choice that the clock job reads back.
#include "foundation/common.h"
#include "maintenance/widgets/adjtimedlg.h"
#include "maintenance/widgets/signinfodlg.h"
#include "maintenance/widgets/signpicturedlg.h"
#include "platform/settings.h"
#include "signlink/requests.h"
#include "tests/support/testsupport.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <gtest/gtest.h>

namespace {

// Builds fixed-width columns of 20, 20 and 16 characters, the layout the expected information
// lines use. leftJustified pads but does not cut, so an empty extra still adds 16 spaces.
QString row(const QString &caption, const QString &value, const QString &extra = QString())
{
    return caption.leftJustified(20) + value.leftJustified(20) + extra.leftJustified(16);
}

// Black, red, green and yellow: colours every sign colour type shows.
QImage signPicture()
{
    // A 12 x 5 picture: red over columns 0-3, green over columns 4-7 in rows 0-1, yellow over
    // columns 8-11 in rows 3-4, and black elsewhere. The zoom test picks its pixels by these
    // areas.
    QImage image(12, 5, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.fillRect(0, 0, 4, 5, Qt::red);
    p.fillRect(4, 0, 4, 2, Qt::green);
    p.fillRect(8, 3, 4, 2, Qt::yellow);
    return image;
}

}  // namespace

TEST(SignInfo, FormatInfoLine)
{
    // Sizes get thousands separators and a KB figure rounded up, so 1025 bytes gives (2KB), and
    // 8589934592 shows that values past 32 bits are kept. A line without '=' gives its caption
    // with an empty value, while an empty key gives an empty string rather than a row.
    const std::pair<const char *, QString> cases[] = {
        {"Memory Size=1048576", row("Memory Size:", "1,048,576", "(1024KB)")},
        {"Disk Free = 1025", row("Disk Free:", "1,025", "(2KB)")},
        {"Memory Size=8589934592", row("Memory Size:", "8,589,934,592", "(8388608KB)")},
        {"Display Mode=2", row("Display Mode:", "2048x256", "(2)")},
        {"Display Mode=4", row("Display Mode:", "512x256", "(4)")},
        {"TempFromDS=25", row("A Temperature:", "25°C")},
        {"temperature=25", row("Temperature:", "25")},
        {"Dew Point=abc", row("Dew Point:", "abc")},
        {"Baudrate=115200", row("Baudrate:", "115,200")},
        {"OS=KQOS 3.2.1", row("OS:", "KQOS 3.2.1")},
        {"Power=on", row("Power:", "ON")},
        {"Outdoor=TRUE", row("Outdoor:", "true")},
        {"Display Color=Bi-Color 96x16", row("Display Colour:", "Bi-Colour 96x16")},
        {"Brightness mode=Auto adjustment 3", row("Brightness mode:", "Auto adjustment")},
        {"Scan Mode=automatic", row("Scan Mode:", "auto")},
        {"Power ON Schedule=(none) set", row("Power On Schedule:", "(none)")},
        {"Custom Key", row("Custom Key:", "")},
        {"=value", QString()},
        {"Sign Group=-1234", row("Sign Group:", "-1,234")},
    };
    for (const auto &[line, expected] : cases)
        EXPECT_EQ(FormatInfoLine(line), expected) << line;
}

TEST(SignInfo, RefreshShowsTheLinesAndExportWritesThemUnchanged)
{
    // reads counts calls to the reader, so the test can see that one refresh makes exactly one
    // read.
    int reads = 0;
    TSignInfoDlg dlg([&] {
        ++reads;
        return QStringList({"SN=1234", "Temperature=21"});
    });
    dlg.btnRefreshClick();
    EXPECT_EQ(reads, 1);
    // The key "Temperature" gets °C here, while the lowercase key in the FormatInfoLine table does
    // not.
    EXPECT_EQ(dlg.Memo1->toPlainText(), row("SN:", "1,234") + "\n" + row("Temperature:", "21°C"));
    EXPECT_FALSE(dlg.Memo1->lineWrapMode());

    QTemporaryDir dir;
    const QString file = dir.filePath(TSignInfoDlg::ExportName);
    // ExportTo returns an empty string on success and a message on failure, as the missing folder
    // below shows.
    EXPECT_EQ(dlg.ExportTo(file), QString());
    // In the code page, lines ended by CR LF.
    EXPECT_EQ(testsupport::readFile(file), (row("SN:", "1,234") + "\r\n" + row("Temperature:", "21°C") + "\r\n").toLatin1());
    // A failed read leaves an empty memo, and its export an empty file.
    TSignInfoDlg empty([] { return QStringList(); });
    empty.btnRefreshClick();
    // Exporting to the same path again replaces the earlier file with an empty one.
    EXPECT_EQ(empty.ExportTo(file), QString());
    EXPECT_EQ(testsupport::readFile(file), QByteArray());
    EXPECT_FALSE(empty.ExportTo(dir.filePath("no/such/folder/x.txt")).isEmpty());
}

TEST(SignPicture, ZoomIsKeptAndEndsDisableTheirButton)
{
    // The stored zoom is read when the dialog is built, before any refresh; 8 is the top zoom, so
    // zooming in is disabled.
    RegistryKey(QStringLiteral("\\Snap")).WriteInteger("ZoomValue", 8);
    {
        TSignPictureDlg dlg([] { return signPicture(); });
        EXPECT_EQ(dlg.Zoom, 8);
        EXPECT_FALSE(dlg.BnZoomIn->isEnabled());
        EXPECT_TRUE(dlg.BnZoomOut->isEnabled());
        dlg.BnRefreshClick();
        // 12 x 5 pixels at zoom 8 give 96 x 40.
        EXPECT_EQ(dlg.pbImage->size(), QSize(96, 40));
        EXPECT_EQ(dlg.lbWidth->text(), "12");
        EXPECT_EQ(dlg.lbHeight->text(), "5");
        // Five clicks from 8 still stop at 1, because a click on the disabled zoom-out button does
        // nothing.
        for (int i = 0; i < 5; ++i)
            dlg.BnZoomOut->click();
        EXPECT_EQ(dlg.Zoom, 1);
        EXPECT_EQ(dlg.lbZoom->text(), "1:1");
        EXPECT_FALSE(dlg.BnZoomOut->isEnabled());
        dlg.BnZoomIn->click();
        EXPECT_EQ(dlg.lbZoom->text(), "1:2");
        EXPECT_EQ(dlg.pbImage->size(), QSize(24, 10));
        // Whole pixels: each sign pixel is a 2 x 2 block of its colour.
        const QImage drawn = dlg.pbImage->grab().toImage();
        // Drawn pixel (7, 3) is sign pixel (3, 1), which is red; (8, 3) is (4, 1), which is green;
        // (9, 4) is (4, 2), below the green block and so black.
        EXPECT_EQ(drawn.pixel(7, 3), QColor(Qt::red).rgb());
        EXPECT_EQ(drawn.pixel(8, 3), QColor(Qt::green).rgb());
        EXPECT_EQ(drawn.pixel(9, 4), QColor(Qt::black).rgb());
    }
    // The zoom in use when the dialog is destroyed is written back, here 2.
    EXPECT_EQ(RegistryKey(QStringLiteral("\\Snap")).ReadInteger("ZoomValue", 0), 2);
    RegistryKey(QStringLiteral("\\Snap")).WriteInteger("ZoomValue", 3);  // no zoom the window offers
    // A stored 3 is read as 1, and an empty picture gives a 0 x 0 image and a width label of 0.
    TSignPictureDlg odd([] { return QImage(); });
    EXPECT_EQ(odd.Zoom, 1);
    odd.BnRefreshClick();
    EXPECT_EQ(odd.lbWidth->text(), "0");
    EXPECT_EQ(odd.pbImage->size(), QSize(0, 0));
}

TEST(SignPicture, ExportsRoundTripAndTakeTheirExtension)
{
    TSignPictureDlg dlg([] { return signPicture(); });
    dlg.BnRefreshClick();
    QTemporaryDir dir;
    // Each kind writes "snap" with its extension added. JPEG does not keep the exact colours, so
    // only its size is compared.
    const std::pair<TSignPictureDlg::TExportKind, const char *> kinds[] = {
        {TSignPictureDlg::ekBmp, "bmp"}, {TSignPictureDlg::ekGif, "gif"}, {TSignPictureDlg::ekPng, "png"},
        {TSignPictureDlg::ekJpeg, "jpg"}};
    for (const auto &[kind, extension] : kinds) {
        SCOPED_TRACE(extension);
        EXPECT_EQ(dlg.ExportTo(dir.filePath("snap"), kind), QString());
        const QString file = dir.filePath(QStringLiteral("snap.") + extension);
        QImage back(file);
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(back.size(), QSize(12, 5));
        if (kind != TSignPictureDlg::ekJpeg) {
            EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), signPicture());
        }
    }
    // A name with its own extension keeps it.
    EXPECT_EQ(dlg.ExportTo(dir.filePath("keep.dat"), TSignPictureDlg::ekPng), QString());
    // The file's content follows the kind, not the name: keep.dat holds PNG data.
    EXPECT_EQ(QImageReader(dir.filePath("keep.dat")).format(), "png");
    // A picture wider than a GIF holds is told, not written.
    dlg.Picture = QImage(70000, 2, QImage::Format_RGB32);
    EXPECT_EQ(dlg.ExportTo(dir.filePath("wide"), TSignPictureDlg::ekGif),
              "The picture is too large for a GIF file (at most 65535 x 65535 pixels).");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("wide.gif")));
}

TEST(AdjustTime, TheChoiceIsStoredWhereTheClockJobReadsIt)
{
    // Both values are removed and flushed first, so Load sees no stored choice.
    RegistryKey config(QStringLiteral("\\Config"));
    config.DeleteValue("UseSystemTime");
    config.DeleteValue("Time");
    config.Flush();
    TAdjtimeDlg dlg;
    dlg.Load();
    // With nothing stored, the system time is chosen, and that disables the date picker.
    EXPECT_TRUE(dlg.CheckBox1->isChecked());
    EXPECT_FALSE(dlg.DateTimePicker1->isEnabled());
    EXPECT_EQ(dlg.DateTimePicker2->displayFormat(), "HH:mm:ss");

    // Off without a stored time: the pickers show now.
    dlg.CheckBox1->click();
    EXPECT_TRUE(dlg.DateTimePicker1->isEnabled());
    EXPECT_EQ(dlg.DateTimePicker1->date(), QDate::currentDate());
    dlg.DateTimePicker1->setDate(QDate(2012, 3, 4));
    dlg.DateTimePicker2->setTime(QTime(9, 7, 3));
    // Store joins the two pickers into one date time, 2012-03-04 09:07:03, which AdjustTimeValue
    // then returns.
    dlg.Store();
    EXPECT_EQ(TSignRequests::AdjustTimeValue(), QDateTime(QDate(2012, 3, 4), QTime(9, 7, 3)));

    // A new dialog's Load restores the unchecked box and both pickers from the stored value.
    TAdjtimeDlg again;
    again.Load();
    EXPECT_FALSE(again.CheckBox1->isChecked());
    EXPECT_EQ(again.DateTimePicker1->date(), QDate(2012, 3, 4));
    EXPECT_EQ(again.DateTimePicker2->time(), QTime(9, 7, 3));
    again.CheckBox1->click();
    again.Store();
    // With the box checked again, the stored value is the current time, within 2 seconds of the
    // test's clock.
    EXPECT_LE(qAbs(TSignRequests::AdjustTimeValue().secsTo(QDateTime::currentDateTime())), 2);
}

TEST(AdjustTime, DateFormatFollowsTheLocale)
{
    // DefaultLocale is global, so it is saved and restored around the loop. Each dialog takes its
    // date format from it when built.
    const int saved = DefaultLocale;
    for (const auto &[locale, format] : {std::pair{1033, "MM-dd-yyyy"}, {2052, "yyyy-MM-dd"}, {2057, "dd-MM-yyyy"}}) {
        DefaultLocale = locale;
        TAdjtimeDlg dlg;
        EXPECT_EQ(dlg.DateTimePicker1->displayFormat(), format);
    }
    DefaultLocale = saved;
}
