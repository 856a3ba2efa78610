// The main window frame: menus, settings, menu states, modem status, closing.
#include "foundation/widgets/kqdlgs.h"
#include "signlink/comm.h"
#include "fakedocument.h"

#include "foundation/common.h"
#include "platform/codepage.h"
#include "foundation/resstrings.h"
#include "shell/helplink.h"
#include "shell/helpviewer.h"
#include "shell/main.h"
#include "tests/support/testfont.h"

#include <QElapsedTimer>
#include <QMdiSubWindow>
#include <QTimer>

#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QShortcut>
#include <QTest>
#include <QApplication>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
// Adds nothing to ShellFixture, so each test gets that fixture's set-up and tear-down as they are;
// tests that need the main window build it through MakeForm and find its parts with Child by
// object name.
class MainFormTest : public ShellFixture {};

// Captions of a menu's items, separators as "-".
QStringList captions(QMenu *menu)
{
    QStringList list;
    // Walks the menu's actions in their shown order, so a comparison with an expected list checks
    // both the items and where the separators fall.
    for (QAction *a : menu->actions())
        list << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return list;
}
}

// With no document open the bar holds only the frame's four menus; the image window's Edit, View
// and Image menus appear between File and Comm only while such a window is active.
TEST_F(MainFormTest, MenusHoldEveryItemInOrder)
{
    TMainForm &f = MakeForm();
    QStringList menus;
    // Reads the bar's own actions, so the list follows the order the menus stand in on screen.
    for (QAction *a : f.menuBar()->actions())
        menus << a->text();
    EXPECT_EQ(menus, QStringList({"File", "Comm", "Window", "Help"}));

    EXPECT_EQ(captions(Child<QMenu>(f, "mnFile")),
              QStringList({"New", "Open", "Open Recent", "Close", "-", "Save", "Save As...", "Save All", "-",
                           "Print...", "-", "Sign Specification", "Install Fonts for Windows", "-", "Exit"}));
    // "&&" is how Qt stores a literal ampersand in an action's text, and text() returns it that
    // way, so the expected caption keeps both characters.
    EXPECT_EQ(captions(Child<QMenu>(f, "mnComm")),
              QStringList({"Setup Comm", "Config Portivo (TCP/IP Box)", "-", "Quick Send", "Send", "Adjust Time",
                           "-", "Sign Info", "Sign Snapshot", "-", "Sign Brightness", "Sign Temperature Offset",
                           "-", "Sign Config", "Sign Change Baudrate", "Turn Power OFF", "Turn Power ON", "-",
                           "Restart", "Clear Memory", "Update Firmware && RNX Fonts", "-", "Sign File Manager",
                           "Setup Factory Defaults"}));
    EXPECT_EQ(captions(Child<QMenu>(f, "mnWindow")), QStringList({"Cascade", "Tile", "Arrange Icons"}));
    EXPECT_EQ(captions(Child<QMenu>(f, "mnHelp")), QStringList({"Content", "-", "About..."}));

    // Each menu carries its help number as a dynamic "HelpContext" property; the window's own
    // number, 100, is the one ShowHelp is given in the closing test.
    EXPECT_EQ(Child<QMenu>(f, "mnFile")->property("HelpContext").toInt(), 1000);
    EXPECT_EQ(Child<QMenu>(f, "mnComm")->property("HelpContext").toInt(), 1001);
    EXPECT_EQ(Child<QMenu>(f, "mnWindow")->property("HelpContext").toInt(), 1002);
    EXPECT_EQ(Child<QMenu>(f, "mnHelp")->property("HelpContext").toInt(), 1003);
    EXPECT_EQ(f.property("HelpContext").toInt(), 100);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("QOR Sign Software"));
    EXPECT_EQ(f.minimumSize(), QSize(515, 550));
}

TEST_F(MainFormTest, ShortcutsTagsAndHiddenItems)
{
    TMainForm &f = MakeForm();
    // Each case pairs an item with its shortcut text, empty for none, and the tag kept in the
    // action's data. Send's tag 1 and Quick Send's 0 are the numbers the sign-command callback
    // receives; the power, restart and clear tags 5, 4, 6 and 3 are the maintenance jobs those
    // items run.
    const struct { QAction *item; const char *shortcut; int tag; } cases[] = {
        {Child<QAction>(f, "miFileNew"), "Ctrl+N", 0}, {Child<QAction>(f, "miFileOpen"), "Ctrl+O", 0}, {Child<QAction>(f, "miFileSave"), "Ctrl+S", 0},
        {Child<QAction>(f, "miCommQuickSend"), "Ctrl+L", 0}, {Child<QAction>(f, "miCommSendAll"), "Ctrl+D", 1}, {Child<QAction>(f, "miCommAdjustTime"), "", 2},
        {Child<QAction>(f, "miPowerOff"), "", 5}, {Child<QAction>(f, "miPowerOn"), "", 4}, {Child<QAction>(f, "miRestart"), "", 6}, {Child<QAction>(f, "miClearMemory"), "", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item->text().toStdString());
        // QKeySequence::toString gives the portable "Ctrl+N" form, and an empty string when no
        // shortcut is set.
        EXPECT_EQ(c.item->shortcut().toString(), QString::fromLatin1(c.shortcut));
        EXPECT_EQ(c.item->data().toInt(), c.tag);
    }
    EXPECT_FALSE(Child<QAction>(f, "miCommQuickSend")->isVisible());
    // Hidden, Quick Send still answers Ctrl+L while it is enabled.
    QList<int> commands;
    f.SetSignCommands([&](int command) { commands << command; });
    // The key lives on a QShortcut of its own because Quick Send's action is hidden.
    QShortcut *key = Child<QShortcut>(f, "QuickSendShortcut");
    EXPECT_EQ(key->key().toString(), "Ctrl+L");
    // With the document tools reset there is nothing to send, so firing the shortcut directly must
    // record no command.
    f.ResetDocumentTools();  // no document: nothing to send
    emit key->activated();
    EXPECT_TRUE(commands.isEmpty());
    f.UpdateDocumentTools();
    // The window must be shown and active before a key click can reach the shortcut; emitting
    // activated() above needed neither.
    f.show();
    QApplication::setActiveWindow(&f);
    QTest::keyClick(&f, Qt::Key_L, Qt::ControlModifier);
    // 0 is Quick Send's tag from the table above.
    EXPECT_EQ(commands, QList<int>({0}));
    // The callback holds a reference to the local list, so it is cleared before the list goes out
    // of scope.
    f.SetSignCommands(nullptr);
    EXPECT_FALSE(Child<QAction>(f, "miFactoryDefaults")->isVisible());
    EXPECT_FALSE(Child<QAction>(f, "miConfigPortivo")->isVisible());
    EXPECT_TRUE(Child<QAction>(f, "miCommSendAll")->isVisible());
    EXPECT_EQ(Child<QAction>(f, "miCommSendAll")->toolTip(), QStringLiteral("Resend All"));
}

TEST_F(MainFormTest, LayoutControlsAndPages)
{
    TMainForm &f = MakeForm();
    // Lists a stacked widget's pages by their "PageName" property in index order, so the expected
    // lists fix which page sits at which index.
    auto pages = [](QStackedWidget *nb) {
        QStringList names;
        for (int i = 0; i < nb->count(); ++i)
            names << nb->widget(i)->property("PageName").toString();
        return names;
    };
    EXPECT_EQ(pages(Child<QStackedWidget>(f, "Notebook1")), QStringList({"Default", "Text"}));
    EXPECT_EQ(pages(Child<QStackedWidget>(f, "Notebook2")), QStringList({"Image", "Default"}));
    EXPECT_EQ(pages(Child<QStackedWidget>(f, "Notebook3")), QStringList({"Image", "Text", "Rdf"}));

    EXPECT_EQ(Child<QComboBox>(f, "cbImageZoom")->currentText(), QStringLiteral("1:4"));
    EXPECT_EQ(Child<QComboBox>(f, "cbImageZoom")->count(), 4);
    EXPECT_TRUE(Child<QToolButton>(f, "btnViewGrids")->isChecked());
    EXPECT_EQ(Child<QComboBox>(f, "ComboBox4")->currentText(), QStringLiteral("100%"));
    EXPECT_EQ(Child<QComboBox>(f, "ComboBox4")->itemText(0), QStringLiteral("25%"));
    EXPECT_EQ(Child<QComboBox>(f, "ComboBox4")->itemText(Child<QComboBox>(f, "ComboBox4")->count() - 1), QStringLiteral("400%"));
    EXPECT_EQ(Child<QComboBox>(f, "cbFontSize")->itemText(0), QStringLiteral("5"));
    EXPECT_EQ(Child<QComboBox>(f, "cbFontSize")->itemText(Child<QComboBox>(f, "cbFontSize")->count() - 1), QStringLiteral("72"));
    EXPECT_FALSE(Child<QToolButton>(f, "btnHungup1")->isEnabled());
    EXPECT_FALSE(Child<QToolButton>(f, "btnHungup2")->isEnabled());
    EXPECT_TRUE(Child<QToolButton>(f, "btnDial1")->isEnabled());
    EXPECT_TRUE(Child<QToolButton>(f, "btnPencil")->isChecked());
    EXPECT_EQ(f.ImageTools().Tool, 3);
    EXPECT_TRUE(Child<QToolButton>(f, "btnText")->isHidden());
    // The pattern takes exactly two digits after the prefix, so these are the 48 palette labels.
    // The tag of pnRGBColor75 is its first digit times 8 plus its second: 7 * 8 + 5 = 61.
    EXPECT_EQ(f.findChildren<QLabel *>(QRegularExpression("^pnRGBColor\\d\\d$")).size(), 48);
    EXPECT_EQ(f.findChild<QLabel *>("pnRGBColor75")->property("Tag").toInt(), 7 * 8 + 5);
    EXPECT_EQ(Child<QLabel>(f, "sbTextEdit1")->width(), 120);
    // 112 pixels, widened where the platform's font needs more for its text.
    QLabel *modem = Child<QLabel>(f, "pnModemStatus");
    // Both bounds hold: at least the 112 pixels, and at least the width of the longest text the
    // panel shows.
    EXPECT_GE(modem->width(), 112);
    EXPECT_GE(modem->width(), modem->fontMetrics().horizontalAdvance("Connected 00:00:00"));
    EXPECT_EQ(Child<QLineEdit>(f, "edAnimFrameDelay")->property("Tag").toInt(), 1);
    EXPECT_EQ(Child<QLabel>(f, "pnForeground")->property("Color").toInt(), clRed);
    EXPECT_EQ(Child<QLabel>(f, "pnRGBBackColor")->property("Color").toInt(), clBlack);
    EXPECT_TRUE(f.findChild<QToolButton *>("btnDial2") != nullptr);
}

TEST_F(MainFormTest, FirstStartWithoutSettings)
{
    TMainForm &f = MakeForm();
    // No stored settings: the window takes the default bounds, and the defaults below come from
    // the code rather than from storage.
    EXPECT_EQ(f.geometry(), QRect(40, 40, 800, 600));
    EXPECT_EQ(DefaultTextFont.Name, QStringLiteral("Times New Roman"));
    EXPECT_EQ(DefaultTextFont.Style, 0);
    EXPECT_EQ(DefaultTextFont.Color, 0);
    EXPECT_EQ(DefaultForeColor, 255);
    EXPECT_EQ(DefaultBackColor, 0);
    EXPECT_EQ(DefaultOutline, 0);
    EXPECT_EQ(DefaultOutlineColor, 255);
    EXPECT_TRUE(MDIChildMaximized);
    EXPECT_EQ(ProductTargetLevel, 0);
    EXPECT_FALSE(Child<QAction>(f, "miSignBaudrate")->isVisible());
    EXPECT_FALSE(Child<QAction>(f, "miInstallOS")->isVisible());
    EXPECT_FALSE(Child<QMenu>(f, "miFileOpenRecent")->menuAction()->isEnabled());
    EXPECT_FALSE(Child<QAction>(f, "miCommSendAll")->isEnabled());
    EXPECT_TRUE(Child<QLabel>(f, "pnModemStatus")->isHidden());
    EXPECT_EQ(DefaultLocale, 2057);
}

TEST_F(MainFormTest, SettingsAreReadValueByValue)
{
    {
        // The block closes every key before MakeForm reads them.
        RegistryKey main(QStringLiteral("\\Main"));
        main.WriteInteger("Left", 10);
        main.WriteString("Height", "tall"); // unreadable: the layout's height stays
        main.WriteBool("MDIChildMaximized", false);
        RegistryKey config(QStringLiteral("\\Config"));
        config.WriteString("FontName", "No Such Font");
        config.WriteInteger("FontSize", 12);
        config.WriteInteger("FontStyle", 5);
        config.WriteInteger("TextColor", 3);
        config.WriteInteger("ForeColor", 0x00FF00);
        // Like Height above, an unreadable value keeps the default, so DefaultBackColor is still 0
        // below.
        config.WriteString("BackColor", "junk");
        config.WriteInteger("Outline", 1);
        RegistryKey image(QStringLiteral("\\Image"));
        image.WriteString("ColorA", "FF0000");
        image.WriteString("ColorB", "");
    }
    // Slot 1 is set beforehand so the check below can show that the empty ColorB leaves it as it
    // was.
    QColorDialog::setCustomColor(1, Qt::gray);
    // The ini's locale index 2 comes out as locale 2052 and the GBK code page in the checks below.
    WriteIni("[Settings]\nDefaultLocale=2\n");
    TMainForm &f = MakeForm();
    // Left 10 replaces x only; Top, absent, keeps 40, and Height "tall" keeps 600.
    EXPECT_EQ(f.geometry(), QRect(10, 40, 800, 600));
    EXPECT_FALSE(MDIChildMaximized);
    EXPECT_EQ(DefaultTextFont.Name, QStringLiteral("No Such Font"));
    EXPECT_EQ(Child<QComboBox>(f, "cbFontName")->currentIndex(), -1); // not installed: selects nothing
    EXPECT_EQ(DefaultTextFont.Size, 12);
    EXPECT_EQ(Child<QComboBox>(f, "cbFontSize")->currentText(), QStringLiteral("12"));
    EXPECT_EQ(DefaultTextFont.Style, 5);
    // Style 5 turns bold and underline on and leaves italic off.
    EXPECT_TRUE(Child<QToolButton>(f, "btnBold")->isChecked());
    EXPECT_FALSE(Child<QToolButton>(f, "btnItalic")->isChecked());
    EXPECT_TRUE(Child<QToolButton>(f, "btnUnderline")->isChecked());
    EXPECT_EQ(DefaultTextFont.Color, 3);
    EXPECT_EQ(DefaultForeColor, 0x00FF00);
    EXPECT_EQ(DefaultBackColor, 0);
    EXPECT_EQ(DefaultOutline, 1);
    EXPECT_EQ(DefaultOutlineColor, 255);
    EXPECT_EQ(QColorDialog::customColor(0), QColor(Qt::blue)); // 0xFF0000 is blue
    EXPECT_EQ(QColorDialog::customColor(1), QColor(Qt::gray)); // an empty value is not set
    EXPECT_EQ(DefaultLocale, 2052);
    EXPECT_EQ(AnsiCodePage(), CodePageGbk);
}

TEST_F(MainFormTest, InstalledFontNameIsSelected)
{
    // A family that is really installed, so the combo finds it by name; the unknown name in the
    // test above selects nothing.
    const QString family = testsupport::TestFontFamily();
    RegistryKey(QStringLiteral("\\Config")).WriteString("FontName", family);
    TMainForm &f = MakeForm();
    EXPECT_EQ(Child<QComboBox>(f, "cbFontName")->currentText(), family);
}

// The scope ends f's lifetime with the form's, so no reference outlives the reset.
TEST_F(MainFormTest, SettingsAreWrittenAtTheEnd)
{
    {
        TMainForm &f = MakeForm();
        f.setGeometry(QRect(50, 60, 700, 650));
        DefaultTextFont.Name = QStringLiteral("Arial");
        DefaultTextFont.Size = 14;
        DefaultTextFont.Style = 3;
        DefaultOutline = 1;
        DefaultOutlineColor = 0x00FFFF;
        MDIChildMaximized = false;
        // Destroying the form is what writes the settings read back below.
        Form.reset();
    }
    RegistryKey main(QStringLiteral("\\Main"));
    EXPECT_EQ(main.ReadInteger("Left", -1), 50);
    EXPECT_EQ(main.ReadInteger("Top", -1), 60);
    EXPECT_EQ(main.ReadInteger("Width", -1), 700);
    EXPECT_EQ(main.ReadInteger("Height", -1), 650);
    EXPECT_FALSE(main.ReadBool("Maximized", true));
    EXPECT_FALSE(main.ReadBool("MDIChildMaximized", true));
    RegistryKey config(QStringLiteral("\\Config"));
    EXPECT_EQ(config.ReadString("FontName"), QStringLiteral("Arial"));
    EXPECT_EQ(config.ReadInteger("FontSize", 0), 14);
    EXPECT_EQ(config.ReadInteger("FontStyle", 0), 3);
    EXPECT_EQ(config.ReadInteger("Outline", 0), 1);
    EXPECT_EQ(config.ReadInteger("OutlineColor", 0), 0x00FFFF);
    // ForeColor was never changed, yet the default 255 is written too.
    EXPECT_EQ(config.ReadInteger("ForeColor", 0), 255);
    EXPECT_EQ(uint32_t(RegistryKey().ReadInteger("SoftwareVersion", 0)), GetPackedVersion());
    // Both bits under the mask must be set in the packed version.
    EXPECT_EQ(GetPackedVersion() & 0x01000001u, 0x01000001u);
}

// The stored bounds are the last normal ones, 20, 30, 640 x 560, and not the maximised geometry;
// only the Maximized flag records the state, and the next form reads it.
TEST_F(MainFormTest, ClosingMaximisedKeepsTheLastNormalBounds)
{
    {
        RegistryKey main(QStringLiteral("\\Main"));
        main.WriteInteger("Left", 20);
        main.WriteInteger("Top", 30);
        main.WriteInteger("Width", 640);
        main.WriteInteger("Height", 560);
    }
    TMainForm &f = MakeForm();
    f.showMaximized();
    // Lets the maximise take effect before the form's state is checked.
    QCoreApplication::processEvents();
    ASSERT_TRUE(f.isMaximized());
    Form.reset();
    RegistryKey main(QStringLiteral("\\Main"));
    EXPECT_TRUE(main.ReadBool("Maximized", false));
    EXPECT_EQ(main.ReadInteger("Left", -1), 20);
    EXPECT_EQ(main.ReadInteger("Top", -1), 30);
    EXPECT_EQ(main.ReadInteger("Width", -1), 640);
    EXPECT_EQ(main.ReadInteger("Height", -1), 560);

    // The next start is maximised.
    TMainForm &next = MakeForm();
    EXPECT_TRUE(next.isMaximized());
}

TEST_F(MainFormTest, ProductTargetShowsDealerItems)
{
    // The value is trimmed and compared without case, so "  DEALER  " is level 1, and the
    // lower-case section and key are still found. "dealers" matches nothing and falls back to
    // level 0, like an empty file or "end user".
    const struct { const char *ini; bool dealerItems; uint8_t level; } cases[] = {
        {"", false, 0},
        {"[Settings]\nProductTarget=end user\n", false, 0},
        {"[Settings]\nProductTarget=  DEALER  \n", true, 1},
        {"[settings]\nproducttarget=Manufacturer\n", true, 2},
        {"[Settings]\nProductTarget=dealers\n", false, 0},
    };
    TMainForm &f = MakeForm();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ini);
        WriteIni(c.ini);
        // Every case runs on one form: miCommClick reads the ini again each time, so the items
        // follow the file just written.
        f.miCommClick();
        EXPECT_EQ(ProductTargetLevel, c.level);
        EXPECT_EQ(Child<QAction>(f, "miSignBaudrate")->isVisible(), c.dealerItems);
        EXPECT_EQ(Child<QAction>(f, "miInstallOS")->isVisible(), c.dealerItems);
        // Config Portivo stays hidden at every level.
        EXPECT_FALSE(Child<QAction>(f, "miConfigPortivo")->isVisible());
    }
}

TEST_F(MainFormTest, JtagPortDisablesPowerOnRestartAndClear)
{
    TMainForm &f = MakeForm();
    // "jtag" matches in any case; an empty port counts as not JTAG. Power Off stays enabled
    // whatever the port.
    const struct { const char *port; bool enabled; } cases[] = {
        {"jtag", false}, {"JTAG", false}, {"COM2", true}, {"", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port);
        RegistryKey().WriteString("ComPort", c.port);
        // The enabled states are worked out when the menu is about to show, so the signal is
        // emitted directly without opening the menu.
        emit Child<QMenu>(f, "mnComm")->aboutToShow();
        EXPECT_EQ(Child<QAction>(f, "miPowerOn")->isEnabled(), c.enabled);
        EXPECT_EQ(Child<QAction>(f, "miRestart")->isEnabled(), c.enabled);
        EXPECT_EQ(Child<QAction>(f, "miClearMemory")->isEnabled(), c.enabled);
        EXPECT_TRUE(Child<QAction>(f, "miPowerOff")->isEnabled());
    }
}

TEST_F(MainFormTest, PhoneListFillsBothDialButtons)
{
    // Both CRLF and LF split entries, and the trailing newline adds no empty entry; both dial
    // buttons get the same list.
    RegistryKey().WriteString("PhoneList", "555-0100\r\n(02) 1234\n");
    TMainForm &f = MakeForm();
    for (QToolButton *button : {Child<QToolButton>(f, "btnDial1"), Child<QToolButton>(f, "btnDial2")}) {
        QStringList items;
        for (QAction *a : button->menu()->actions())
            items << a->text();
        EXPECT_EQ(items, QStringList({"555-0100", "(02) 1234"}));
    }
}

TEST_F(MainFormTest, ModemStatusShowsTheTimeSinceConnecting)
{
    TMainForm &f = MakeForm();
    // A start at 23:30 makes the last case cross midnight.
    const QDateTime start(QDate(2024, 3, 1), QTime(23, 30, 0));
    QDateTime now = start;
    TModemLineState line;
    // The lambdas read now and line by reference, so each change below is seen at the next
    // UpdateModemStatus.
    f.SetClock([&] { return now; });
    f.SetModemLineSource([&] { return line; });
    EXPECT_TRUE(Child<QLabel>(f, "pnModemStatus")->isHidden());

    line = {true, start};
    // The text is elapsed time as hours, minutes and seconds: 3723 s is 1 h 2 min 3 s, giving
    // 01:02:03, and 25 * 3600 + 61 = 90061 s gives 25:01:01, with hours allowed past 24.
    const struct { qint64 seconds; const char *text; } cases[] = {
        {0, "Connected 00:00:00"},
        {3723, "Connected 01:02:03"},
        {25 * 3600 + 61, "Connected 25:01:01"}, // no wrap after a day
    };
    for (const auto &c : cases) {
        now = start.addSecs(c.seconds);
        f.UpdateModemStatus();
        EXPECT_EQ(Child<QLabel>(f, "pnModemStatus")->text(), QString::fromLatin1(c.text));
        EXPECT_FALSE(Child<QLabel>(f, "pnModemStatus")->isHidden());
    }
    // Timer1 ticks each second while the form exists; each tick runs the update called here by
    // hand.
    EXPECT_EQ(Child<QTimer>(f, "Timer1")->interval(), 1000);
    EXPECT_TRUE(Child<QTimer>(f, "Timer1")->isActive());
    line.Connected = false;
    f.UpdateModemStatus();
    EXPECT_TRUE(Child<QLabel>(f, "pnModemStatus")->isHidden());
}

TEST_F(MainFormTest, ClosingHangsUpAndClosesTheHelpWindow)
{
    TMainForm &f = MakeForm();
    TModemLineState line{true, QDateTime::currentDateTime()};
    int hangUps = 0;
    f.SetModemLineSource([&] { return line; });
    // The hang-up is counted, and the line drops only 20 ms later from a timer, so close() must
    // keep processing events while it waits for the line to go down.
    f.SetHangUp([&] {
        ++hangUps;
        // The hang-up finishes later, from the event loop.
        QTimer::singleShot(20, [&] { line.Connected = false; });
    });
    f.SetHangUpWait(5, 5000);
    // 100 is the main window's own help number.
    f.ShowHelp(100);
    ASSERT_TRUE(f.HelpLink()->Viewer()->isVisible());
    EXPECT_TRUE(f.close());
    EXPECT_EQ(hangUps, 1);
    EXPECT_FALSE(line.Connected);
    EXPECT_FALSE(f.HelpLink()->Viewer()->isVisible());
}

TEST_F(MainFormTest, HangUpWaitIsBounded)
{
    TMainForm &f = MakeForm();
    f.SetModemLineSource([] { return TModemLineState{true, QDateTime::currentDateTime()}; });
    // A hang-up that throws must not stop the window closing or make close() outlast the bound.
    f.SetHangUp([] { throw std::runtime_error("modem gone"); });
    f.SetHangUpWait(5, 50);
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(f.close());
    EXPECT_LT(t.elapsed(), 15000);  // half the 30 s the wait has unless set

    // Here the hang-up returns but the line stays connected, so only the wait's limit ends the
    // close.
    TMainForm &g = MakeForm();
    g.SetModemLineSource([] { return TModemLineState{true, QDateTime::currentDateTime()}; });
    g.SetHangUp([] {});
    g.SetHangUpWait(5, 50);
    t.restart();
    EXPECT_TRUE(g.close());
    EXPECT_LT(t.elapsed(), 15000);
}

TEST_F(MainFormTest, WindowMenuStates)
{
    TMainForm &f = MakeForm();
    // No document windows: every arrange command is disabled.
    emit Child<QMenu>(f, "mnWindow")->aboutToShow();
    EXPECT_FALSE(Child<QAction>(f, "miWindowCascade")->isEnabled());
    EXPECT_FALSE(Child<QAction>(f, "miWindowTile")->isEnabled());
    EXPECT_FALSE(Child<QAction>(f, "miWindowArrangeIcons")->isEnabled());

    // Normal-size windows, so Cascade and Tile apply; Arrange Icons applies only once windows are
    // minimised.
    MDIChildMaximized = false;
    f.NewDocument(0);
    f.NewDocument(0);
    emit Child<QMenu>(f, "mnWindow")->aboutToShow();
    EXPECT_TRUE(Child<QAction>(f, "miWindowCascade")->isEnabled());
    EXPECT_TRUE(Child<QAction>(f, "miWindowTile")->isEnabled());
    EXPECT_FALSE(Child<QAction>(f, "miWindowArrangeIcons")->isEnabled());
    // The menu lists the two windows.
    EXPECT_EQ(Child<QMenu>(f, "mnWindow")->actions().size(), 3 + 1 + 2);

    // With every window minimised, Cascade turns off and Arrange Icons turns on.
    for (QMdiSubWindow *w : f.MDIArea()->subWindowList())
        w->showMinimized();
    emit Child<QMenu>(f, "mnWindow")->aboutToShow();
    EXPECT_FALSE(Child<QAction>(f, "miWindowCascade")->isEnabled());
    EXPECT_TRUE(Child<QAction>(f, "miWindowArrangeIcons")->isEnabled());
    f.miWindowArrangeIconsClick();
    // Arranged in creation order along the bottom: the first at x 0, the second starting at the
    // first's width, and the row's bottom on the viewport's last pixel row, height - 1, since
    // QRect::bottom() is inclusive.
    const QList<QMdiSubWindow *> windows = f.MDIArea()->subWindowList(QMdiArea::CreationOrder);
    EXPECT_EQ(windows[0]->x(), 0);
    EXPECT_EQ(windows[1]->x(), windows[0]->width());
    EXPECT_EQ(windows[0]->geometry().bottom(), f.MDIArea()->viewport()->height() - 1);
}

TEST_F(MainFormTest, FilterOfTheOpenDialog)
{
    // The resource filter splits into one name filter per group, with the first gathering every
    // extension the others list.
    EXPECT_EQ(FilterToNameFilters(LoadResString(SOpenFilter)),
              QStringList({"All Files (*.kqt *.bmp *.gif *.png *.jpg *.rdf)", "KQ Rich Text (*.kqt)",
                           "Images (*.bmp *.gif *.png *.jpg)", "Script (*.rdf)"}));
}

TEST_F(MainFormTest, SetupDialAndHangUpRunTheLinkSetup)
{
    // The stored list here is replaced by "555" and "777" as soon as the callback first runs.
    RegistryKey().WriteString("PhoneList", "(02) 12-34 ext\r\n555");
    TMainForm &f = MakeForm();
    TModemLineState line;
    QList<QPair<int, QString>> runs;
    f.SetModemLineSource([&] { return line; });
    f.SetLinkSetup([&](int action, const QString &number) {
        runs.append({action, number});
        // Action 1 connects the line and any other action drops it.
        line.Connected = action == 1;  // the dialog dialled or hung up
        line.ConnectTime = QDateTime::currentDateTime();
        RegistryKey().WriteString("PhoneList", "555\r\n777");
    });
    Child<QAction>(f, "miCommSetup")->trigger();
    Child<QToolButton>(f, "btnDial2")->click();
    // Dialling from the second button disables the first one as well: both pairs of buttons follow
    // the single line.
    EXPECT_FALSE(Child<QToolButton>(f, "btnDial1")->isEnabled());
    EXPECT_TRUE(Child<QToolButton>(f, "btnHungup1")->isEnabled());
    EXPECT_FALSE(Child<QLabel>(f, "pnModemStatus")->isHidden());
    Child<QToolButton>(f, "btnHungup1")->click();
    EXPECT_TRUE(Child<QToolButton>(f, "btnDial2")->isEnabled());
    EXPECT_FALSE(Child<QToolButton>(f, "btnHungup2")->isEnabled());
    EXPECT_TRUE(Child<QLabel>(f, "pnModemStatus")->isHidden());
    // The drop-down entry goes to the dial as stored: the dial refuses what it
    // would not dial as written instead of dropping it.
    f.OnPhoneItemClick(" *70,(02) 12-34 ");
    // The trace: Setup gives {0, ""}, the dial {1, ""}, the hang-up {2, ""}, and the drop-down
    // entry {1, number}, with only its outer spaces removed.
    EXPECT_EQ(runs, (QList<QPair<int, QString>>{{0, ""}, {1, ""}, {2, ""}, {1, "*70,(02) 12-34"}}));
    // The lists follow the stored numbers after each use.
    QStringList items;
    // The menu was rebuilt from the list the callback stored.
    for (QAction *a : Child<QToolButton>(f, "btnDial1")->menu()->actions())
        items << a->text();
    EXPECT_EQ(items, QStringList({"555", "777"}));
    Child<QToolButton>(f, "btnDial1")->menu()->actions().at(1)->trigger();
    EXPECT_EQ(runs.last(), (QPair<int, QString>{1, "777"}));
}

// A dial or hang-up that the link set-up dialog left running when it was
// cancelled ends later: the dial and hang-up buttons follow the line at the
// next tick of the status timer, as the status panel does.
TEST_F(MainFormTest, DialButtonsFollowALineThatChangesAfterTheLinkSetupClosed)
{
    TMainForm &f = MakeForm();
    TModemLineState line;
    f.SetModemLineSource([&] { return line; });
    for (const bool endsUp : {true, false}) {
        SCOPED_TRACE(endsUp ? "dial connects after Cancel" : "hang-up ends after Cancel");
        // The callback leaves line untouched. In the first pass the line is still down after Dial,
        // so Dial stays enabled; in the second it is still up from the first pass after Hang Up,
        // so Dial stays disabled.
        f.SetLinkSetup([](int, const QString &) {});  // cancelled, the line as it was
        Child<QToolButton>(f, endsUp ? "btnDial1" : "btnHungup1")->click();
        EXPECT_EQ(Child<QToolButton>(f, "btnDial1")->isEnabled(), endsUp);

        // The line now reaches the state the cancelled dialog left running; one status update
        // brings all four buttons and the panel in line with it.
        line = {endsUp, QDateTime::currentDateTime()};
        f.UpdateModemStatus();  // Timer1's tick
        for (const char *dial : {"btnDial1", "btnDial2"})
            EXPECT_EQ(Child<QToolButton>(f, dial)->isEnabled(), !endsUp) << dial;
        for (const char *hangUp : {"btnHungup1", "btnHungup2"})
            EXPECT_EQ(Child<QToolButton>(f, hangUp)->isEnabled(), endsUp) << hangUp;
        EXPECT_EQ(Child<QLabel>(f, "pnModemStatus")->isHidden(), !endsUp);
    }
}

TEST_F(MainFormTest, PowerRestartAndClearRunTheMaintenanceJobOfTheirTag)
{
    TMainForm &f = MakeForm();
    QList<int> jobs;
    f.SetMaintenanceCommands([&](int job) { jobs.append(job); });
    for (const char *name : {"miPowerOff", "miPowerOn", "miRestart", "miClearMemory"})
        Child<QAction>(f, name)->trigger();
    // The jobs come out in trigger order as the tags in the items' data, the same 5, 4, 6 and 3
    // checked in the shortcut table.
    EXPECT_EQ(jobs, (QList<int>{5, 4, 6, 3}));
}
