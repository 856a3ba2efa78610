// The IP-address entry and the "Portivo Setup" window.
#include "portivobox.h"
#include "foundation/resstrings.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "signlink/widgets/ipedit.h"
#include "signlink/widgets/portivosetup.h"
#include "tests/signlink/linkfixture.h"

#include "tests/support/typing.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// The seven values the window keeps under the "\\Portivo" key. Tests clear them around each run,
// and after a failed send they check that none of them exists.
const QStringList PortivoValues = {"RemoteHost", "RemotePort", "IPAddress", "SubnetMask", "Gateway", "Port", "Baudrate"};

// Deletes every value the window uses, then flushes, so each test starts from the window's own
// defaults instead of what an earlier send stored.
void clearPortivoSettings()
{
    RegistryKey key(QStringLiteral("\\Portivo"));
    for (const QString &name : PortivoValues)
        key.DeleteValue(name);
    key.Flush();
}

// Types text key by key into whichever widget has the focus.
void typeIntoFocus(const QString &text)
{
    // Each character goes to whichever widget has the focus at that moment. A focus move the edit
    // makes partway through the text, such as on '.', therefore applies to the characters after
    // it.
    for (const QChar c : text)
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
}

// One key click to the focused widget. Cursor, Tab and Backspace keys act on the octet that holds
// the focus.
void keyIntoFocus(Qt::Key key)
{
    QTest::keyClick(QApplication::focusWidget(), key);
}

// The window with its messages caught instead of shown.
class TTestDlg : public TPortivoSetupDlg {
public:
    // Every text the window would have shown, in order. It becoming non-empty is how tests see
    // that a send has ended.
    QStringList Messages;

protected:
    // Catches the message here so that no message box blocks the test.
    void ShowMessage(const QString &text) override { Messages << text; }
};

// Waits for the window's send to end (its message).
bool waitForMessage(TTestDlg &dlg, int ms = 20000)
{
    // Runs the event loop until the first message arrives; returns false if ms runs out first.
    return QTest::qWaitFor([&] { return !dlg.Messages.isEmpty(); }, ms);
}

// A shown, active window holding the address edit and a second line edit, so focus can leave the
// edit and key clicks reach the focused octet.
class IpEditFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(200, 60);
        edit = new TIpEdit(&window);
        other = new QLineEdit(&window);
        other->move(0, 30);
        window.show();
        window.activateWindow();
        // Until the window is active, setFocus gives no widget the keyboard focus and
        // focusWidget() is null, so every key test would fail.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Focus into octet index with the cursor at pos.
    void enter(int index, int pos)
    {
        edit->Octet(index)->setFocus();
        // Entering an octet can select its text, and typing would then replace the selection.
        // Deselecting makes keys act at pos instead.
        edit->Octet(index)->deselect();
        edit->Octet(index)->setCursorPosition(pos);
    }
    QWidget window;
    TIpEdit *edit = nullptr;
    QLineEdit *other = nullptr;
};
}

TEST(IpEdit, AddressAndValueTable)
{
    TIpEdit edit;
    const struct {
        const char *text;
        const char *address;
        uint32_t value;
    } cases[] = {
        {"1.2.3.4", "1.2.3.4", 0x04030201u},
        {"192.168.1.200", "192.168.1.200", 0xC801A8C0u},
        {"255.255.255.0", "255.255.255.0", 0x00FFFFFFu},
        {"10.0.0", "10.0.0.0", 0x0000000Au},         // a missing octet is empty
        {"", "0.0.0.0", 0u},
        {"a.b.1.c", "0.0.1.0", 0x00010000u},         // no number gives 0
        {"1.2.3.4.5", "1.2.3.4", 0x04030201u},       // at most four octets
        {"300.1.1.1", "255.1.1.1", 0x010101FFu},     // an octet holds at most 255
        {"999.999.999.999", "255.255.255.255", 0xFFFFFFFFu},
    };
    for (const auto &c : cases) {
        edit.SetAddress(QString::fromLatin1(c.text));
        EXPECT_EQ(edit.Address(), QString::fromLatin1(c.address)) << c.text;
        EXPECT_EQ(edit.GetValue(), c.value) << c.text;
    }
    // "10.0.0" leaves the fourth octet's text empty, though Address() shows it as 0.
    edit.SetAddress(QStringLiteral("10.0.0"));
    EXPECT_EQ(edit.Octet(3)->text(), QString());

    // SetValue followed by GetValue returns the same number, including both extremes.
    for (const uint32_t value : {0x04030201u, 0u, 0xFFFFFFFFu, 0xC801A8C0u}) {
        edit.SetValue(value);
        EXPECT_EQ(edit.GetValue(), value);
    }
    edit.SetValue(0x04030201u);
    EXPECT_EQ(edit.Address(), QStringLiteral("1.2.3.4"));
    EXPECT_EQ(edit.Octet(0)->text(), QStringLiteral("1"));
    EXPECT_EQ(edit.Octet(3)->text(), QStringLiteral("4"));
    // The control has a fixed size of 121 by 21.
    EXPECT_EQ(edit.size(), QSize(121, 21));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(edit.Octet(i)->Index, i);
}

// Both '.' and space move on to the next octet, so "192.168 1.50" fills all four octets.
TEST_F(IpEditFixture, TypingAnAddressWithDotsAndSpaces)
{
    edit->SetAddress(QString());
    enter(0, 0);
    typeIntoFocus(QStringLiteral("192.168 1.50"));
    EXPECT_EQ(edit->Address(), QStringLiteral("192.168.1.50"));
    // Letters and other signs are dropped; an octet takes three digits.
    edit->SetAddress(QString());
    enter(0, 0);
    typeIntoFocus(QStringLiteral("1a-2/3"));
    EXPECT_EQ(edit->Octet(0)->text(), QStringLiteral("123"));
    // Entering the next octet selects it, so typing replaces it.
    edit->SetAddress(QStringLiteral("1.222.3.4"));
    // With the cursor after "1", '.' moves to octet 1 and selects all of "222", so typing '9'
    // replaces it and does not add to it.
    enter(0, 1);
    typeIntoFocus(QStringLiteral(".9"));
    EXPECT_EQ(edit->Address(), QStringLiteral("1.9.3.4"));
}

// Left or Up at position 0 goes to the end of the previous octet. Right or Down at the end goes to
// the start of the next one. At either end of the whole address the focus stays put. Home and End
// jump to the first and last octets.
TEST_F(IpEditFixture, CursorKeysCrossBetweenOctets)
{
    edit->SetAddress(QStringLiteral("11.22.33.44"));
    const struct {
        int index, pos;
        Qt::Key key;
        int toIndex, toPos;
    } cases[] = {
        {1, 0, Qt::Key_Left, 0, 2},  {1, 0, Qt::Key_Up, 0, 2},   {1, 2, Qt::Key_Right, 2, 0},
        {1, 2, Qt::Key_Down, 2, 0},  {1, 1, Qt::Key_Left, 1, 0}, {1, 1, Qt::Key_Right, 1, 2},
        {0, 0, Qt::Key_Left, 0, 0},  {3, 2, Qt::Key_Right, 3, 2}, {2, 1, Qt::Key_Home, 0, 0},
        {1, 1, Qt::Key_End, 3, 2},
    };
    for (const auto &c : cases) {
        enter(c.index, c.pos);
        keyIntoFocus(c.key);
        EXPECT_EQ(QApplication::focusWidget(), edit->Octet(c.toIndex)) << c.index << " " << c.key;
        EXPECT_EQ(edit->Octet(c.toIndex)->cursorPosition(), c.toPos) << c.index << " " << c.key;
    }
    EXPECT_EQ(edit->Address(), QStringLiteral("11.22.33.44"));
}

// Backspace at position 0 of octet 2 moves to the end of octet 1 and deletes there, so "22"
// becomes "2". The next Backspace empties octet 1, which reads as 0. The third moves to octet 0,
// leaving "11" as "1".
TEST_F(IpEditFixture, BackspaceAtTheStartDeletesFromThePreviousOctet)
{
    edit->SetAddress(QStringLiteral("11.22.33.44"));
    enter(2, 0);
    keyIntoFocus(Qt::Key_Backspace);
    EXPECT_EQ(QApplication::focusWidget(), edit->Octet(1));
    EXPECT_EQ(edit->Address(), QStringLiteral("11.2.33.44"));
    keyIntoFocus(Qt::Key_Backspace);
    keyIntoFocus(Qt::Key_Backspace);
    EXPECT_EQ(QApplication::focusWidget(), edit->Octet(0));
    EXPECT_EQ(edit->Address(), QStringLiteral("1.0.33.44"));
}

// With "2" and the cursor at 1, typing "99" gives "299", which is kept while editing. Leaving the
// octet clamps it to "255", so byte 1 of the value becomes 0xFF.
TEST_F(IpEditFixture, AnOctetAbove255ShowsAsTheHighestOnLeaving)
{
    edit->SetAddress(QStringLiteral("1.2.3.4"));
    enter(1, 1);
    typeIntoFocus(QStringLiteral("99"));
    EXPECT_EQ(edit->Octet(1)->text(), QStringLiteral("299"));
    other->setFocus();
    EXPECT_EQ(edit->Octet(1)->text(), QStringLiteral("255"));
    EXPECT_EQ(edit->GetValue(), 0x0403FF01u);
}

// Tab enters octet 0, and the next Tab leaves the whole control instead of moving to octet 1.
// Backtab comes back to octet 0.
TEST_F(IpEditFixture, TheControlIsOneTabStop)
{
    other->setFocus();
    keyIntoFocus(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), edit->Octet(0));
    keyIntoFocus(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), other);
    QTest::keyClick(other, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), edit->Octet(0));
}

// Clears the settings before the window opens and after the test, so every test sees the built-in
// defaults.
class PortivoDlgFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearPortivoSettings();
        dlg.show();
        dlg.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    }
    void TearDown() override { clearPortivoSettings(); }
    // Gives box the focus, types text into it and leaves it.
    void enterAndLeave(QLineEdit *box, const QString &text)
    {
        // Selecting all and pressing Backspace empties the box. Moving the focus to Edit1
        // afterwards triggers the check that runs when the box is left.
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
        dlg.Edit1->setFocus();
    }
    TTestDlg dlg;
};

// The baud list starts on 57600 when the window opens, though the Default button picks 9600.
TEST_F(PortivoDlgFixture, ControlsAndDefaults)
{
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Portivo Setup"));
    for (const char *name : {"Edit1", "Edit2", "IpEdit1", "IpEdit2", "IpEdit3", "Edit3", "ComboBox1", "btnDefault", "btnSend", "btnClose"})
        EXPECT_NE(dlg.findChild<QWidget *>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(dlg.Edit1->text(), QStringLiteral("192.168.1.200"));
    EXPECT_EQ(dlg.Edit2->text(), QStringLiteral("5005"));
    EXPECT_EQ(dlg.Edit2->maxLength(), 5);
    EXPECT_EQ(dlg.Edit3->text(), QStringLiteral("5005"));
    EXPECT_EQ(dlg.IpEdit1->Address(), QStringLiteral("192.168.1.200"));
    EXPECT_EQ(dlg.IpEdit2->Address(), QStringLiteral("255.255.255.0"));
    EXPECT_EQ(dlg.IpEdit3->Address(), QStringLiteral("192.168.1.1"));
    EXPECT_EQ(dlg.ComboBox1->currentText(), QStringLiteral("57600"));
    EXPECT_EQ(dlg.ComboBox1->count(), 8);
    EXPECT_EQ(dlg.ComboBox1->itemText(0), QStringLiteral("2400"));
    EXPECT_EQ(dlg.ComboBox1->itemText(7), QStringLiteral("57600"));
    EXPECT_EQ(dlg.btnSend->text(), QStringLiteral("Send"));
    EXPECT_EQ(dlg.btnClose->text(), QStringLiteral("Close"));
}

// An empty box, 0, or anything above 65535 reverts to the fallback: 5005 for the ports, 9600 for
// the baud rate. That is why 115200 becomes 9600. Non-digits are dropped, so "8a0" becomes 80 and
// "12x" becomes 12.
TEST_F(PortivoDlgFixture, PortAndBaudBoxesKeepOnlyUsableNumbers)
{
    const struct {
        int box;  // 0 Edit2, 1 Edit3, 2 baud
        const char *typed;
        const char *shown;
    } cases[] = {
        {0, "", "5005"},        {0, "23", "23"},       {0, "0", "5005"},  {0, "99999", "5005"},
        {0, "8a0", "80"},       {1, "", "5005"},       {1, "4001", "4001"}, {1, "65536", "5005"},
        {2, "115200", "9600"},  {2, "19200", "19200"}, {2, "", "9600"},     {2, "12x", "12"},
    };
    for (const auto &c : cases) {
        QLineEdit *box = c.box == 0 ? dlg.Edit2 : c.box == 1 ? dlg.Edit3 : dlg.ComboBox1->lineEdit();
        enterAndLeave(box, QString::fromLatin1(c.typed));
        EXPECT_EQ(box->text(), QString::fromLatin1(c.shown)) << c.box << " " << c.typed;
    }
}

TEST_F(PortivoDlgFixture, TypedBaudRatesAreTakenAsTypedNotCompletedToAListedRate)
{
    // Each starts a listed rate ("9600", "2400", "14400", "57600"): what was
    // typed is what is shown and sent.
    const struct {
        const char *typed;
        const char *shown;
    } cases[] = {{"9", "9"}, {"2", "2"}, {"14", "14"}, {"576", "576"}, {"19200", "19200"}};
    for (const auto &c : cases) {
        // A completer would otherwise extend "9" to "9600". The rate shown must stay exactly what
        // was typed.
        testsupport::TypeInto(dlg.ComboBox1, QString::fromLatin1(c.typed), Qt::Key_Tab);
        EXPECT_EQ(dlg.ComboBox1->currentText().toStdString(), c.shown) << c.typed;
    }
    EXPECT_EQ(dlg.ComboBox1->count(), 8);  // the list still offers its rates
}

// Default resets the box's own configuration: address, mask, gateway, port and a 9600 baud rate.
// It leaves the host in Edit1 as it was.
TEST_F(PortivoDlgFixture, FactoryDefaults)
{
    dlg.IpEdit1->SetAddress(QStringLiteral("10.1.1.9"));
    dlg.IpEdit2->SetAddress(QStringLiteral("255.0.0.0"));
    dlg.IpEdit3->SetAddress(QStringLiteral("10.1.1.1"));
    dlg.Edit3->setText(QStringLiteral("4001"));
    dlg.Edit1->setText(QStringLiteral("box.local"));
    QTest::mouseClick(dlg.btnDefault, Qt::LeftButton);
    EXPECT_EQ(dlg.IpEdit1->Address(), QStringLiteral("192.168.1.200"));
    EXPECT_EQ(dlg.IpEdit2->Address(), QStringLiteral("255.255.255.0"));
    EXPECT_EQ(dlg.IpEdit3->Address(), QStringLiteral("192.168.1.1"));
    EXPECT_EQ(dlg.Edit3->text(), QStringLiteral("5005"));
    EXPECT_EQ(dlg.ComboBox1->currentText(), QStringLiteral("9600"));
    // The connection is not part of the box's configuration.
    EXPECT_EQ(dlg.Edit1->text(), QStringLiteral("box.local"));
}

TEST_F(PortivoDlgFixture, LoadsEachReadableSetting)
{
    {
        // These values cover each way of loading: an empty host, a readable number, a string where
        // a number belongs, and a missing Port.
        RegistryKey key(QStringLiteral("\\Portivo"));
        key.WriteString(QStringLiteral("RemoteHost"), QString());
        key.WriteInteger(QStringLiteral("RemotePort"), 4002);
        key.WriteInteger(QStringLiteral("IPAddress"), int(0xC80A0A0Au));
        key.WriteString(QStringLiteral("SubnetMask"), QStringLiteral("junk"));
        key.WriteInteger(QStringLiteral("Gateway"), 0x010A0A0A);
        key.WriteInteger(QStringLiteral("Baudrate"), 19200);
        key.Flush();
    }
    dlg.LoadSettings();
    EXPECT_EQ(dlg.Edit1->text(), QStringLiteral("192.168.1.200"));  // an empty host is not taken
    EXPECT_EQ(dlg.Edit2->text(), QStringLiteral("4002"));
    EXPECT_EQ(dlg.IpEdit1->Address(), QStringLiteral("10.10.10.200"));
    EXPECT_EQ(dlg.IpEdit2->Address(), QStringLiteral("255.255.255.0"));  // unreadable: kept
    EXPECT_EQ(dlg.IpEdit3->Address(), QStringLiteral("10.10.10.1"));
    EXPECT_EQ(dlg.Edit3->text(), QStringLiteral("5005"));  // missing: kept
    EXPECT_EQ(dlg.ComboBox1->currentText(), QStringLiteral("19200"));
}

TEST(PortivoDlg, ExecuteLoadsTheSettingsAndShowsTheWindowModally)
{
    clearPortivoSettings();
    {
        RegistryKey key(QStringLiteral("\\Portivo"));
        key.WriteString(QStringLiteral("RemoteHost"), QStringLiteral("box.example"));
        key.WriteInteger(QStringLiteral("Port"), 4003);
        key.Flush();
    }
    TTestDlg dlg;
    QString host, port;
    bool modal = false;
    // A zero-delay timer runs only once Execute's modal loop is running. The checks therefore see
    // the loaded settings and modality, and Close then ends Execute with Rejected.
    QTimer::singleShot(0, &dlg, [&] {
        host = dlg.Edit1->text();
        port = dlg.Edit3->text();
        modal = QApplication::activeModalWidget() == &dlg;
        QTest::mouseClick(dlg.btnClose, Qt::LeftButton);
    });
    EXPECT_EQ(dlg.Execute(), int(QDialog::Rejected));
    EXPECT_EQ(host, QStringLiteral("box.example"));
    EXPECT_EQ(port, QStringLiteral("4003"));
    EXPECT_TRUE(modal);
    clearPortivoSettings();
}

TEST_F(PortivoDlgFixture, SuccessfulSendStoresWhatWasSentAndReopensWithIt)
{
    TFakePortivoBox box;
    // The blanks around the host are trimmed before it is used and stored.
    dlg.Edit1->setText(QStringLiteral("  127.0.0.1 "));
    dlg.Edit2->setText(QString::number(box.Port()));
    dlg.IpEdit1->SetAddress(QStringLiteral("10.0.0.7"));
    dlg.IpEdit2->SetAddress(QStringLiteral("255.255.0.0"));
    dlg.IpEdit3->SetAddress(QStringLiteral("10.0.0.1"));
    dlg.Edit3->setText(QStringLiteral("4001"));
    dlg.ComboBox1->setEditText(QStringLiteral("38400"));
    QTest::mouseClick(dlg.btnSend, Qt::LeftButton);
    // Send stays disabled while the send runs and comes back with its message.
    EXPECT_FALSE(dlg.btnSend->isEnabled());
    ASSERT_TRUE(waitForMessage(dlg));
    EXPECT_EQ(dlg.Messages, QStringList{LoadResString(SSendConfigurationOk)});
    EXPECT_EQ(dlg.Messages.first(), QStringLiteral("Send configuration ok."));
    EXPECT_TRUE(dlg.btnSend->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.Closed(); }, linkfixture::EventBoundMs));
    const QByteArray record = box.Received();
    ASSERT_EQ(record.size(), 250);
    // Offsets in the 250-byte record: the address at 77, then the gateway and mask at 85, the port
    // at 93 and the baud rate at 107. Numbers go low byte first, so 4001 (0x0FA1) appears as a10f
    // and 38400 (0x9600) as 0096.
    EXPECT_EQ(record.mid(77, 4).toHex(), QByteArray("0a000007"));
    EXPECT_EQ(record.mid(85, 8).toHex(), QByteArray("0a000001ffff0000"));
    EXPECT_EQ(record.mid(93, 2).toHex(), QByteArray("a10f"));
    EXPECT_EQ(record.mid(107, 2).toHex(), QByteArray("0096"));

    RegistryKey key(QStringLiteral("\\Portivo"));
    EXPECT_EQ(key.ReadString(QStringLiteral("RemoteHost")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(key.ReadInteger(QStringLiteral("RemotePort"), 0), box.Port());
    EXPECT_EQ(uint32_t(key.ReadInteger(QStringLiteral("IPAddress"), 0)), 0x0700000Au);
    EXPECT_EQ(uint32_t(key.ReadInteger(QStringLiteral("SubnetMask"), 0)), 0x0000FFFFu);
    EXPECT_EQ(uint32_t(key.ReadInteger(QStringLiteral("Gateway"), 0)), 0x0100000Au);
    EXPECT_EQ(key.ReadInteger(QStringLiteral("Port"), 0), 4001);
    EXPECT_EQ(key.ReadInteger(QStringLiteral("Baudrate"), 0), 38400);

    TTestDlg again;
    again.LoadSettings();
    EXPECT_EQ(again.Edit1->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(again.Edit2->text(), QString::number(box.Port()));
    EXPECT_EQ(again.IpEdit1->Address(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(again.IpEdit2->Address(), QStringLiteral("255.255.0.0"));
    EXPECT_EQ(again.IpEdit3->Address(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(again.Edit3->text(), QStringLiteral("4001"));
    EXPECT_EQ(again.ComboBox1->currentText(), QStringLiteral("38400"));
}

TEST_F(PortivoDlgFixture, BoxThatDoesNotAnswerGivesConnectionTimeoutAndStoresNothing)
{
    // With the clock running a thousand times fast, the sixty one-second connect attempts end
    // within real seconds. The program's clock still passes 60000.
    TVirtualClock clock(1000);
    TScopedClock scoped{clock};
    dlg.Edit1->setText(QStringLiteral("127.0.0.1"));
    dlg.Edit2->setText(QString::number(TFakePortivoBox::DeadPort()));
    QTest::mouseClick(dlg.btnSend, Qt::LeftButton);
    ASSERT_TRUE(waitForMessage(dlg));
    EXPECT_EQ(dlg.Messages, QStringList{QStringLiteral("Connection timeout.")});
    EXPECT_GE(clock.NowMs(), 60000);
    EXPECT_TRUE(dlg.btnSend->isEnabled());
    RegistryKey key(QStringLiteral("\\Portivo"));
    for (const QString &name : PortivoValues)
        EXPECT_FALSE(key.ValueExists(name)) << name.toStdString();
}

TEST_F(PortivoDlgFixture, OtherEndsOfASend)
{
    // Called directly: an end while sending reports "Communication timeout.", and a stop reports
    // "User break.". Neither stores any setting.
    dlg.ThreadDone(TPortivoThread::psSending);
    dlg.ThreadDone(TPortivoThread::psStopped);
    EXPECT_EQ(dlg.Messages, (QStringList{QStringLiteral("Communication timeout."), QStringLiteral("User break.")}));
    RegistryKey key(QStringLiteral("\\Portivo"));
    for (const QString &name : PortivoValues)
        EXPECT_FALSE(key.ValueExists(name)) << name.toStdString();
}

TEST_F(PortivoDlgFixture, CloseDuringASendStopsItSilently)
{
    // Runs ten times fast, with a hook that runs each time one of the program's waits runs out.
    linkfixture::THookedClock clock(10);
    TScopedClock scoped{clock};
    dlg.Edit1->setText(QStringLiteral("127.0.0.1"));
    dlg.Edit2->setText(QString::number(TFakePortivoBox::DeadPort()));
    QTest::mouseClick(dlg.btnSend, Qt::LeftButton);
    QPointer<TPortivoThread> thread = dlg.Thread();
    ASSERT_FALSE(thread.isNull());
    // After two seconds of attempts the send waits for the stop, so a busy
    // machine cannot let it use up its attempts before the window closes.
    const std::shared_ptr<TCancelToken> stop = thread->CancelToken();
    // From 2000 ms on, each expired wait blocks until the stop is requested, or until EventBoundMs
    // passes so a broken test cannot hang.
    clock.OnWaitExpired = [&] {
        QDeadlineTimer bound(linkfixture::EventBoundMs);
        while (clock.NowMs() >= 2000 && !stop->IsCancelled() && !bound.hasExpired())
            QThread::msleep(1);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.NowMs() >= 2000; }, linkfixture::EventBoundMs));
    QTest::mouseClick(dlg.btnClose, Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
    // The send ends long before its sixty attempts and frees itself, unreported.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Delivers the thread's deferred deletion explicitly, so the QPointer becomes null once
        // the thread has freed itself.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return thread.isNull();
    }, linkfixture::EventBoundMs));
    // Removes the hook so later waits on this clock are not held.
    clock.OnWaitExpired = nullptr;
    EXPECT_LT(clock.NowMs(), 20000);
    // A short wait gives any late Done signal time to arrive before the check that nothing was
    // reported.
    QTest::qWait(20);
    EXPECT_TRUE(dlg.Messages.isEmpty());
}
