// The "Setup Comm" dialog: its normalisers, the settings it keeps, the
// address-book group and sign, the dial box, Dial and Hang up against the
// simulated modem, the JTAG port check and the GPRS unit list.
#include "foundation/common.h"
#include "platform/clock.h"
#include "platform/portio.h"
#include "platform/settings.h"
#include "signlink/comm.h"
#include "signlink/connfactory.h"
#include "signlink/gprscomms.h"
#include "signlink/modem.h"
#include "signlink/widgets/setupcomm.h"
#include "tests/support/sim/simjtag.h"
#include "tests/support/sim/simmodem.h"
#include "tests/support/typing.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <thread>

namespace {

class SetupComm : public ::testing::Test {
protected:
    void SetUp() override
    {
        ModemConnected = false;
        TSetupCommDlg::SetMessageBoxHandler([this](QWidget *, const QString &caption, const QString &text) {
            messages.append(caption + ": " + text);
            return true;
        });
        book.AddRow({"9", "Hall", "", "North", "TCPIP", "SIGN.LAN", "5006", ""});
        book.AddRow({"12", "Door", "", "North", "RS485", "COM2", "19200", ""});
        book.AddGroupName("North");
    }
    void TearDown() override
    {
        TSetupCommDlg::SetMessageBoxHandler({});
        CurrentConnection.FreeConnection();
        ModemConnected = false;
    }
    // Opens the dialog as Execute does, without its modal loop.
    void open()
    {
        dlg.ShowSettings();
        dlg.show();
    }
    static void leave(QComboBox *box, const QString &text)
    {
        box->setEditText(text);
        emit box->lineEdit()->editingFinished();
    }
    // Serves events until pred holds (at most ms).
    template <class Pred>
    static bool serveUntil(Pred pred, int ms = 10000)
    {
        for (int waited = 0; waited < ms && !pred(); waited += 5) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return pred();
    }

    // A simulated modem on the link settings' port, quick to answer.
    static std::unique_ptr<sim::TSimModem> modemOnThePort(sim::TSimSign &sign)
    {
        auto modem = sim::TSimModem::OverPty(&sign);
        if (modem) {
            modem->GuardMs = 0;
            modem->DialDelayMs = 5;
            RegistryKey().WriteString("ComPort", modem->DevicePath());
        }
        return modem;
    }

    TAddressBook book;
    TSetupCommDlg dlg{nullptr, nullptr, nullptr, book};
    QStringList messages;
};

TEST_F(SetupComm, PortBaudAddressAndGroupNormalisers)
{
    open();
    const struct {
        const char *Typed, *Shown;
        int Page;
    } ports[] = {
        {"com3", "COM3", TSetupCommDlg::PageDefault}, {"7", "COM7", TSetupCommDlg::PageDefault},
        {"COMX", "COM1", TSetupCommDlg::PageDefault}, {"0", "COM1", TSetupCommDlg::PageDefault},
        {"tcpip", "tcpip", TSetupCommDlg::PageTCPIP}, {"gprs", "gprs", TSetupCommDlg::PageGPRS},
        {"/dev/pts/9", "/dev/pts/9", TSetupCommDlg::PageDefault}, {"jtag", "jtag", TSetupCommDlg::PageJTAG},
    };
    for (const auto &p : ports) {
        leave(dlg.cbComPort, p.Typed);
        EXPECT_EQ(dlg.cbComPort->currentText(), p.Shown) << p.Typed;
        EXPECT_EQ(dlg.Notebook1->currentIndex(), p.Page) << p.Typed;
        EXPECT_EQ(dlg.pnSignAddress->isVisible(), p.Page != TSetupCommDlg::PageJTAG) << p.Typed;
    }
    leave(dlg.cbBaudRate, "fast");
    EXPECT_EQ(dlg.cbBaudRate->currentText(), "9600");
    leave(dlg.cbBaudRate, "019200");
    EXPECT_EQ(dlg.cbBaudRate->currentText(), "19200");
    dlg.edSignAddress->setText("x");
    emit dlg.edSignAddress->editingFinished();
    EXPECT_EQ(dlg.edSignAddress->text(), "1");
    dlg.edSignGroup->setText("y");
    emit dlg.edSignGroup->editingFinished();
    EXPECT_EQ(dlg.edSignGroup->text(), "0");
}

TEST_F(SetupComm, PortsAreListedWhenTheDialogFirstShowsAndKeepTheShownPort)
{
    // Made at start-up, the dialog makes no controls and asks the system for
    // no port; made, its port box still lists none until it shows.
    EXPECT_EQ(dlg.findChild<QComboBox *>(), nullptr);
    dlg.EnsureWindow();
    EXPECT_EQ(dlg.cbComPort->count(), 0);
    RegistryKey().WriteString("ComPort", "COM4");
    open();
    EXPECT_EQ(dlg.cbComPort->currentText(), "COM4");
    EXPECT_GE(dlg.cbComPort->findText("TCPIP"), 0);
    EXPECT_GE(dlg.cbComPort->findText("GPRS"), 0);
    const int items = dlg.cbComPort->count();
    dlg.hide();
    open();
    EXPECT_EQ(dlg.cbComPort->count(), items);
}

TEST_F(SetupComm, OkKeepsTheValues)
{
    RegistryKey key;
    open();
    EXPECT_EQ(dlg.cbComPort->currentText(), "COM1");
    EXPECT_EQ(dlg.edRemotePort->text(), "5005");
    leave(dlg.cbComPort, "TCPIP");
    dlg.edRemoteHost->setText("127.0.0.1");
    dlg.edRemotePort->setText("6001");
    dlg.btnOK->click();
    EXPECT_FALSE(dlg.isVisible());

    open();
    EXPECT_EQ(dlg.cbComPort->currentText(), "TCPIP");
    EXPECT_EQ(dlg.Notebook1->currentIndex(), TSetupCommDlg::PageTCPIP);
    EXPECT_EQ(dlg.edRemoteHost->text(), "127.0.0.1");
    EXPECT_EQ(dlg.edRemotePort->text(), "6001");
}

// Every version the link speaks has its item: a stored version shows as
// itself, OK keeps it, and a chosen item is what the next run uses.
TEST_F(SetupComm, EveryProtocolVersionShowsAsItselfAndIsKept)
{
    RegistryKey key;
    const struct { int32_t Version; const char *Item; } cases[] = {
        {4, "QTS 4.x"}, {3, "QTS 3.x"}, {2, "QTS 2.5"}, {1, "QTS 2.x"}, {0, "QTS 1.x"}};
    for (const auto &c : cases) {
        key.WriteInteger("Protocol", c.Version);
        key.WriteInteger("SoftwareVersion", int(GetPackedVersion()));
        open();
        EXPECT_EQ(dlg.cbProtocol->currentText(), c.Item) << c.Version;
        dlg.btnOK->click();
        EXPECT_EQ(key.ReadInteger("Protocol", -1), c.Version) << c.Item;
        EXPECT_EQ(GetProtocolVersion(), c.Version) << c.Item;
    }
    for (const auto &c : cases) {
        open();
        const int index = dlg.cbProtocol->findText(c.Item);
        ASSERT_GE(index, 0) << c.Item;
        dlg.cbProtocol->setCurrentIndex(index);
        emit dlg.cbProtocol->activated(index);
        dlg.btnOK->click();
        EXPECT_EQ(key.ReadInteger("Protocol", -1), c.Version) << c.Item;
        // A dialog of the next run shows the choice.
        TSetupCommDlg next{nullptr, nullptr, nullptr, book};
        next.ShowSettings();
        EXPECT_EQ(next.cbProtocol->currentText(), c.Item);
    }
}

// A remote port that no TCP connection can use is refused at OK, with the
// dialog left open on it, not only at the next send.
TEST_F(SetupComm, OkRefusesARemotePortOutside1To65535)
{
    RegistryKey key;
    key.WriteInteger("RemotePort", 5005);
    open();
    leave(dlg.cbComPort, "TCPIP");
    for (const char *port : {"0", "65536", "-1", "99999999999", "abc", ""}) {
        SCOPED_TRACE(port);
        messages.clear();
        dlg.edRemotePort->setText(QString::fromLatin1(port));
        dlg.btnOK->click();
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(messages, QStringList{QStringLiteral("Error: The remote port \"%1\" is no TCP/IP port (1 to 65535).")
                                            .arg(QString::fromLatin1(port))});
        EXPECT_EQ(key.ReadInteger("RemotePort", -1), 5005);
    }
    messages.clear();
    dlg.edRemotePort->setText("65535");
    dlg.btnOK->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(key.ReadInteger("RemotePort", -1), 65535);
}

// A sign address or group travels as one byte: one outside 0 to 255 would
// reach another sign, so OK and Dial refuse it, with the dialog left open on
// it and nothing stored; a number too large for any field is refused too,
// not turned into the default when the field is left.
TEST_F(SetupComm, OkAndDialRefuseASignAddressOrGroupOutside0To255)
{
    RegistryKey key;
    key.WriteInteger("SignAddress", 44);
    key.WriteInteger("SignGroup", 1);
    open();
    const struct {
        QLineEdit *Edit;
        const char *Typed, *Message;
    } cases[] = {
        {dlg.edSignAddress, "300", "Error: The sign address \"300\" is not within 0 to 255."},
        {dlg.edSignAddress, "256", "Error: The sign address \"256\" is not within 0 to 255."},
        {dlg.edSignAddress, "-212", "Error: The sign address \"-212\" is not within 0 to 255."},
        {dlg.edSignAddress, "99999999999", "Error: The sign address \"99999999999\" is not within 0 to 255."},
        {dlg.edSignGroup, "257", "Error: The sign group \"257\" is not within 0 to 255."},
        {dlg.edSignGroup, "-1", "Error: The sign group \"-1\" is not within 0 to 255."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Typed);
        QLineEdit *other = c.Edit == dlg.edSignAddress ? dlg.edSignGroup : dlg.edSignAddress;
        other->setText(c.Edit == dlg.edSignAddress ? "1" : "44");
        c.Edit->setText(QString::fromLatin1(c.Typed));
        emit c.Edit->editingFinished();
        EXPECT_EQ(c.Edit->text(), c.Typed);
        for (QPushButton *button : {dlg.btnOK, dlg.btnDial}) {
            messages.clear();
            dlg.cbPhoneNumbers->setEditText("5551234");
            button->click();
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_FALSE(dlg.btnHungup->isEnabled());
            EXPECT_EQ(messages, QStringList{QString::fromLatin1(c.Message)});
            EXPECT_EQ(key.ReadInteger("SignAddress", -1), 44);
            EXPECT_EQ(key.ReadInteger("SignGroup", -1), 1);
        }
    }
    messages.clear();
    dlg.edSignAddress->setText("255");
    dlg.edSignGroup->setText("0");
    dlg.btnOK->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(key.ReadInteger("SignAddress", -1), 255);
    EXPECT_EQ(key.ReadInteger("SignGroup", -1), 0);
}

TEST_F(SetupComm, TargetGroupDisablesSingleSignControlsAndMustExist)
{
    RegistryKey key;
    key.WriteString("TargetGroup", "Gone");
    open();
    EXPECT_EQ(dlg.cbTargetSigns->currentText(), QString());
    EXPECT_TRUE(dlg.edSignAddress->isEnabled());

    dlg.cbTargetSigns->setEditText("North");
    for (QWidget *w : std::initializer_list<QWidget *>{dlg.cbComPort, dlg.edSignAddress, dlg.edSignGroup,
                                                        dlg.cbBaudRate, dlg.cbPhoneNumbers, dlg.edRemoteHost,
                                                        dlg.edRemotePort, dlg.btnDial, dlg.btnHungup})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(dlg.cbProtocol->isEnabled());
    dlg.edSignAddress->setText("4");
    dlg.btnOK->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(key.ReadString("TargetGroup"), "North");
    EXPECT_EQ(key.ReadInteger("SignAddress", 0), 4) << "the single-sign values are saved as well";

    open();
    dlg.cbTargetSigns->setEditText("Nowhere");
    dlg.btnOK->click();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(messages, QStringList{"Error: Target signs \"Nowhere\" does not exist."});
    EXPECT_EQ(key.ReadString("TargetGroup"), "North");
    dlg.btnCancel->click();
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(SetupComm, TypedAddressOfABookSignTakesItsLink)
{
    open();
    QTest::keyClicks(dlg.edSignAddress, "9");  // appended to "1": 19, no such sign
    EXPECT_EQ(dlg.cbComPort->currentText(), "COM1");
    dlg.edSignAddress->clear();
    QTest::keyClicks(dlg.edSignAddress, "9");
    EXPECT_EQ(dlg.cbComPort->currentText(), "TCPIP");
    EXPECT_EQ(dlg.edRemoteHost->text(), "SIGN.LAN");
    EXPECT_EQ(dlg.edRemotePort->text(), "5006");
    EXPECT_EQ(dlg.Notebook1->currentIndex(), TSetupCommDlg::PageTCPIP);
    dlg.edSignAddress->clear();
    QTest::keyClicks(dlg.edSignAddress, "12");
    EXPECT_EQ(dlg.cbComPort->currentText(), "COM2");
    EXPECT_EQ(dlg.cbBaudRate->currentText(), "19200");
}

TEST_F(SetupComm, HalfDuplexFollowsProtocolAndGroup)
{
    RegistryKey key;
    key.WriteBool("HalfDuplex", true);
    open();
    EXPECT_TRUE(dlg.chkHalfDuplex->isChecked());
    EXPECT_FALSE(dlg.chkHalfDuplex->isEnabled()) << "version 3: always half duplex";

    key.WriteInteger("Protocol", 4);
    key.WriteInteger("SoftwareVersion", int(GetPackedVersion()));
    key.WriteBool("HalfDuplex", false);
    open();
    EXPECT_TRUE(dlg.chkHalfDuplex->isEnabled());
    EXPECT_FALSE(dlg.chkHalfDuplex->isChecked());
    dlg.chkHalfDuplex->setChecked(true);
    dlg.btnOK->click();
    EXPECT_TRUE(key.ReadBool("HalfDuplex", false));
    EXPECT_EQ(key.ReadInteger("Protocol", -1), 4);

    open();
    EXPECT_TRUE(dlg.chkHalfDuplex->isChecked());
    dlg.cbTargetSigns->setEditText("North");
    EXPECT_FALSE(dlg.chkHalfDuplex->isEnabled());
    EXPECT_FALSE(dlg.chkHalfDuplex->isChecked());
    dlg.btnOK->click();
    EXPECT_TRUE(key.ReadBool("HalfDuplex", false)) << "a disabled box is not saved";
}

TEST_F(SetupComm, DialBoxFilterAndListStoredOnce)
{
    open();
    // Typed as a user types: into the focused box.
    QTest::keyClicks(dlg.cbPhoneNumbers, "5a5-5,(W)#;*P 1");
    EXPECT_EQ(dlg.cbPhoneNumbers->currentText(), "555, 1");
    dlg.cbPhoneNumbers->setEditText(" 555 1234 ");
    dlg.SaveSettings();
    dlg.SaveSettings();
    dlg.cbPhoneNumbers->setEditText("777");
    dlg.SaveSettings();
    dlg.cbPhoneNumbers->setEditText("555 1234");
    dlg.SaveSettings();
    RegistryKey key;
    EXPECT_EQ(key.ReadString("PhoneList"), "555 1234\r\n777");
    EXPECT_EQ(key.ReadString("Phone"), "555 1234");
    open();
    EXPECT_EQ(dlg.cbPhoneNumbers->count(), 2);
    EXPECT_EQ(dlg.cbPhoneNumbers->currentText(), "555 1234");
}

TEST_F(SetupComm, TypedValuesAreTakenAsTypedNotCompletedToAListedOne)
{
    // Each starts a listed item ("14400", "115200", "555 1234", "North"):
    // what was typed is what is shown, stored and dialled.
    RegistryKey().WriteString("PhoneList", "555 1234\r\n777");
    open();
    dlg.activateWindow();
    const struct {
        QComboBox *box;
        const char *typed;
        const char *left;
    } cases[] = {
        {dlg.cbBaudRate, "1", "1"},
        {dlg.cbBaudRate, "11", "11"},
        {dlg.cbPhoneNumbers, "555", "555"},
        {dlg.cbTargetSigns, "Nor", "Nor"},
    };
    for (const auto &c : cases) {
        testsupport::TypeInto(c.box, c.typed, Qt::Key_Tab);
        EXPECT_EQ(c.box->currentText().toStdString(), c.left) << c.box->objectName().toStdString();
    }
    dlg.cbTargetSigns->setEditText(QString());
    dlg.SaveSettings();
    RegistryKey key;
    EXPECT_EQ(key.ReadInteger("BaudRate", 0), 11);
    EXPECT_EQ(key.ReadString("Phone").toStdString(), "555");
}

// A group name typed key by key into the box that has the focus stays as
// typed, with or without a modem line up; emptied again, the single-sign
// controls come back and the box keeps the focus.
TEST_F(SetupComm, AGroupTypedIntoTargetSignsKeepsEveryLetter)
{
    book.AddRow({"20", "Gate", "", "G2", "RS232", "COM1", "9600", ""});
    book.AddGroupName("G2");
    RegistryKey key;
    for (const bool lineUp : {false, true}) {
        SCOPED_TRACE(lineUp ? "line up" : "no line");
        ModemConnected = lineUp;
        key.WriteString("TargetGroup", "");
        open();
        dlg.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
        dlg.cbTargetSigns->setFocus();
        // Each key goes to whichever control has the focus then.
        const auto type = [&](const char *text) {
            for (const char *c = text; *c; ++c)
                QTest::keyClick(dlg.windowHandle(), *c);
        };
        const auto backspace = [&] { QTest::keyClick(dlg.windowHandle(), Qt::Key_Backspace); };
        type("G2");
        EXPECT_EQ(dlg.cbTargetSigns->currentText().toStdString(), "G2");
        EXPECT_TRUE(dlg.cbTargetSigns->hasFocus());
        EXPECT_FALSE(dlg.edSignAddress->isEnabled());
        EXPECT_FALSE(dlg.btnDial->isEnabled());
        EXPECT_FALSE(dlg.btnHungup->isEnabled());
        EXPECT_TRUE(dlg.cbProtocol->isEnabled());

        backspace();
        backspace();
        EXPECT_EQ(dlg.cbTargetSigns->currentText().toStdString(), "");
        EXPECT_TRUE(dlg.cbTargetSigns->hasFocus());
        EXPECT_TRUE(dlg.edSignAddress->isEnabled());
        EXPECT_EQ(dlg.btnDial->isEnabled(), !lineUp);
        EXPECT_EQ(dlg.cbPhoneNumbers->isEnabled(), !lineUp);
        EXPECT_EQ(dlg.btnHungup->isEnabled(), lineUp);
        EXPECT_EQ(dlg.cbProtocol->isEnabled(), !lineUp);

        type("G2");
        messages.clear();
        dlg.btnOK->click();
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(key.ReadString("TargetGroup").toStdString(), "G2");
    }
}

// The dial box shows a whole long number (24 digits, an international
// number with an extension) without scrolling it.
TEST_F(SetupComm, DialBoxFitsAWholePhoneNumber)
{
    open();
    QLineEdit *edit = dlg.cbPhoneNumbers->lineEdit();
    const QString number = QStringLiteral("008675512345678901234567");
    edit->setText(number);
    QCoreApplication::processEvents();
    // QLineEdit keeps 2 pixels free on each side of its text.
    const int room = edit->contentsRect().width() - edit->textMargins().left() - edit->textMargins().right() - 4;
    EXPECT_GE(room, edit->fontMetrics().horizontalAdvance(number));
}

TEST_F(SetupComm, DialAndHangUpThroughTheSimulatedModem)
{
    // The modem's reply waits at their full length in real time: a dial
    // command whose echo a busy machine delays past a shortened wait is sent
    // again, and the modem drops the call in progress.
    TVirtualClock clock(1);
    TScopedClock scopedClock(clock);
    sim::TSimSign sign(3);
    auto modem = modemOnThePort(sign);
    ASSERT_TRUE(modem);

    // The main window's Dial button with an entry of its list.
    dlg.DialAction = TSetupCommDlg::ActionDial;
    dlg.DialNumber = "555-1234";
    open();
    EXPECT_TRUE(dlg.DialRunning());
    EXPECT_FALSE(dlg.btnDial->isEnabled());
    EXPECT_TRUE(dlg.btnHungup->isEnabled());
    ASSERT_TRUE(serveUntil([&] { return !dlg.isVisible(); }));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(ModemConnected);
    EXPECT_EQ(dlg.labDialStatus->text(), "Dialing...CONNECT 9600");
    EXPECT_EQ(modem->Numbers(), (QList<QByteArray>{"5551234"}));
    EXPECT_EQ(RegistryKey().ReadString("PhoneList"), "555-1234");

    // Reopened while the line is up: only Hang up is offered.
    dlg.DialAction = TSetupCommDlg::ActionNone;
    open();
    EXPECT_FALSE(dlg.btnDial->isEnabled());
    EXPECT_TRUE(dlg.btnHungup->isEnabled());
    EXPECT_FALSE(dlg.cbComPort->isEnabled());
    // A changed address reaches the held line.
    dlg.edSignAddress->setText("5");
    dlg.SaveSettings();
    ASSERT_TRUE(CurrentConnection.Connection());
    EXPECT_EQ(CurrentConnection.Connection()->Address, 5);
    dlg.btnHungup->click();
    ASSERT_TRUE(serveUntil([&] { return !dlg.isVisible(); }));
    EXPECT_FALSE(ModemConnected);
    EXPECT_FALSE(CurrentConnection.Connection());
    EXPECT_EQ(modem->HangUps(), 1);
    EXPECT_EQ(dlg.labDialStatus->text(), "Hanging up...OK");
    EXPECT_TRUE(dlg.btnDial->isEnabled());
    EXPECT_TRUE(messages.isEmpty());

    // A dial that finds the number busy stays open with the result.
    modem->QueueDial({"BUSY"});
    open();
    dlg.btnDial->click();
    ASSERT_TRUE(serveUntil([&] { return !dlg.DialRunning(); }));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.labDialStatus->text(), "Dialing...BUSY");
    EXPECT_TRUE(dlg.btnDial->isEnabled());

    // Cancel while a dial waits stops it.
    modem->QueueDial({});
    dlg.btnDial->click();
    ASSERT_TRUE(serveUntil([&] { return modem->Dials() == 3; }));
    dlg.btnCancel->click();
    EXPECT_FALSE(dlg.isVisible());
    ASSERT_TRUE(serveUntil([&] { return !dlg.DialRunning(); }));
    EXPECT_EQ(dlg.labDialStatus->text(), "User break.");
    EXPECT_FALSE(ModemConnected);

    // A modem that does not answer the escape: the line is considered down,
    // and nothing is reported.
    dlg.DialAction = TSetupCommDlg::ActionDial;
    open();
    ASSERT_TRUE(serveUntil([&] { return !dlg.isVisible(); }));
    ASSERT_TRUE(ModemConnected);
    modem->IgnoreEscape = true;
    dlg.DialAction = TSetupCommDlg::ActionHangUp;
    open();
    ASSERT_TRUE(serveUntil([&] { return !dlg.isVisible(); }));
    EXPECT_FALSE(ModemConnected);
    EXPECT_FALSE(CurrentConnection.Connection());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(dlg.labDialStatus->text(), "Hanging up...");
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// Cancel stores nothing, also when the dial or hang-up it stopped ends after
// the dialog has closed: a hang-up, and a dial whose modem connects as Cancel
// is pressed. The next send still goes to the stored sign.
TEST_F(SetupComm, CancelWhileADialOrHangUpRunsStoresNothing)
{
    TVirtualClock clock(1);
    TScopedClock scopedClock(clock);
    sim::TSimSign sign(3);
    auto modem = modemOnThePort(sign);
    ASSERT_TRUE(modem);
    RegistryKey key;
    // Typing its address fills the dial box with its number.
    book.AddRow({"7", "Pier", "", "", "MODEM", modem->DevicePath(), "9600", "5559999"});
    const auto typeAddress7 = [&] {
        dlg.edSignAddress->clear();
        QTest::keyClicks(dlg.edSignAddress, "7");
        ASSERT_EQ(dlg.cbPhoneNumbers->currentText().toStdString(), "5559999");
    };
    const auto expectStored = [&](const char *when) {
        EXPECT_EQ(dlg.result(), QDialog::Rejected) << when;
        EXPECT_EQ(key.ReadInteger("SignAddress", -1), 1) << when;
        EXPECT_EQ(key.ReadString("Phone").toStdString(), "5551234") << when;
        EXPECT_EQ(key.ReadString("PhoneList").toStdString(), "5551234") << when;
        ASSERT_TRUE(CreateCommunication(nullptr));
        EXPECT_EQ(CreateCommunication(nullptr)->Address, 1) << when;
    };

    // Dial 5551234 (Dial stores the settings: sign 1), type another sign,
    // and Cancel just as the modem's CONNECT reaches the dialog: the line is
    // up, the settings stay.
    open();
    QTest::keyClicks(dlg.cbPhoneNumbers, "5551234");
    dlg.btnDial->click();
    ASSERT_TRUE(dlg.DialRunning());
    typeAddress7();
    // The dial reports each status through a call on the user-interface
    // thread; the one after "Dialing..." carries the modem's result.
    struct TCancelAtResult : QObject {
        TSetupCommDlg &Dlg;
        bool Pressed = false;
        explicit TCancelAtResult(TSetupCommDlg &dlg) : Dlg(dlg) {}
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (!Pressed && watched == qApp && event->type() == QEvent::MetaCall
                && Dlg.labDialStatus->text() == "Dialing...") {
                Pressed = true;
                Dlg.btnCancel->click();
            }
            return false;
        }
    } cancelAtResult(dlg);
    qApp->installEventFilter(&cancelAtResult);
    const bool ended = serveUntil([&] { return !dlg.DialRunning(); });
    qApp->removeEventFilter(&cancelAtResult);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(cancelAtResult.Pressed);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.labDialStatus->text().toStdString(), "Dialing...CONNECT 9600");
    ASSERT_TRUE(ModemConnected);
    expectStored("dial");

    // Hang up, then Cancel while the modem is still being hung up.
    open();
    typeAddress7();
    dlg.btnHungup->click();
    ASSERT_TRUE(dlg.DialRunning());
    dlg.btnCancel->click();
    EXPECT_FALSE(dlg.isVisible());
    ASSERT_TRUE(serveUntil([&] { return !dlg.DialRunning(); }));
    EXPECT_FALSE(ModemConnected);
    expectStored("hang-up");
}

// A hang-up belongs to the showing of the dialog that started it: Hang up,
// Cancel, and the dialog opened again before that hang-up has ended. Its end
// neither closes the dialog opened again nor stores what the user types
// there; the user's own OK does.
TEST_F(SetupComm, AHangUpEndingAfterCancelLeavesTheDialogOpenedAgain)
{
    TVirtualClock clock(1);
    TScopedClock scopedClock(clock);
    sim::TSimSign sign(3);
    auto modem = modemOnThePort(sign);
    ASSERT_TRUE(modem);
    RegistryKey key;
    dlg.DialAction = TSetupCommDlg::ActionDial;
    dlg.DialNumber = "5551234";
    open();
    ASSERT_TRUE(serveUntil([&] { return !dlg.isVisible(); }));
    ASSERT_TRUE(ModemConnected);
    dlg.DialAction = TSetupCommDlg::ActionNone;
    const int stored = key.ReadInteger("SignAddress", -1);

    open();
    dlg.btnHungup->click();
    ASSERT_TRUE(dlg.DialRunning());
    dlg.btnCancel->click();
    EXPECT_FALSE(dlg.isVisible());
    // Its end reaches the dialog only when the dialog serves events again,
    // by then shown once more.
    open();
    dlg.edSignAddress->clear();
    QTest::keyClicks(dlg.edSignAddress, "42");
    ASSERT_TRUE(serveUntil([&] { return !dlg.DialRunning(); }));
    EXPECT_FALSE(ModemConnected);
    EXPECT_TRUE(dlg.isVisible()) << "the hang-up of the last showing closed the dialog";
    EXPECT_EQ(dlg.edSignAddress->text(), "42");
    EXPECT_EQ(key.ReadInteger("SignAddress", -1), stored);

    dlg.btnOK->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(key.ReadInteger("SignAddress", -1), 42);
}

TEST_F(SetupComm, ANumberFromTheSettingsFileIsDialledAsWrittenOrRefusedNamingIt)
{
    TVirtualClock clock(1);
    TScopedClock scopedClock(clock);
    sim::TSimSign sign(3);
    auto modem = modemOnThePort(sign);
    ASSERT_TRUE(modem);

    // The dial box takes no "*", but the settings file may hold one.
    RegistryKey().WriteString("Phone", "*70,5551234");
    dlg.DialAction = TSetupCommDlg::ActionDial;
    open();
    ASSERT_TRUE(serveUntil([&] { return !dlg.DialRunning(); }));
    EXPECT_EQ(dlg.labDialStatus->text(),
              "The phone number \"*70,5551234\" holds \"*\"; only digits, commas and blanks are dialled.");
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.btnDial->isEnabled());
    EXPECT_FALSE(ModemConnected);
    EXPECT_EQ(modem->Dials(), 0);
    EXPECT_TRUE(modem->Received().isEmpty());
    dlg.hide();

    // Dashes and brackets only group the digits.
    RegistryKey().WriteString("Phone", "(02) 555-1234");
    dlg.DialAction = TSetupCommDlg::ActionDial;
    open();
    ASSERT_TRUE(serveUntil([&] { return !dlg.isVisible(); }));
    EXPECT_TRUE(ModemConnected);
    EXPECT_EQ(modem->Numbers(), (QList<QByteArray>{"02 5551234"}));
    CurrentConnection.FreeConnection();
    ModemConnected = false;
}

TEST_F(SetupComm, JtagPortIsCheckedOnOk)
{
    sim::TSimJtagTarget target;
    TScopedPortIoFactory factory([&] { return target.MakePortIo(); });
    target.Ports.clear();
    open();
    leave(dlg.cbComPort, "jtag");
    dlg.btnOK->click();
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("JTAG: The JTAG cable's parallel port LPT1 (/dev/parport0) cannot be used: "))
        << messages[0].toStdString();
    target.Ports = {{"LPT2", sim::TLptState::Board}};
    dlg.btnOK->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(RegistryKey().ReadString("ComPort"), "jtag");
    EXPECT_FALSE(target.Claimed);
}

TGPRSServiceEvent unit(const char *name, const char *ip, const char *id)
{
    auto c = std::make_shared<TGPRSClient>();
    c->UnitName = name;
    c->IP = ip;
    c->UnitId = id;
    return TGPRSServiceEvent{TGPRSServiceEvent::ClientConnected, c};
}

TEST_F(SetupComm, GprsUnitsListAndChoice)
{
    open();
    NotifyGPRSServiceChange({TGPRSServiceEvent::ServiceStarted, nullptr});
    EXPECT_TRUE(dlg.Timer1->isActive());
    NotifyGPRSServiceChange(unit("North", "10.0.0.1", "A1"));
    NotifyGPRSServiceChange(unit("", "10.0.0.2", "B2"));
    NotifyGPRSServiceChange(unit("North", "10.0.0.9", "A1"));
    ASSERT_EQ(dlg.lvGPRSClients->topLevelItemCount(), 2);
    dlg.edGPRSClient->setText("b2");
    EXPECT_EQ(dlg.lvGPRSClients->currentItem(), dlg.lvGPRSClients->topLevelItem(1));
    dlg.lvGPRSClients->setCurrentItem(dlg.lvGPRSClients->topLevelItem(0));
    EXPECT_EQ(dlg.edGPRSClient->text(), "North");
    dlg.lvGPRSClients->setCurrentItem(dlg.lvGPRSClients->topLevelItem(1));
    EXPECT_EQ(dlg.edGPRSClient->text(), "10.0.0.2");
    NotifyGPRSServiceChange({TGPRSServiceEvent::ServiceStopped, nullptr});
    EXPECT_FALSE(dlg.Timer1->isActive());
    EXPECT_EQ(dlg.lvGPRSClients->topLevelItemCount(), 0);
}

// The service polls for units whether the window was made or not; the first
// unit calling in makes it, listed.
TEST_F(SetupComm, GprsServiceBeforeTheWindowIsMade)
{
    NotifyGPRSServiceChange({TGPRSServiceEvent::ServiceStarted, nullptr});
    EXPECT_TRUE(dlg.Timer1->isActive());
    NotifyGPRSServiceChange({TGPRSServiceEvent::ServiceStopped, nullptr});
    EXPECT_FALSE(dlg.Timer1->isActive());
    EXPECT_EQ(dlg.findChild<QComboBox *>(), nullptr);
    NotifyGPRSServiceChange({TGPRSServiceEvent::ServiceStarted, nullptr});
    NotifyGPRSServiceChange(unit("North", "10.0.0.1", "A1"));
    ASSERT_NE(dlg.lvGPRSClients, nullptr);
    ASSERT_EQ(dlg.lvGPRSClients->topLevelItemCount(), 1);
    EXPECT_EQ(dlg.lvGPRSClients->topLevelItem(0)->text(0), "North");
    NotifyGPRSServiceChange({TGPRSServiceEvent::ServiceStopped, nullptr});
    EXPECT_EQ(dlg.lvGPRSClients->topLevelItemCount(), 0);
}

}  // namespace
