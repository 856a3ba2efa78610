// The page setup, tab size and print preview dialogs on the offscreen
// platform: their controls found by name, their refusals, the undoable page
// changes they make and the PDF they print.
#include "textedit/widgets/pagesetupdlg.h"
#include "textedit/widgets/printtextdlg.h"
#include "textedit/widgets/settabdlg.h"

#include "textedit/kqedit.h"
#include "textedit/pageprops.h"
#include "tests/support/testfont.h"
#include "tests/support/testsupport.h"
#include "tests/support/typing.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <functional>

namespace {

using testsupport::TypeInto;

// Runs action while every message box that comes up is read and closed.
// Result: "caption: text" of each box, in order.
QStringList AnswerBoxes(const std::function<void()> &action)
{
    // Polling every 5 ms catches a box only while action spins an event loop, as a modal box's own
    // exec does; the timer is a local, so it dies when this function returns and no later box is
    // answered.
    QStringList shown;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // The active modal widget may be a dialog rather than a box; only message boxes are
        // recorded, and done(Ok) ends the box's loop so action can carry on.
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown << box->windowTitle() + QStringLiteral(": ") + box->text();
            box->done(QMessageBox::Ok);
        }
    });
    timer.start();
    action();
    return shown;
}

// Calls drive with the modal dialog of type T as soon as it is shown.
template <class T>
void WhenShown(QTimer &timer, std::function<void(T &)> drive)
{
    // The lambda holds timer by reference, so the caller's timer must outlive the modal run; drive
    // is copied in and can outlive the call.
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&timer, drive] {
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            // Stopping before drive runs it once: drive may itself open message boxes, and their
            // nested event loops would fire this timer again while the same dialog is still the
            // active modal widget.
            timer.stop();
            drive(*dialog);
        }
    });
    timer.start();
}

// A message in the test font; pages are separated by page breaks.
struct TDoc {
    // With pages = 2 the text is "A", a page break, then "B": each page after the first starts
    // with a break, and its letter is 'A' plus its index.
    TKQEdit Edit;
    explicit TDoc(int pages = 1, int32_t width = 160, int32_t height = 32)
    {
        Edit.PageWidth = width;
        Edit.PageHeight = height;
        Edit.SelectedFont = TKQFont(testsupport::TestFontFamily(), 1, 0, 12);
        for (int i = 0; i < pages; ++i) {
            if (i > 0)
                Edit.InsertStyledCell(kcPageBreak);
            Edit.InsertStyledText(QString(QChar(u'A' + i)));
        }
        // The layout is updated and then the history cleared, so building the text is not undoable
        // and CanUndo later reflects only what a dialog did.
        Edit.UpdateLayout();
        Edit.History.Clear();
    }
    TPageProperties Props() const
    {
        // A fresh struct is filled each call, so two calls can be compared after undo and redo.
        TPageProperties pp;
        GetPageProperties(Edit, pp);
        return pp;
    }
};

// ---- Page setup ------------------------------------------------------------

TEST(PageSetupDlg, AlignmentListsMapToCodesNotPositions)
{
    // Each case loads codes into the controls, checks the items shown, then reads them back;
    // ReadControls must succeed for the codes to be compared.
    TPageSetupDlg dlg;
    dlg.show();
    const struct {
        uint8_t Horz, Vert;
        int HorzItem, VertItem;
        uint8_t HorzBack, VertBack;
    } cases[] = {
        {phaAuto, pvaAuto, 0, 0, phaAuto, pvaAuto},       {phaLeft, pvaTop, 1, 1, phaLeft, pvaTop},
        {phaCenter, pvaMiddle, 2, 2, phaCenter, pvaMiddle}, {phaRight, pvaBottom, 3, 3, phaRight, pvaBottom},
        {phaJustify, pvaTop, 4, 1, phaJustify, pvaTop},
        // A code without an item shows "Auto" and comes back as 0.
        {7, 1, 0, 0, phaAuto, pvaAuto},
    };
    // The same dialog is reused for every case, so LoadControls must overwrite whatever the
    // previous case left in both lists.
    for (const auto &c : cases) {
        dlg.PageProp.HorzAlign = c.Horz;
        dlg.PageProp.VertAlign = c.Vert;
        dlg.LoadControls();
        auto *horz = dlg.findChild<QComboBox *>(QStringLiteral("ComboBox7"));
        auto *vert = dlg.findChild<QComboBox *>(QStringLiteral("ComboBox8"));
        EXPECT_EQ(horz->currentIndex(), c.HorzItem) << int(c.Horz);
        EXPECT_EQ(vert->currentIndex(), c.VertItem) << int(c.Vert);
        ASSERT_TRUE(dlg.ReadControls());
        EXPECT_EQ(dlg.PageProp.HorzAlign, c.HorzBack);
        EXPECT_EQ(dlg.PageProp.VertAlign, c.VertBack);
    }
    // The item texts pin the list order that the indexes above rely on.
    EXPECT_EQ(dlg.ComboBox7->itemText(2), QStringLiteral("Center"));
    EXPECT_EQ(dlg.ComboBox8->itemText(3), QStringLiteral("Bottom"));
}

TEST(PageSetupDlg, RefusesSizesOutOfRangeAndKeepsTheDialogOpen)
{
    // Width is checked before height: with "abc" and "32" the width message comes, and only a
    // valid width lets a height message show. Widths run 8 to 4096, heights 8 to 512; text that is
    // not a number, or is empty, gets the minimum message.
    const struct {
        const char *Width, *Height, *Message;
        const char *Focus;
    } cases[] = {
        {"abc", "32", "Invalid page width. Minimum size 8 is required.", "ComboBox1"},
        {"7", "32", "Invalid page width. Minimum size 8 is required.", "ComboBox1"},
        {"160", "", "Invalid page height. Minimum size 8 is required.", "ComboBox2"},
        {"160", "4", "Invalid page height. Minimum size 8 is required.", "ComboBox2"},
        {"5000", "32", "Invalid page width. Maximum size 4096 is allowed.", "ComboBox1"},
        {"160", "513", "Invalid page height. Maximum size 512 is allowed.", "ComboBox2"},
    };
    for (const auto &c : cases) {
        // A fresh dialog per case keeps one refusal's focus and text from reaching the next.
        TPageSetupDlg dlg;
        dlg.LoadControls();
        dlg.show();
        // The snapshot shows that a refused OK leaves PageProp exactly as loaded.
        const TPageProperties before = dlg.PageProp;
        dlg.findChild<QComboBox *>(QStringLiteral("ComboBox1"))->setEditText(QLatin1String(c.Width));
        dlg.findChild<QComboBox *>(QStringLiteral("ComboBox2"))->setEditText(QLatin1String(c.Height));
        const QStringList boxes = AnswerBoxes([&] { dlg.findChild<QPushButton *>(QStringLiteral("Button1"))->click(); });
        EXPECT_EQ(boxes, QStringList{QStringLiteral("Invalid input: ") + QLatin1String(c.Message)}) << c.Width;
        EXPECT_TRUE(dlg.isVisible()) << c.Width;
        EXPECT_EQ(dlg.PageProp, before);
        // The box refused has the focus (an editable box passes it to its line).
        const QWidget *focus = dlg.focusWidget();
        ASSERT_TRUE(focus);
        // An editable combo box hands focus to its line edit, so either the widget or its parent
        // carries the refused box's name.
        EXPECT_TRUE(focus->objectName() == QLatin1String(c.Focus) ||
                    focus->parentWidget()->objectName() == QLatin1String(c.Focus))
            << c.Width;
    }
}

TEST(PageSetupDlg, TypedSizesAreTakenAsTypedAndTheListsStillOfferTheirSizes)
{
    // Each number starts a list item ("4096", "2048", "1024", "128", "512"):
    // what was typed is what is checked and used.
    const struct {
        // Last is the key TypeInto gets after the text; a Return can end the dialog by itself,
        // which is why OK is clicked below only while it is still visible.
        const char *Width, *Height;
        Qt::Key Last;
        const char *Message;  // nullptr: taken
        int32_t PageWidth, PageHeight;
    } cases[] = {
        {"4", "32", Qt::Key_unknown, "Invalid page width. Minimum size 8 is required.", 160, 32},
        {"160", "5", Qt::Key_Tab, "Invalid page height. Minimum size 8 is required.", 160, 32},
        {"20", "12", Qt::Key_Tab, nullptr, 20, 12},
        {"10", "51", Qt::Key_Return, nullptr, 10, 51},
        {"192", "25", Qt::Key_unknown, nullptr, 192, 25},
    };
    for (const auto &c : cases) {
        TDoc doc;
        QStringList boxes;
        bool open = false;
        QString shownWidth, shownHeight;
        QTimer driver;
        WhenShown<TPageSetupDlg>(driver, [&](TPageSetupDlg &dlg) {
            // The width list has 12 items ending in 4096, the height list 9 ending in 512, so
            // typing that starts an item must not shrink or replace the lists.
            EXPECT_EQ(dlg.ComboBox1->count(), 12);
            EXPECT_EQ(dlg.ComboBox1->itemText(11), QStringLiteral("4096"));
            EXPECT_EQ(dlg.ComboBox2->count(), 9);
            EXPECT_EQ(dlg.ComboBox2->itemText(8), QStringLiteral("512"));
            TypeInto(dlg.ComboBox1, QLatin1String(c.Width), Qt::Key_Tab);
            // Typing the height runs inside AnswerBoxes because a Return there can already trigger
            // the check and its message box.
            boxes = AnswerBoxes([&] {
                TypeInto(dlg.ComboBox2, QLatin1String(c.Height), c.Last);
                shownWidth = dlg.ComboBox1->currentText();
                shownHeight = dlg.ComboBox2->currentText();
                if (dlg.isVisible())
                    dlg.Button1->click();
            });
            // A dialog still open after OK was refused; Button2 closes it so ExecutePageSetup can
            // return.
            open = dlg.isVisible();
            if (open)
                dlg.Button2->click();
        });
        // A null parent is passed; the driver timer set up above acts once the modal dialog is
        // shown.
        const bool accepted = ExecutePageSetup(nullptr, doc.Edit);
        EXPECT_EQ(shownWidth, QLatin1String(c.Width)) << c.Width;
        EXPECT_EQ(shownHeight, QLatin1String(c.Height)) << c.Height;
        if (c.Message) {
            EXPECT_EQ(boxes, QStringList{QStringLiteral("Invalid input: ") + QLatin1String(c.Message)}) << c.Width;
            EXPECT_TRUE(open) << c.Width;
            EXPECT_FALSE(accepted) << c.Width;
        } else {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
            EXPECT_TRUE(accepted) << c.Width;
        }
        EXPECT_EQ(doc.Props().PageWidth, c.PageWidth) << c.Width;
        EXPECT_EQ(doc.Props().PageHeight, c.PageHeight) << c.Width;
    }
}

// Two pages give a page break in the text, so the page record the dialog writes applies to a
// multi-page document.
TEST(PageSetupDlg, OkTakesEveryFieldAndTheEntryChangesThePageUndoably)
{
    TDoc doc(2);
    TPageProperties old = doc.Props();
    QTimer driver;
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    WhenShown<TPageSetupDlg>(driver, [&](TPageSetupDlg &dlg) {
        EXPECT_EQ(dlg.ComboBox1->currentText(), QStringLiteral("160"));
        EXPECT_EQ(dlg.ComboBox2->currentText(), QStringLiteral("32"));
        // The spaces around 96 are accepted, and index 4 of the height list is taken as typed text
        // 64.
        dlg.ComboBox1->setEditText(QStringLiteral(" 96 "));
        dlg.ComboBox2->setCurrentIndex(4);  // "64"
        // The margins get 1 to 4 and the spacing and offset edits -2 to 1; then SpinEdit1 set to
        // 40 clamps to 16 and SpinEdit8 set to -20 clamps to -8, giving MarginLeft 16 and OffsetY
        // -8 below.
        int value = 1;
        for (const char *name : {"SpinEdit1", "SpinEdit2", "SpinEdit3", "SpinEdit4"})
            dlg.findChild<QSpinBox *>(QLatin1String(name))->setValue(value++);
        value = -2;
        for (const char *name : {"SpinEdit5", "SpinEdit6", "SpinEdit7", "SpinEdit8"})
            dlg.findChild<QSpinBox *>(QLatin1String(name))->setValue(value++);
        // The spin edits hold their ranges.
        dlg.SpinEdit1->setValue(40);
        EXPECT_EQ(dlg.SpinEdit1->value(), 16);
        dlg.SpinEdit8->setValue(-20);
        EXPECT_EQ(dlg.SpinEdit8->value(), -8);
        dlg.ComboBox7->setCurrentIndex(3);  // "Right"
        dlg.ComboBox8->setCurrentIndex(2);  // "Middle"
        dlg.SetBackColor(0x0000FF);
        dlg.SetPicture(picture);
        dlg.findChild<QPushButton *>(QStringLiteral("Button1"))->click();
    });
    ASSERT_TRUE(ExecutePageSetup(nullptr, doc.Edit));

    const TPageProperties pp = doc.Props();
    EXPECT_EQ(pp.PageWidth, 96);
    EXPECT_EQ(pp.PageHeight, 64);
    EXPECT_EQ(pp.MarginLeft, 16);
    EXPECT_EQ(pp.MarginRight, 2);
    EXPECT_EQ(pp.MarginTop, 3);
    EXPECT_EQ(pp.MarginBottom, 4);
    EXPECT_EQ(pp.CharSpace, -2);
    EXPECT_EQ(pp.LineSpace, -1);
    EXPECT_EQ(pp.OffsetX, 0);
    EXPECT_EQ(pp.OffsetY, -8);
    EXPECT_EQ(pp.HorzAlign, phaRight);
    EXPECT_EQ(pp.VertAlign, pvaMiddle);
    // Only the colour given to SetBackColor is checked; other colour fields are compared through
    // undo below.
    EXPECT_EQ(pp.BkgndColor, TColor(0x0000FF));
    EXPECT_TRUE(HasBackgroundPicture(doc.Edit));
    EXPECT_EQ(doc.Edit.BackgroundPicture.GetBitmap().size(), QSize(20, 10));
    EXPECT_TRUE(doc.Edit.Modified);

    // One undo step takes every setting back.
    ASSERT_TRUE(doc.Edit.History.CanUndo());
    doc.Edit.History.Undo();
    // TextColor is copied from the current state into old, so the comparison after undo checks
    // every other field.
    old.TextColor = doc.Props().TextColor;
    EXPECT_EQ(doc.Props(), old);
    // Redo must bring back every setting the dialog made, in the same single step.
    doc.Edit.History.Redo();
    EXPECT_EQ(doc.Props(), pp);
}

// Clear Image followed by Cancel must keep the picture: nothing the dialog did is applied.
TEST(PageSetupDlg, CancelChangesNothingAndClearImageRemovesThePicture)
{
    TDoc doc;
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::green);
    // A picture is set directly, so the dialog opens with one to clear.
    doc.Edit.BackgroundPicture = TKQBitmap(picture);
    const TPageProperties old = doc.Props();

    QTimer driver;
    WhenShown<TPageSetupDlg>(driver, [](TPageSetupDlg &dlg) {
        EXPECT_FALSE(dlg.Picture.isNull());
        dlg.ComboBox1->setEditText(QStringLiteral("64"));
        dlg.findChild<QPushButton *>(QStringLiteral("Button3"))->click();
        dlg.findChild<QPushButton *>(QStringLiteral("Button2"))->click();
    });
    EXPECT_FALSE(ExecutePageSetup(nullptr, doc.Edit));
    EXPECT_EQ(doc.Props(), old);
    EXPECT_TRUE(HasBackgroundPicture(doc.Edit));
    EXPECT_FALSE(doc.Edit.Modified);

    // Clear Image alone changes the document: no page record, but modified.
    QTimer driver2;
    // Clear Image then OK removes the picture and marks the document modified, while every page
    // property still equals old.
    WhenShown<TPageSetupDlg>(driver2, [](TPageSetupDlg &dlg) {
        dlg.findChild<QPushButton *>(QStringLiteral("Button3"))->click();
        EXPECT_TRUE(dlg.Picture.isNull());
        dlg.Button1->click();
    });
    EXPECT_TRUE(ExecutePageSetup(nullptr, doc.Edit));
    EXPECT_FALSE(HasBackgroundPicture(doc.Edit));
    EXPECT_TRUE(doc.Edit.Modified);
    EXPECT_EQ(doc.Props(), old);
}

// ---- Tab size --------------------------------------------------------------

TEST(SetTabDlg, RefusesBelowEightAndChangesTheTabUndoably)
{
    TDoc doc;
    // A document starts with a tab of 32, and the dialog shows that value.
    ASSERT_EQ(doc.Edit.TabSize, 32);
    QStringList boxes;
    QTimer driver;
    WhenShown<TSetTabDlg>(driver, [&](TSetTabDlg &dlg) {
        auto *edit = dlg.findChild<QLineEdit *>(QStringLiteral("Edit1"));
        EXPECT_EQ(edit->text(), QStringLiteral("32"));
        // "7", "abc" and the empty text each draw the same refusal and keep the dialog open, so
        // three identical messages are expected.
        for (const char *text : {"7", "abc", ""}) {
            edit->setText(QLatin1String(text));
            boxes << AnswerBoxes([&] { dlg.findChild<QPushButton *>(QStringLiteral("OKBtn"))->click(); });
            EXPECT_TRUE(dlg.isVisible()) << text;
        }
        // Spaces around 24 are accepted; one undo then restores 32.
        edit->setText(QStringLiteral(" 24 "));
        dlg.OKBtn->click();
    });
    ASSERT_TRUE(ExecuteTabSize(nullptr, doc.Edit));
    const QString refusal = QStringLiteral("Invalid input: Invalid TAB Size. Minimum size 8 is required.");
    EXPECT_EQ(boxes, (QStringList{refusal, refusal, refusal}));
    EXPECT_EQ(doc.Edit.TabSize, 24);
    EXPECT_TRUE(doc.Edit.Modified);
    doc.Edit.History.Undo();
    EXPECT_EQ(doc.Edit.TabSize, 32);

    // A dialog not opened for a document shows 16.
    TSetTabDlg fresh;
    EXPECT_EQ(fresh.Edit1->text(), QStringLiteral("16"));
}

// ---- Print preview and printing ---------------------------------------------

int CountMatches(const QByteArray &bytes, const char *pattern)
{
    int n = 0;
    // Latin-1 maps each byte to one character, so binary bytes cannot break the text; matches are
    // counted without overlap.
    auto it = QRegularExpression(QLatin1String(pattern)).globalMatch(QString::fromLatin1(bytes));
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

// The temporary directory holds out.pdf for as long as the struct lives; the printer writes an A4
// PDF at high resolution.
struct TPdf {
    QTemporaryDir Dir;
    QPrinter Printer{QPrinter::HighResolution};
    TPdf()
    {
        Printer.setOutputFormat(QPrinter::PdfFormat);
        Printer.setOutputFileName(Dir.filePath(QStringLiteral("out.pdf")));
        Printer.setPageSize(QPageSize(QPageSize::A4));
    }
    QByteArray Bytes() const { return testsupport::readFile(Printer.outputFileName()); }
    int Images() const { return CountMatches(Bytes(), "/Subtype\\s*/Image"); }
    // The lookahead skips "/Type /Pages", the page tree node, so only real pages are counted.
    int Pages() const { return CountMatches(Bytes(), "/Type\\s*/Page(?![s])"); }
};

// Each printed page becomes one image in the PDF, so Images counts pages of the range and Pages
// counts sheets.
TEST(PrintTextDlg, PrintsOnePicturePerPageOfTheRange)
{
    {
        TDoc doc(2);
        TPdf pdf;
        TPrintTextDlg dlg(doc.Edit, QStringLiteral("two.kqt"), pdf.Printer);
        dlg.Prepare();
        EXPECT_EQ(dlg.Layout.FirstPage, 1);
        EXPECT_EQ(dlg.Layout.LastPage, 2);
        ASSERT_TRUE(dlg.Print());
        EXPECT_EQ(pdf.Images(), 2);
        EXPECT_EQ(pdf.Pages(), 1);  // both on one sheet
    }
    {
        // Pages 2 to 3 of five, chosen in the printer settings.
        TDoc doc(5);
        TPdf pdf;
        TPrintTextDlg dlg(doc.Edit, QStringLiteral("five.kqt"), pdf.Printer);
        dlg.Prepare();
        // The range is set on the printer after Prepare, and TakePrinterSettings copies it into
        // the layout, giving pages 2 to 3.
        pdf.Printer.setPrintRange(QPrinter::PageRange);
        pdf.Printer.setFromTo(2, 3);
        dlg.TakePrinterSettings();
        EXPECT_EQ(dlg.Layout.FirstPage, 2);
        EXPECT_EQ(dlg.Layout.LastPage, 3);
        ASSERT_TRUE(dlg.Print());
        EXPECT_EQ(pdf.Images(), 2);
    }
    {
        // One page per sheet: five sheets.
        TDoc doc(5, 600, 512);
        TPdf pdf;
        TPrintTextDlg dlg(doc.Edit, QStringLiteral("big.kqt"), pdf.Printer);
        dlg.Prepare();
        dlg.Layout.SetScale(dlg.Layout.MaxScale);
        ASSERT_EQ(dlg.Layout.PagesPerSheet(), 1);
        ASSERT_TRUE(dlg.Print());
        EXPECT_EQ(pdf.Images(), 5);
        EXPECT_EQ(pdf.Pages(), 5);
    }
}

TEST(PrintTextDlg, PreviewPagesThroughSheetsAndFollowsTheScale)
{
    // Large pages at scale 1 need one column and more than one sheet, so paging has somewhere to
    // go.
    TDoc doc(5, 600, 512);
    SetBackgroundColor(doc.Edit, 0x00FF00);  // green pages on the white sheet
    TPdf pdf;
    TPrintTextDlg dlg(doc.Edit, QStringLiteral("/tmp/five.kqt"), pdf.Printer);
    dlg.Prepare();
    dlg.show();
    auto *scale = dlg.findChild<QLineEdit *>(QStringLiteral("edScale"));
    auto *prev = dlg.findChild<QToolButton *>(QStringLiteral("btnPrevPage"));
    auto *next = dlg.findChild<QToolButton *>(QStringLiteral("btnNextPage"));
    ASSERT_TRUE(scale && prev && next);

    // One column of pages at scale 1.
    EXPECT_EQ(scale->text(), QStringLiteral("100"));
    ASSERT_EQ(dlg.Layout.Columns, 1);
    const int sheets = dlg.Layout.SheetCount;
    ASSERT_GT(sheets, 1);
    EXPECT_FALSE(prev->isEnabled());
    // CurrentSheet counts from 0: after sheets - 1 clicks it reaches the last sheet, where next
    // turns off.
    for (int i = 1; i < sheets; ++i)
        next->click();
    EXPECT_EQ(dlg.Layout.CurrentSheet, sheets - 1);
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(prev->isEnabled());

    // The sheet's first slot shows its page, stretched; the margin stays white.
    QImage shot(400, 500, QImage::Format_RGB32);
    // Grey marks what the preview leaves unpainted, checked at (2, 2) outside the sheet.
    shot.fill(qRgb(128, 128, 128));
    {
        QPainter painter(&shot);
        dlg.PaintPreview(painter, shot.rect());
    }
    const QRect sheet = dlg.SheetRect(shot.rect());
    const QRect slot = dlg.Layout.Slot(dlg.Layout.FirstPageOfSheet(dlg.Layout.CurrentSheet));
    // fx turns slot units into pixels: a sheet drawn 200 px wide for a SheetWidth of 2000 at scale
    // 1 gives 0.1, so a slot at 100 and 600 wide puts the test point at sheet.left + int(640 *
    // 0.1) = sheet.left + 64.
    const double fx = sheet.width() * dlg.Layout.Scale / dlg.Layout.SheetWidth;
    const double fy = sheet.height() * dlg.Layout.Scale / dlg.Layout.SheetHeight;
    // A point 90 % into the slot lies inside the stretched page, away from its edges, so it must
    // show the green background.
    const QPoint inPage(sheet.left() + int((slot.left() + slot.width() * 0.9) * fx),
                        sheet.top() + int((slot.top() + slot.height() * 0.9) * fy));
    EXPECT_EQ(shot.pixel(inPage), qRgb(0, 255, 0));
    EXPECT_EQ(shot.pixel(sheet.left() + 2, sheet.center().y()), qRgb(255, 255, 255));
    EXPECT_EQ(shot.pixel(2, 2), qRgb(128, 128, 128));

    // Enter in the scale box: half size, more pages on a sheet, never printing.
    scale->setText(QStringLiteral("50"));
    // A key event sent straight to the scale box applies 50 as 0.5 and leaves the dialog open
    // rather than printing.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(scale, &enter);
    EXPECT_DOUBLE_EQ(dlg.Layout.Scale, 0.5);
    EXPECT_EQ(scale->text(), QStringLiteral("50"));
    EXPECT_GT(dlg.Layout.PagesPerSheet(), 1);
    EXPECT_TRUE(dlg.isVisible());
    // Text that is not a number is refused on return, and the box goes back to the last valid
    // scale, 50.
    scale->setText(QStringLiteral("abc"));
    emit scale->returnPressed();
    EXPECT_EQ(scale->text(), QStringLiteral("50"));

    // The up arrow means fewer columns, a larger scale.
    auto *up = dlg.udScale->findChild<QToolButton *>(QStringLiteral("UpButton"));
    const int columns = dlg.Layout.Columns;
    up->click();
    EXPECT_LT(dlg.Layout.Columns, columns);
    EXPECT_GT(dlg.Layout.Scale, 0.5);
}

}  // namespace
