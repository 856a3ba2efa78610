// Sign addresses and groups travel as one byte of the frame header, so a
// number outside 0 to 255 would reach another sign (300 is sign 44, 256 every
// sign, group 257 group 1). Wherever such a number comes from (the link
// settings, an address-book entry, a link set up by hand) the job refuses it
// with a message and the sign of the low byte gets nothing.
#include "foundation/common.h"
#include "foundation/kqexception.h"
#include "platform/settings.h"
#include "signlink/addressbook.h"
#include "signlink/commthread.h"
#include "signlink/connfactory.h"
#include "tests/signlink/linkfixture.h"
#include "tests/support/sim/jobrecorder.h"
#include "tests/support/sim/memlink.h"
#include "tests/support/sim/servedsign.h"
#include "tests/support/sim/simrunner.h"

#include <gtest/gtest.h>

using linkfixture::messageOf;
using linkfixture::setProtocol;

namespace {

// A page and its script, to send.
struct OnePage : ISendDocument {
    TSendPlan PlanSend(bool) override { return {{QStringLiteral("0000.emb")}, true, true}; }
    TSendFile MakeSendFile(int) override { return {QStringLiteral("0000.emb"), "page", QDateTime::currentDateTime()}; }
    QByteArray WriteAutorunRdf() override { return "script"; }
    void MarkSent(const TSendPlan &) override {}
};

// A sign at address 44 in group 1 behind TCP loopback, reached through the
// program's own connection factory.
class Addressing : public ::testing::Test {
protected:
    void SetUp() override
    {
        HalfDuplexMode = true;
        setProtocol(3);
        served.sign.Address = 44;
        served.sign.Group = 1;
        runner = sim::TSimRunner::OverTcp(served.sign);
        ASSERT_TRUE(runner);
        RegistryKey key;
        key.WriteString("ComPort", "TCPIP");
        key.WriteString("RemoteHost", "127.0.0.1");
        key.WriteInteger("RemotePort", runner->Port());
    }
    void TearDown() override
    {
        if (runner)
            runner->Stop();
    }
    // Sends one page with the settings' link or to the book's group; the
    // message the job ended with (empty: it succeeded).
    QString send(const QString &group = QString())
    {
        TLinkServices services;
        services.CreateCommunication = [](const TCommSign *sign) { return CreateCommunication(sign); };
        OnePage page;
        sim::TJobRecorder progress;
        TCommThread job(TCommThread::jbSend, services, &progress);
        job.Document = &page;
        job.TargetGroup = group;
        job.Book = &book;
        job.Resume();
        job.WaitFor();
        if (job.Succeeded())
            return QString();
        return group.isEmpty() ? progress.LastMessage() : ErrorList.Lines().join('\n');
    }
    int stored()
    {
        auto lock = served.sign.Lock();
        return int(served.server.Files.size());
    }

    sim::TServedSign served;
    std::unique_ptr<sim::TSimRunner> runner;
    TAddressBook book;
};

}  // namespace

TEST_F(Addressing, ASettingsAddressOrGroupOutside0To255IsRefusedAndReachesNoSign)
{
    const struct {
        int Address, Group;
        const char *Message;
    } cases[] = {
        {300, 1, "The sign address 300 of the link settings is not within 0 to 255."},
        {-212, 1, "The sign address -212 of the link settings is not within 0 to 255."},
        {256, 1, "The sign address 256 of the link settings is not within 0 to 255."},
        {44, 257, "The sign group 257 of the link settings is not within 0 to 255."},
        {44, -1, "The sign group -1 of the link settings is not within 0 to 255."},
    };
    RegistryKey key;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Message);
        key.WriteInteger("SignAddress", c.Address);
        key.WriteInteger("SignGroup", c.Group);
        EXPECT_EQ(send(), c.Message);
    }
    EXPECT_EQ(runner->Connections(), 0);
    EXPECT_EQ(stored(), 0);
    // The sign's own address and group reach it.
    key.WriteInteger("SignAddress", 44);
    key.WriteInteger("SignGroup", 1);
    EXPECT_EQ(send(), "");
    EXPECT_EQ(stored(), 2);
}

// The settings keep numbers in decimal, as the link dialog writes them: a
// leading 0 is no octal ("044" is sign 44, not 36), and a value that is no
// decimal number is refused naming it, never replaced by the default
// (address 1, group 0), which is another sign.
TEST_F(Addressing, ASettingsNumberThatIsNoDecimalNumberIsRefusedNamingIt)
{
    const struct {
        const char *Name, *Text, *Message;
    } cases[] = {
        {"SignAddress", "abc", "The sign address \"abc\" of the link settings is not a number within 0 to 255."},
        {"SignAddress", "", "The sign address \"\" of the link settings is not a number within 0 to 255."},
        {"SignAddress", "0x2C", "The sign address \"0x2C\" of the link settings is not a number within 0 to 255."},
        {"SignAddress", "4294967297",
         "The sign address \"4294967297\" of the link settings is not a number within 0 to 255."},
        {"SignGroup", "x", "The sign group \"x\" of the link settings is not a number within 0 to 255."},
        {"RemotePort", "port", "The remote port \"port\" of the link settings is no TCP/IP port (1 to 65535)."},
    };
    RegistryKey key;
    const int port = runner->Port();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Message);
        key.WriteString("SignAddress", "44");
        key.WriteString("SignGroup", "1");
        key.WriteInteger("RemotePort", port);
        key.WriteString(c.Name, c.Text);
        EXPECT_EQ(send(), c.Message);
    }
    EXPECT_EQ(runner->Connections(), 0);
    EXPECT_EQ(stored(), 0);
    // A baud rate that cannot be read is no matter for a TCP/IP link.
    key.WriteString("SignAddress", "044");
    key.WriteString("SignGroup", "01");
    key.WriteInteger("RemotePort", port);
    key.WriteString("BaudRate", "fast");
    EXPECT_EQ(send(), "");
    EXPECT_EQ(stored(), 2);
}

TEST_F(Addressing, AnAddressBookSignOutside0To255IsThatSignsFailureAndReachesNoSign)
{
    for (const char *address : {"300", "256", "99999999999"})
        book.AddRow({address, "Far", "", "West", "TCPIP", "127.0.0.1", QString::number(runner->Port()), ""});
    book.AddGroupName("West");
    const QString message = send("West");
    EXPECT_EQ(message, "Sign#300:Sign #300 (Far) of the address book has an address outside 0 to 255.\n"
                       "Sign#256:Sign #256 (Far) of the address book has an address outside 0 to 255.\n"
                       "Sign#99999999999:Sign #99999999999 (Far) of the address book has no numeric address.");
    EXPECT_EQ(runner->Connections(), 0);
    EXPECT_EQ(stored(), 0);

    // The book itself refuses such an address when it is saved.
    const TCommSign far{"300", "Far", "", "East", "TCPIP", "127.0.0.1", "5005", ""};
    EXPECT_EQ(book.CheckSign(far, far.Parameter1, nullptr), "The sign address \"300\" is not within 0 to 255.");
    for (const char *address : {"0", "255"}) {
        TCommSign near = far;
        near.Address = address;
        EXPECT_EQ(book.CheckSign(near, near.Parameter1, nullptr), "") << address;
    }
}

// However a link got its number, it does not open with one the header
// cannot carry, and touches no medium.
TEST(LinkAddressing, ALinkRefusesToOpenWithAnAddressOrGroupOutside0To255)
{
    TVirtualClock clock;
    TScopedClock scoped(clock);
    setProtocol(3);
    sim::TServedSign served(3);
    auto runner = sim::TSimRunner::OverTcp(served.sign);
    ASSERT_TRUE(runner);
    const struct {
        int Address, Group;
        const char *Message;
    } cases[] = {
        {256, 0, "The sign address 256 is not within 0 to 255."},
        {-1, 0, "The sign address -1 is not within 0 to 255."},
        {1, 257, "The sign group 257 is not within 0 to 255."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Message);
        TTCPIPComms tcp("127.0.0.1", runner->Port());
        sim::TSimMemoryLink memory(served.sign);
        for (TCommunication *link : {static_cast<TCommunication *>(&tcp), static_cast<TCommunication *>(&memory)}) {
            link->Address = c.Address;
            link->Group = c.Group;
            EXPECT_EQ(messageOf([&] { link->Open(true); }), c.Message);
            EXPECT_FALSE(link->IsOpen());
        }
        EXPECT_TRUE(memory.Sent.isEmpty());
    }
    EXPECT_EQ(runner->Connections(), 0);
    for (int address : {0, 255}) {
        sim::TSimMemoryLink link(served.sign);
        link.Address = address;
        link.Group = 255;
        EXPECT_EQ(messageOf([&] { link.Open(true); }), "") << address;
    }
}
