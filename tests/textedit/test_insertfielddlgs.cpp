// The field dialogs of the Insert menu: the counter's unit and flag maps, its
// enabling rules and checked numbers; the date and time format builder; the
// sensor previews; and each dialog run modally, inserting into an editor.
#include "tests/textedit/editorcells.h"
#include "tests/textedit/layoutfixture.h"
#include "tests/textedit/modalhelper.h"
#include "foundation/common.h"
#include "textedit/editcmds.h"
#include "textedit/widgets/insertdecdlg.h"
#include "textedit/widgets/insertdlgs.h"
#include "textedit/widgets/inserttempdlg.h"
#include "textedit/widgets/inserttimedlg.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>

using namespace layouttest;
using namespace modaltest;

namespace {

// 1 March 2026, 12:00.
constexpr TDateTime FixedNow = 46082.5;

// ---- Counter -------------------------------------------------------------------

TEST(CounterMaps, ItemsAndUnitCodes)
{
    // Item indices of the unit list and the counter unit codes they map to: codes run in order up
    // to item 6, then items 7 and 8 hold codes 9 and 10 and the last item, Custom, holds code 7.
    // Each mapping is checked both ways, so the table also shows that the two functions invert
    // each other.
    const int units[10] = {0, 1, 2, 3, 4, 5, 6, 9, 10, 7};
    for (int item = 0; item < 10; ++item) {
        EXPECT_EQ(CountUnitOfItem(item), units[item]) << item;
        EXPECT_EQ(CountItemOfUnit(units[item]), item) << item;
    }
    // Indices outside 0..9 fall back to unit 0, and codes with no item fall back to item 0, so a
    // bad stored value still selects the first entry.
    EXPECT_EQ(CountUnitOfItem(10), 0);
    EXPECT_EQ(CountUnitOfItem(-1), 0);
    EXPECT_EQ(CountItemOfUnit(8), 0);  // automatic is not offered
    EXPECT_EQ(CountItemOfUnit(11), 0);
    EXPECT_EQ(CountItemOfUnit(255), 0);
}

// Each dialog flag becomes one counter bit: display unit 0x01, custom unit 0x02, whole fraction
// 0x04, leading zeros 0x08, and counting up adds 0x10. The case 15 with Up giving 0x1F shows that
// the four dialog flags fill bits 0 to 3 together and map without overlap.
TEST(CounterMaps, DialogFlagsBecomeCounterFlags)
{
    struct Case {
        int Dialog;
        bool Up;
        uint8_t Counter;
    };
    for (const Case &c : {Case{0, false, 0}, Case{cfDisplayUnit, false, 0x01}, Case{cfWholeFraction, false, 0x04},
                          Case{cfLeadingZeros, false, 0x08}, Case{cfCustomUnit, false, 0x02},
                          Case{0, true, 0x10}, Case{15, true, 0x1F},
                          Case{cfDisplayUnit | cfWholeFraction, false, 0x05}})
        EXPECT_EQ(DecounterFlagsOf(c.Dialog, c.Up), c.Counter) << c.Dialog << " " << c.Up;
}

// The counter type combo only relabels the time and step captions. The unit combo decides which
// controls are enabled.
TEST(FieldDialogs, CounterLabelsAndEnablingFollowTypeAndUnit)
{
    TInsertDecDlg dlg;
    auto *type = dlg.findChild<QComboBox *>("cbCountType");
    auto *unit = dlg.findChild<QComboBox *>("cbCountFormat");
    ASSERT_TRUE(type && unit);
    EXPECT_EQ(dlg.lblCountTime->text(), "Count down to");
    EXPECT_EQ(dlg.lblCountStep->text(), "Decrease");
    type->setCurrentIndex(1);
    EXPECT_EQ(dlg.lblCountTime->text(), "Count up from");
    EXPECT_EQ(dlg.lblCountStep->text(), "Increase");

    // Custom enables origin, step and interval and disables Customize Unit and CheckBox1, while
    // leading zeros (CheckBox3 with its width combo) stay enabled.
    unit->setCurrentIndex(9);  // Custom
    EXPECT_EQ(dlg.Counter().Unit, TKQDecounter::duCustom);
    EXPECT_TRUE(dlg.edCountOrigin->isEnabled() && dlg.edCountStep->isEnabled() && dlg.edCountInterval->isEnabled());
    EXPECT_FALSE(dlg.chkCustomUnit->isEnabled());
    EXPECT_FALSE(dlg.CheckBox1->isEnabled());
    EXPECT_TRUE(dlg.CheckBox3->isEnabled() && dlg.ComboBox1->isEnabled());

    // A clock unit such as hh:nn:ss takes no origin and no leading-zero or fraction settings, but
    // its words may be customised.
    unit->setCurrentIndex(4);  // hh:nn:ss
    EXPECT_FALSE(dlg.CheckBox1->isEnabled() || dlg.CheckBox3->isEnabled() || dlg.ComboBox1->isEnabled());
    EXPECT_FALSE(dlg.edCountOrigin->isEnabled());
    EXPECT_TRUE(dlg.chkCustomUnit->isEnabled());
    unit->setCurrentIndex(8);  // dd hh:nn:ss
    EXPECT_TRUE(dlg.CheckBox1->isEnabled() && dlg.ComboBox1->isEnabled());
    EXPECT_EQ(dlg.Counter().Unit, TKQDecounter::duDHMS);

    // Own words only with Customize Unit; the singular is the plural's first guess.
    EXPECT_FALSE(dlg.UnitEdits[0]->isEnabled());
    dlg.chkCustomUnit->setChecked(true);
    EXPECT_TRUE(dlg.UnitEdits[0]->isEnabled());
    // Typing into the singular edit copies the text into the plural edit, and the typed words set
    // dfOwnWords on the counter.
    dlg.UnitEdits[0]->selectAll();
    QTest::keyClicks(dlg.UnitEdits[0], " Tag");
    EXPECT_EQ(dlg.UnitEdits[1]->text(), " Tag");
    EXPECT_EQ(dlg.Counter().Singular[0], " Tag");
    EXPECT_TRUE(dlg.Counter().Flags & TKQDecounter::dfOwnWords);
}

// The preview uses the injected clock, so the counted amount does not depend on the machine time.
TEST(FieldDialogs, CounterPreviewAndAutomaticWidth)
{
    TInsertDecDlg dlg;
    dlg.NowFunc = [] { return FixedNow; };
    // 39.5 days before the moment, counted in days, fractions counting whole.
    const QDateTime moment = DateTimeToQDateTime(FixedNow + 39.5);
    // The time is set before the date, so the target moment is complete when the date change
    // triggers the width update.
    dlg.DateTimePicker2->setTime(moment.time());
    dlg.DateTimePicker1->setDate(moment.date());
    // 39.5 days with fractions counting whole rounds up to 40, which has two digits.
    EXPECT_EQ(dlg.Counter().Width, 2);  // "40" has two digits
    EXPECT_EQ(dlg.Panel1->text(), "40 days");
    dlg.CheckBox3->setChecked(true);
    dlg.ComboBox1->setCurrentIndex(1);
    // With leading zeros and the second width choice, the number is padded to three digits.
    EXPECT_EQ(dlg.Panel1->text(), "040 days");
    // A moment 1500 days on widens the number to four digits.
    dlg.DateTimePicker1->setDate(moment.date().addDays(1500 - 39));
    EXPECT_EQ(dlg.Counter().Width, 4);
    EXPECT_EQ(dlg.ComboBox1->currentText(), "4");
}

// Each row leaves one number invalid: a zero interval, an empty origin or step, an origin past the
// signed 64-bit range, or a step of three thousand million. OK must show the message and leave the
// dialog open and unaccepted.
TEST(FieldDialogs, CounterNumbersAreCheckedOnOk)
{
    struct Case {
        const char *Edit;
        const char *Text;
    };
    for (const Case &c : {Case{"edCountInterval", "0"}, Case{"edCountOrigin", ""}, Case{"edCountStep", ""},
                          Case{"edCountOrigin", "12345678901234567890"}, Case{"edCountStep", "3000000000"}}) {
        TInsertDecDlg dlg;
        dlg.show();
        // Custom is chosen first because only that unit enables the three number edits.
        dlg.findChild<QComboBox *>("cbCountFormat")->setCurrentIndex(9);
        dlg.findChild<QLineEdit *>(c.Edit)->setText(c.Text);
        QString message;
        // The answer is registered before the click, because the message box is modal and would
        // otherwise block the test.
        AnswerMessage(&message);
        dlg.btnOK->click();
        EXPECT_EQ(message, "Invalid integer value.") << c.Edit << " " << c.Text;
        EXPECT_TRUE(dlg.isVisible()) << c.Edit << " " << c.Text;
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
}

TEST(FieldDialogs, CounterOwnWordsOutsideTheCodePageAreRefused)
{
    TInsertDecDlg dlg;
    dlg.show();
    dlg.chkCustomUnit->setChecked(true);
    // Cyrillic unit words cannot be stored in the field, so OK reports it and keeps the dialog
    // open.
    dlg.UnitEdits[2]->setText(QStringLiteral(" \u0447\u0430\u0441"));
    QString message;
    AnswerMessage(&message);
    dlg.btnOK->click();
    EXPECT_FALSE(message.isEmpty());
    EXPECT_TRUE(dlg.isVisible());
}

TEST(FieldDialogs, CounterInsertsItsFieldAndRemembersTheSettings)
{
    Editor ed(200, 40);
    // The handler runs inside the modal loop that ExecuteInsertCounter starts, and drives the
    // dialog like a user would.
    OnModal<TInsertDecDlg>([](TInsertDecDlg *dlg) {
        dlg->findChild<QComboBox *>("cbCountType")->setCurrentIndex(1);
        dlg->findChild<QComboBox *>("cbCountFormat")->setCurrentIndex(9);
        dlg->edCountOrigin->setText("500");
        dlg->edCountStep->setText("2");
        dlg->edCountInterval->setText("60");
        dlg->CheckBox3->setChecked(true);
        dlg->btnOK->click();
    });
    ASSERT_TRUE(ExecuteInsertCounter(nullptr, ed.e));
    ASSERT_EQ(ed.e.DecounterList.Count(), 1);
    const TKQDecounter &c = ed.e.DecounterList[0];
    EXPECT_EQ(c.Unit, TKQDecounter::duCustom);
    EXPECT_EQ(c.Origin, 500);
    EXPECT_EQ(c.Step, 2);
    EXPECT_EQ(c.Interval, 60);
    // dfShowUnit and dfRoundUp come from the dialog's defaults. dfLeadingZeros comes from
    // CheckBox3 and dfCountUp from the type combo.
    EXPECT_EQ(c.Flags, TKQDecounter::dfShowUnit | TKQDecounter::dfRoundUp | TKQDecounter::dfLeadingZeros |
                           TKQDecounter::dfCountUp);
    std::vector<TKQCell> cells = TextCells(ed.e);
    EXPECT_NE(std::find(cells.begin(), cells.end(), kcCountdown), cells.end());

    // The next run starts where this one ended; Cancel inserts nothing.
    const RegistryKey key("\\Counter");
    // The registry keeps the unit code (7 for Custom) and the dialog flags rather than the counter
    // flags. The count direction is kept apart, as the restored type combo below shows.
    EXPECT_EQ(key.ReadInteger("Unit", -1), 7);
    EXPECT_EQ(key.ReadInteger("Flags", -1), cfDisplayUnit | cfWholeFraction | cfLeadingZeros);
    // The origin is stored as eight little-endian bytes: 500 is 0x01F4, written f4 01 and then six
    // zero bytes.
    EXPECT_EQ(key.ReadBinary("CountOrigin").toHex(), "f401000000000000");
    OnModal<TInsertDecDlg>([](TInsertDecDlg *dlg) {
        EXPECT_EQ(dlg->findChild<QComboBox *>("cbCountFormat")->currentIndex(), 9);
        EXPECT_EQ(dlg->findChild<QComboBox *>("cbCountType")->currentIndex(), 1);
        EXPECT_EQ(dlg->edCountOrigin->text(), "500");
        EXPECT_EQ(dlg->edCountInterval->text(), "60");
        EXPECT_TRUE(dlg->CheckBox3->isChecked());
        dlg->btnCancel->click();
    });
    // Cancel returns false and inserts nothing. The single undo then removes the field from the
    // first run, which shows that run was one undoable step.
    EXPECT_FALSE(ExecuteInsertCounter(nullptr, ed.e));
    EditCommand(ed.e, CM_EDITUNDO);
    cells = TextCells(ed.e);
    EXPECT_EQ(std::find(cells.begin(), cells.end(), kcCountdown), cells.end());
}

// ---- Date and time ---------------------------------------------------------------

TEST(TimeFormatBuilder, TokensGoInAtTheCaret)
{
    struct Case {
        const char *Text;
        int Start, Length;
        const char *Token;
        bool KeepApart;
        const char *Result;
        int Caret;
    };
    for (const Case &c : {Case{"m", 1, 0, "m", true, "m''m", 4}, Case{"yyyy.m", 6, 0, "mm", true, "yyyy.m''mm", 10},
                          Case{"M", 1, 0, "m", true, "M''m", 4}, Case{"d/", 2, 0, "d", true, "d/d", 3},
                          Case{"m", 1, 0, "m", false, "mm", 2}, Case{"", 0, 0, "yy", true, "yy", 2},
                          Case{"hh:nn", 2, 1, "/", false, "hh/nn", 3}, Case{"ab", 0, 2, "dd", true, "dd", 2},
                          Case{"dd", 0, 0, "d", true, "ddd", 1}}) {
        // A token whose letter matches the letter just before the caret, compared without case, is
        // kept apart with an empty quoted pair: "m" plus "m" gives "m''m" with the caret at 4. A
        // matching letter after the caret gets no quotes, as "dd" with "d" inserted at 0 gives
        // "ddd". A selection is replaced, as the ":" in "hh:nn" is.
        const TTokenInsertion r = InsertFormatToken(c.Text, c.Start, c.Length, c.Token, c.KeepApart);
        EXPECT_EQ(r.Text, c.Result) << c.Text << " + " << c.Token;
        EXPECT_EQ(r.Caret, c.Caret) << c.Text << " + " << c.Token;
    }
    struct Item {
        const char *Text, *Token;
    };
    // In these items the token is the text before the first space, and an item that starts with
    // spaces gives a single blank.
    for (const Item &i : {Item{"yyyy (1980-2099)", "yyyy"}, Item{"AM/PM ", "AM/PM"}, Item{"a/p ", "a/p"},
                          Item{"/ Date Separator", "/"}, Item{": Time Separator", ":"}, Item{"  Blank", " "}})
        EXPECT_EQ(FormatTokenOfItem(i.Text), i.Token) << i.Text;
}

TEST(TimeFormatBuilder, OtherTextIsQuotedUnlessOnePunctuationMark)
{
    struct Case {
        const char *Text, *Result;
    };
    // Other text is wrapped in single quotes. A single quote inside it closes the quote, is
    // written as "'" in double quotes, and the quote then reopens. A lone punctuation mark stays
    // bare, except the separators "/" and ":" and the quote characters, which would otherwise be
    // read as format tokens or quoting.
    for (const Case &c : {Case{"at", "'at'"}, Case{"it's", "'it'\"'\"'s'"}, Case{"-", "-"}, Case{" ", " "},
                          Case{"[", "["}, Case{"~", "~"}, Case{",", ","}, Case{"/", "'/'"}, Case{":", "':'"},
                          Case{"'", "\"'\""}, Case{"\"", "'\"'"}, Case{"a", "'a'"}, Case{"0", "'0'"},
                          Case{"--", "'--'"}})
        EXPECT_EQ(OtherFormatText(c.Text), c.Result) << c.Text;
}

TEST(TimeFormatBuilder, SuggestionsFollowTheLocale)
{
    // The arguments are Windows locale identifiers, and index 15 is an empty slot for 1033 but
    // holds a format for 1031. The Chinese suggestions quote their unit characters in double
    // quotes.
    EXPECT_EQ(SuggestedTimeFormats(1033)[0], "m/d/yyyy");
    EXPECT_EQ(SuggestedTimeFormats(1033)[15], "");
    EXPECT_EQ(SuggestedTimeFormats(2057)[0], "dd/mm/yyyy");
    EXPECT_EQ(SuggestedTimeFormats(1031)[15], "oo:nn:ss");
    EXPECT_EQ(SuggestedTimeFormats(2052)[1], "yyyy\"/\"m\"/\"d");
    EXPECT_EQ(SuggestedTimeFormats(2052)[7], QStringLiteral("ampmh\"\u70B9\"nn\"\u5206\""));
    EXPECT_EQ(SuggestedTimeFormats(1028)[7], QStringLiteral("ampmh\"\u9EDE\"nn\"\u5206\""));
    EXPECT_EQ(SuggestedTimeFormats(4100)[7], QStringLiteral("ampmh\"\u9EDE\"nn\"\u5206\""));
}

TEST(FieldDialogs, TimeDialogBuildsTheFormatWithAPreview)
{
    // TimeFieldLocale is a global read by the dialog, so it is set for the test and put back at
    // the end.
    const int32_t oldLocale = TimeFieldLocale;
    TimeFieldLocale = 1033;
    TInsertTimeDlg dlg;
    dlg.NowFunc = [] { return FixedNow; };
    dlg.show();
    // The language list is hidden without "MultiLanguage"; the second (the
    // system default) is chosen, which sets bit 0 of the field.
    EXPECT_FALSE(dlg.ComboBox9->isVisible());
    EXPECT_EQ(dlg.ComboBox9->currentIndex(), 1);
    // Flags bit 0 picks the machine's locale, and index 0 of the hidden list clears it.
    EXPECT_EQ(dlg.TimeFormat().Flags, 1u);
    dlg.ComboBox9->setCurrentIndex(0);
    EXPECT_EQ(dlg.TimeFormat().Flags, 0u);
    EXPECT_EQ(dlg.Edit1->text(), "m/d/yyyy");
    ASSERT_EQ(dlg.ListBox1->count(), 15);
    // With FixedNow, 1 March 2026 at noon, the first suggestion previews as "3/1/2026" and the
    // time suggestion previews as "12:00 PM".
    EXPECT_EQ(dlg.ListBox1->item(0)->text(), "3/1/2026");
    EXPECT_EQ(dlg.ListBox1->item(9)->text(), "12:00 PM");
    dlg.ListBox1->item(2)->setSelected(true);
    // The click is emitted by hand, because selecting an item does not emit itemClicked, and it is
    // the click that copies the format into the edit.
    emit dlg.ListBox1->itemClicked(dlg.ListBox1->item(2));
    EXPECT_EQ(dlg.Edit1->text(), "yyyy-mm-dd");

    // "m" after "m" stays two tokens; Other goes in quoted.
    dlg.Edit1->setText("d/m");
    // The caret is set at the end, so the token goes in after "m" and is kept apart from it.
    dlg.Edit1->setCursorPosition(3);
    dlg.findChild<QComboBox *>("ComboBox2")->setCurrentIndex(0);
    dlg.findChild<QPushButton *>("btnAdd2")->click();
    EXPECT_EQ(dlg.Edit1->text(), "d/m''m");
    EXPECT_EQ(dlg.Edit1->cursorPosition(), 6);
    dlg.findChild<QLineEdit *>("Edit2")->setText("o'clock");
    dlg.findChild<QPushButton *>("btnAddOther")->click();
    EXPECT_EQ(dlg.Edit1->text(), "d/m''m'o'\"'\"'clock'");
    // "d/m''m'o'\"'\"'clock'" previews day 1, the separator, month 3 and month 3 again, then the
    // literal text, giving "1/33o'clock".
    EXPECT_EQ(dlg.Panel1->text(), "1/33o'clock");
    EXPECT_TRUE(dlg.btnOK->isEnabled());

    // OK only with a preview.
    dlg.Edit1->setText("  ");
    // A format of blanks gives no preview, and OK stays disabled until there is one.
    EXPECT_EQ(dlg.Panel1->text(), "");
    EXPECT_FALSE(dlg.btnOK->isEnabled());
    TimeFieldLocale = oldLocale;
}

TEST(FieldDialogs, TimeDialogRefusesWhatTheFieldCannotHold)
{
    TInsertTimeDlg dlg;
    dlg.show();
    // The Cyrillic literal cannot be held by the field, so OK shows a message and the dialog stays
    // open.
    dlg.Edit1->setText(QStringLiteral("dd \"\u043C\u0430\u0440\""));
    QString message;
    AnswerMessage(&message);
    dlg.btnOK->click();
    EXPECT_FALSE(message.isEmpty());
    EXPECT_TRUE(dlg.isVisible());
}

TEST(FieldDialogs, TimeDialogInsertsItsFieldAndRemembersTheFormat)
{
    // The stored format seeds the edit when the dialog opens.
    RegistryKey("\\Time").WriteString("Format", "hh:nn");
    Editor ed(200, 40);
    OnModal<TInsertTimeDlg>([](TInsertTimeDlg *dlg) {
        EXPECT_EQ(dlg->Edit1->text(), "hh:nn");
        dlg->Edit1->setText("hh:nn:ss ");
        dlg->btnOK->click();
    });
    ASSERT_TRUE(ExecuteInsertTime(nullptr, ed.e));
    ASSERT_EQ(ed.e.TimeFormats.Count(), 1);
    // The field stores the format trimmed while the registry keeps the text as typed, trailing
    // blank included. Flags 1 is the default machine-locale choice.
    EXPECT_EQ(ed.e.TimeFormats[0].Format, "hh:nn:ss");
    EXPECT_EQ(ed.e.TimeFormats[0].Flags, 1u);
    // A time field in the text starts the field timer that redraws it.
    EXPECT_TRUE(ed.e.HasFieldTimer());
    EXPECT_EQ(RegistryKey("\\Time").ReadString("Format"), "hh:nn:ss ");
}

// ---- Sensor ------------------------------------------------------------------------

TEST(FieldDialogs, SensorPreviewFollowsTypePrecisionAndUnit)
{
    TInsertTempDlg dlg;
    dlg.show();
    auto *type = dlg.findChild<QComboBox *>("cbSensorType");
    auto *precision = dlg.findChild<QComboBox *>("cbPrecision");
    ASSERT_TRUE(type && precision);
    // The preview shows a fixed sample reading, 20 degrees Celsius by default.
    EXPECT_EQ(dlg.pnPreview->text(), QStringLiteral("20\u00B0C"));
    struct Case {
        int Type, Precision, Unit;
        bool ShowUnit;
        QString Preview;
    };
    // 20 °C reads 68.0 °F and about 293 K. Precision index 3 gives a three-character whole number,
    // hence " 20". Type 1 previews 60%, and type 5 shows no unit.
    for (const Case &c : {Case{0, 1, 1, true, QStringLiteral("68.0\u00B0F")}, Case{0, 3, 2, true, "293K"},
                          Case{2, 2, 0, true, QStringLiteral("20.00\u00B0C")}, Case{1, 0, 0, true, "60%"},
                          Case{0, 4, 0, false, "20.0"}, Case{5, 3, 0, true, " 20"}}) {
        type->setCurrentIndex(c.Type);
        precision->setCurrentIndex(c.Precision);
        dlg.TempUnits->button(c.Unit)->setChecked(true);
        // For type 5 the display-unit box is left alone, because the dialog itself disables and
        // clears it.
        if (c.Type != 5)
            dlg.chkDisplayUnit->setChecked(c.ShowUnit);
        EXPECT_EQ(dlg.pnPreview->text(), c.Preview) << c.Type << " " << c.Precision << " " << c.Unit;
    }
    // Speed: no unit to show or choose.
    EXPECT_FALSE(dlg.chkDisplayUnit->isEnabled());
    EXPECT_FALSE(dlg.chkDisplayUnit->isChecked());
    // The unit group is hidden for types 5 and 1 and shows again for type 3. Leaving type 5 also
    // re-enables and re-checks the unit box.
    EXPECT_FALSE(dlg.rgTempUnit->isVisible());
    type->setCurrentIndex(1);
    EXPECT_FALSE(dlg.rgTempUnit->isVisible());
    type->setCurrentIndex(3);
    EXPECT_TRUE(dlg.rgTempUnit->isVisible());
    EXPECT_TRUE(dlg.chkDisplayUnit->isEnabled() && dlg.chkDisplayUnit->isChecked());
}

TEST(FieldDialogs, SensorInsertsItsFieldAndRemembersTheSettings)
{
    Editor ed(200, 40);
    OnModal<TInsertTempDlg>([](TInsertTempDlg *dlg) {
        dlg->findChild<QComboBox *>("cbSensorType")->setCurrentIndex(2);
        dlg->findChild<QComboBox *>("cbPrecision")->setCurrentIndex(4);
        dlg->TempUnits->button(1)->setChecked(true);
        dlg->btnOK->click();
    });
    ASSERT_TRUE(ExecuteInsertSensor(nullptr, ed.e));
    ASSERT_EQ(ed.e.TempFormats.Count(), 1);
    const TKQTempFormat &f = ed.e.TempFormats[0];
    EXPECT_EQ(f.Sensor, 2);
    EXPECT_EQ(f.Unit, 1);
    // Precision index 4 stores three digits with one decimal, and Flags 1 is the display-unit box,
    // which is checked by default.
    EXPECT_EQ(f.Digits, 3);
    EXPECT_EQ(f.Decimals, 1);
    EXPECT_EQ(f.Flags, 1);
    OnModal<TInsertTempDlg>([](TInsertTempDlg *dlg) {
        EXPECT_EQ(dlg->findChild<QComboBox *>("cbSensorType")->currentIndex(), 2);
        EXPECT_EQ(dlg->findChild<QComboBox *>("cbPrecision")->currentIndex(), 4);
        EXPECT_EQ(dlg->TempUnits->checkedId(), 1);
        dlg->btnCancel->click();
    });
    // Cancel returns false and adds no format, and the settings restored above come from the
    // registry written by the first run.
    EXPECT_FALSE(ExecuteInsertSensor(nullptr, ed.e));
    EXPECT_EQ(ed.e.TempFormats.Count(), 1);

    // A speed stored with the unit flag still shows no unit.
    RegistryKey key("\\Temperature");
    // A speed sensor is written with the unit flag set, to check that loading clears a flag that
    // type cannot show.
    key.WriteInteger("SensorType", 5);
    key.WriteInteger("Flags", 1);
    TInsertTempDlg speed;
    speed.LoadSettings();
    EXPECT_FALSE(speed.chkDisplayUnit->isChecked());
    EXPECT_EQ(speed.TempFormat().Flags, 0);
    // The unit stored by the first run (1, Fahrenheit) still converts the 20 °C sample to 68, and
    // the remembered precision gives one decimal.
    EXPECT_EQ(speed.pnPreview->text(), "68.0");  // the stored unit still picks the sample value
}

}  // namespace
