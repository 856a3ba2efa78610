// The DTU server, the GPRS service and the GPRS transport, against simulated
// units that call in on 127.0.0.1 (one of them in front of the simulated sign).
#include "foundation/kqexception.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "foundation/common.h"
#include "signlink/addressbook.h"
#include "signlink/commthread.h"
#include "signlink/connfactory.h"
#include "signlink/dtuset.h"
#include "signlink/gprscomms.h"
#include "tests/signlink/linkfixture.h"
#include "tests/support/sim/jobrecorder.h"
#include "tests/support/sim/servedsign.h"
#include "tests/support/sim/simdtu.h"

#include <QObject>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using sim::TSimDtuUnit;
using sim::TSimSign;

using linkfixture::TPort;
using linkfixture::EventBoundMs;
using linkfixture::THookedClock;
using linkfixture::codeOf;
using linkfixture::eventually;
using linkfixture::exchange;
using linkfixture::messageOf;
using linkfixture::setProtocol;

namespace {

QByteArray text(const char *buffer)
{
    return QByteArray(buffer, qsizetype(strnlen(buffer, DTUTextSize)));
}

// A running server on a port of 127.0.0.1 that the system picks.
class TServerFixture {
public:
    TServerFixture()
    {
        // Port 0 lets the system pick the port, and DTUServerPort then reports the one that was
        // bound. Running keeps the result of DTU_Init so that tests assert it, instead of the
        // constructor failing.
        Handle = DTU_AddNetServer("127.0.0.1", 0, QString());
        Running = DTU_Init(Handle) != 0;
        Port = DTUServerPort(Handle);
    }
    ~TServerFixture()
    {
        // The server is stopped, closing its connections, before its handle is deleted.
        DTU_Uninit(Handle);
        DTU_Delete(Handle);
    }
    // The next unit that registers, waiting for it.
    uint32_t NextUnit() const
    {
        uint32_t h = 0;
        eventually([&] { return (h = DTU_GetNewConnectedClient(Handle)) != 0; });
        return h;
    }
    uint32_t Handle;
    bool Running;
    uint16_t Port;
};

// The DTU server ----------------------------------------------------------------

TEST(DTUServer, UnitRegistersAndBytesFlowBothWays)
{
    TServerFixture server;
    ASSERT_TRUE(server.Running);
    ASSERT_NE(server.Port, 0);
    TSimDtuUnit unit;
    const QByteArray id32(32, 'I');
    // The three bytes "xyz" go in the same write as the registration line. They must be kept as
    // data, not dropped with the line.
    ASSERT_TRUE(unit.Connect(server.Port, TSimDtuUnit::Registration(id32, "Sign A", "QD-100", "5551234") + "xyz"));
    const uint32_t h = server.NextUnit();
    ASSERT_NE(h, 0u);
    EXPECT_EQ(DTU_GetNewConnectedClient(server.Handle), 0u);

    char ip[DTUTextSize], type[DTUTextSize], name[DTUTextSize], unitId[DTUTextSize], phone[DTUTextSize];
    int32_t info = 0;
    EXPECT_NE(DTU_GetClientInfo(h, ip, &info, type, name, unitId, phone), 0);
    EXPECT_EQ(text(ip), "127.0.0.1");
    // The info value is the unit's own TCP port, as seen by the server.
    EXPECT_EQ(info, unit.LocalPort());
    EXPECT_EQ(text(type), "QD-100");
    EXPECT_EQ(text(name), "Sign A");
    EXPECT_EQ(text(unitId), id32);  // all 32 bytes, no room for a terminator
    EXPECT_EQ(text(phone), "5551234");
    EXPECT_NE(DTU_IsClientAvailable(h), 0);

    // Bytes after the registration line in the same segment are data.
    ASSERT_TRUE(eventually([&] { return DTU_GetReceiveDataCount(h) == 3; }));
    ASSERT_TRUE(unit.SendRaw("world"));
    ASSERT_TRUE(eventually([&] { return DTU_GetReceiveDataCount(h) == 8; }));
    char buf[16] = {};
    // Reads take bytes in arrival order across the unit's writes: the 3 leftover bytes "xyz", then
    // "wo" from "world", leaving "rld".
    EXPECT_EQ(DTU_ReceiveData(h, buf, 5), 5);
    EXPECT_EQ(QByteArray(buf, 5), "xyzwo");
    EXPECT_EQ(DTU_ReceiveData(h, buf, 16), 3);  // never more than are waiting
    EXPECT_EQ(QByteArray(buf, 3), "rld");
    EXPECT_EQ(DTU_GetReceiveDataCount(h), 0);

    EXPECT_EQ(DTU_SendData(h, "hello", 5), 5);
    ASSERT_TRUE(unit.WaitReceived(5, EventBoundMs));
    EXPECT_EQ(unit.Received(), "hello");

    // Dropping the unit closes its connection; the handle stays known until deleted.
    DTU_Uninit(h);
    EXPECT_EQ(DTU_IsClientAvailable(h), 0);
    EXPECT_EQ(DTU_SendData(h, "x", 1), 0);
    EXPECT_TRUE(unit.WaitClosed(EventBoundMs));
    EXPECT_NE(DTU_GetClientInfo(h, ip, &info, type, name, unitId, phone), 0);
    DTU_Delete(h);
    EXPECT_EQ(DTU_GetClientInfo(h, ip, &info, type, name, unitId, phone), 0);
    // After a failed lookup the name buffer, which held "Sign A", comes back empty.
    EXPECT_EQ(text(name), "");
}

TEST(DTUServer, GarbageAndOversizedRegistrationsAreRefused)
{
    TServerFixture server;
    ASSERT_TRUE(server.Running);
    const struct {
        const char *what;
        QByteArray line;
    } cases[] = {
        {"binary garbage", QByteArray("\x00\xff\x10\x80\n", 5)},
        {"wrong opener", "HELLO 1,a,b,c\n"},
        {"opener without blank", "DTU11,a,b,c\n"},
        {"three fields", "DTU1 1,a,b\n"},
        {"five fields", "DTU1 1,a,b,c,d\n"},
        {"empty ID", "DTU1 ,a,b,c\n"},
        {"field of 33 characters", "DTU1 1," + QByteArray(33, 'n') + ",b,c\n"},
        {"control character", "DTU1 1,a\tb,c,d\n"},
        {"non-ASCII character", "DTU1 1,caf\xe9,c,d\n"},
        {"empty line", "\n"},
        {"endless line", QByteArray(5000, 'A')},
        {"line end after 160 bytes", "DTU1 1,a,b,c" + QByteArray(200, ' ') + "\n"},
    };
    // Each bad line makes the server close the connection without reporting a unit. From the
    // cases, a good line is "DTU1 " and four comma-separated fields, with a nonempty ID and each
    // field at most 32 printable ASCII characters, ended by a newline within 160 bytes.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TSimDtuUnit unit;
        ASSERT_TRUE(unit.Connect(server.Port, c.line));
        EXPECT_TRUE(unit.WaitClosed(EventBoundMs));
    }
    EXPECT_EQ(DTU_GetNewConnectedClient(server.Handle), 0u);

    // The server still takes a good unit.
    TSimDtuUnit good;
    ASSERT_TRUE(good.Connect(server.Port, TSimDtuUnit::Registration("7")));
    EXPECT_NE(server.NextUnit(), 0u);
    EXPECT_FALSE(good.Closed());
}

TEST(DTUServer, SilentConnectionsAreDroppedAfterTheRegistrationTimeOut)
{
    // The server's registration time-outs follow this virtual clock, so they pass only when the
    // test advances it.
    TVirtualClock clock;
    TScopedClock scoped(clock);
    TServerFixture server;
    TSimDtuUnit silent, partial;
    ASSERT_TRUE(silent.Connect(server.Port, QByteArray()));
    ASSERT_TRUE(partial.Connect(server.Port, "DTU1 12,half"));
    // The server takes connections in the order they came, so once a later
    // unit has registered, both waiting ones were taken in at time 0.
    TSimDtuUnit before, after;
    ASSERT_TRUE(before.Connect(server.Port, TSimDtuUnit::Registration("before")));
    ASSERT_NE(server.NextUnit(), 0u);
    // This is 500 ms short of the time-out, so the two waiting connections must still be open.
    clock.Advance(DTULimits::RegistrationTimeoutMs - 500);
    // A unit taken in after the clock moved registers only after the server
    // has checked the waiting ones against the new time.
    ASSERT_TRUE(after.Connect(server.Port, TSimDtuUnit::Registration("after")));
    ASSERT_NE(server.NextUnit(), 0u);
    EXPECT_FALSE(silent.Closed());
    EXPECT_FALSE(partial.Closed());
    // The clock is now 500 ms past the time-out. Both are dropped; the partial line "DTU1 12,half"
    // counts as no registration.
    clock.Advance(1000);
    EXPECT_TRUE(silent.WaitClosed(EventBoundMs));
    EXPECT_TRUE(partial.WaitClosed(EventBoundMs));
    EXPECT_EQ(DTU_GetNewConnectedClient(server.Handle), 0u);
}

TEST(DTUServer, WaitingConnectionsAreBounded)
{
    TServerFixture server;
    std::vector<std::unique_ptr<TSimDtuUnit>> waiting;
    for (int i = 0; i < DTULimits::MaxPendingConnections; ++i) {
        waiting.push_back(std::make_unique<TSimDtuUnit>());
        // "DTU1 " with no newline is an unfinished registration, so each connection keeps a
        // waiting place.
        ASSERT_TRUE(waiting.back()->Connect(server.Port, "DTU1 "));
    }
    TSimDtuUnit extra;
    // With every place taken, a new connection is closed even with a valid registration, and the
    // waiting ones are left alone.
    ASSERT_TRUE(extra.Connect(server.Port, TSimDtuUnit::Registration("late")));
    EXPECT_TRUE(extra.WaitClosed(EventBoundMs));
    for (const auto &u : waiting)
        EXPECT_FALSE(u->Closed());
    // One that registers frees its place.
    waiting.front()->SendRaw("9,n,t,p\n");
    EXPECT_NE(server.NextUnit(), 0u);
    TSimDtuUnit next;
    ASSERT_TRUE(next.Connect(server.Port, TSimDtuUnit::Registration("next")));
    EXPECT_NE(server.NextUnit(), 0u);
}

TEST(DTUServer, UnitThatRegistersAgainReplacesItsOldConnection)
{
    TServerFixture server;
    TSimDtuUnit first, second;
    ASSERT_TRUE(first.Connect(server.Port, TSimDtuUnit::Registration("Unit-9", "Old", "DTU", "111")));
    const uint32_t h = server.NextUnit();
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(first.SendRaw("stale"));
    ASSERT_TRUE(eventually([&] { return DTU_GetReceiveDataCount(h) == 5; }));

    // "unit-9" matches "Unit-9" ignoring case, so the new connection takes over handle h. The
    // first connection is closed and the info is updated. No new handle is reported, and bytes
    // still waiting from the old connection are dropped.
    ASSERT_TRUE(second.Connect(server.Port, TSimDtuUnit::Registration("unit-9", "New", "DTU", "222")));
    EXPECT_TRUE(first.WaitClosed(EventBoundMs));
    char ip[DTUTextSize], type[DTUTextSize], name[DTUTextSize], unitId[DTUTextSize], phone[DTUTextSize];
    int32_t info = 0;
    ASSERT_TRUE(eventually([&] {
        DTU_GetClientInfo(h, ip, &info, type, name, unitId, phone);
        return text(name) == "New";
    }));
    EXPECT_EQ(text(phone), "222");
    EXPECT_EQ(info, second.LocalPort());
    EXPECT_EQ(DTU_GetNewConnectedClient(server.Handle), 0u);  // not a new unit
    EXPECT_EQ(DTU_GetReceiveDataCount(h), 0);                // the old bytes went with the old connection
    EXPECT_NE(DTU_IsClientAvailable(h), 0);
    EXPECT_EQ(DTU_SendData(h, "fresh", 5), 5);
    ASSERT_TRUE(second.WaitReceived(5, EventBoundMs));
    EXPECT_EQ(second.Received(), "fresh");
    EXPECT_EQ(first.Received(), "");
}

TEST(DTUServer, UnitThatHangsUpBecomesUnavailable)
{
    TServerFixture server;
    TSimDtuUnit unit;
    ASSERT_TRUE(unit.Connect(server.Port, TSimDtuUnit::Registration("1")));
    const uint32_t h = server.NextUnit();
    ASSERT_NE(DTU_IsClientAvailable(h), 0);
    unit.Disconnect();
    // The server sees the hang-up only some time later, hence the polling.
    EXPECT_TRUE(eventually([&] { return DTU_IsClientAvailable(h) == 0; }));
    // Waiting on an unavailable unit returns false.
    EXPECT_FALSE(DTUWaitReceive(h, 10));
}

TEST(DTUServer, StoppedServerForgetsItsUnits)
{
    TServerFixture server;
    TSimDtuUnit unit;
    ASSERT_TRUE(unit.Connect(server.Port, TSimDtuUnit::Registration("1")));
    const uint32_t old = server.NextUnit();
    ASSERT_NE(old, 0u);
    // Stopping the server closes its units and forgets their handles, so their info can no longer
    // be read.
    DTU_Uninit(server.Handle);
    EXPECT_TRUE(unit.WaitClosed(EventBoundMs));
    EXPECT_EQ(DTU_IsClientAvailable(old), 0);
    char ip[DTUTextSize], type[DTUTextSize], name[DTUTextSize], unitId[DTUTextSize], phone[DTUTextSize];
    int32_t info;
    EXPECT_EQ(DTU_GetClientInfo(old, ip, &info, type, name, unitId, phone), 0);

    // Started again on the same port, the same unit is a new one.
    ASSERT_NE(DTU_Init(server.Handle), 0);
    ASSERT_TRUE(unit.Connect(DTUServerPort(server.Handle), TSimDtuUnit::Registration("1")));
    const uint32_t again = server.NextUnit();
    EXPECT_NE(again, 0u);
    // The same unit registering on the restarted server gets a handle different from its old one.
    EXPECT_NE(again, old);
}

TEST(DTUServer, ReceivedBytesAreHeldBackBeyondTheBufferAndNoneIsLost)
{
    TServerFixture server;
    TSimDtuUnit unit;
    ASSERT_TRUE(unit.Connect(server.Port, TSimDtuUnit::Registration("1")));
    const uint32_t h = server.NextUnit();
    QByteArray sent;
    for (int i = 0; i < 300 * 1024; ++i)
        sent.append(char(i * 7 + i / 251));
    std::thread writer([&] { unit.SendRaw(sent); });
    // The server holds at most MaxReceiveBuffer bytes for a unit. The count reaching that limit
    // and staying there 50 ms later shows the rest is held back, not dropped.
    ASSERT_TRUE(eventually([&] { return DTU_GetReceiveDataCount(h) == DTULimits::MaxReceiveBuffer; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(DTU_GetReceiveDataCount(h), DTULimits::MaxReceiveBuffer);
    QByteArray got;
    char buf[5000];
    while (got.size() < sent.size()) {
        // The loop stops when no data comes within the bound, so a lost byte ends it instead of
        // hanging. The comparison after the join then fails.
        if (!DTUWaitReceive(h, EventBoundMs))
            break;
        EXPECT_LE(DTU_GetReceiveDataCount(h), DTULimits::MaxReceiveBuffer);
        got.append(buf, DTU_ReceiveData(h, buf, int32_t(sizeof buf)));
    }
    writer.join();
    EXPECT_TRUE(got == sent);
}

TEST(DTUServer, TakenPortFailsInitAndUnknownHandlesAnswerNothing)
{
    TPort taken;
    // On a taken port the handle is still created, but Init fails and the reported port is 0. An
    // unparsable address and port 70000 also make Init fail.
    const uint32_t s = DTU_AddNetServer("127.0.0.1", taken.Port, QString());
    EXPECT_NE(s, 0u);
    EXPECT_EQ(DTU_Init(s), 0);
    EXPECT_EQ(DTUServerPort(s), 0);
    DTU_Uninit(s);
    DTU_Delete(s);
    const uint32_t bad = DTU_AddNetServer("not an address", 0, QString());
    EXPECT_EQ(DTU_Init(bad), 0);
    DTU_Delete(bad);
    const uint32_t outOfRange = DTU_AddNetServer("127.0.0.1", 70000, QString());
    EXPECT_EQ(DTU_Init(outOfRange), 0);
    DTU_Delete(outOfRange);

    char buf[4];
    // Handle 0, the deleted server s and a handle never issued all get 0 from every call.
    for (uint32_t h : {0u, s, 0xFFFFFFF0u}) {
        EXPECT_EQ(DTU_IsClientAvailable(h), 0);
        EXPECT_EQ(DTU_GetReceiveDataCount(h), 0);
        EXPECT_EQ(DTU_ReceiveData(h, buf, 4), 0);
        EXPECT_EQ(DTU_SendData(h, buf, 4), 0);
        EXPECT_EQ(DTU_GetNewConnectedClient(h), 0u);
    }
}

// The GPRS service -----------------------------------------------------------------

class GPRSService : public ::testing::Test {
protected:
    void SetUp() override
    {
        setProtocol(3);
        GPRSServiceAddress = "127.0.0.1";
        GPRSServicePort = 0;
        AddGPRSServiceHandler(&Owner, [this](const TGPRSServiceEvent &e) {
            Events.push_back(e.Code);
            if (e.Client)
                Reported.push_back(e.Client);
        });
    }
    void TearDown() override
    {
        // The service and its settings are put back so that later tests start from the defaults.
        StopGPRSServer();
        GPRSServicePort = DefaultGPRSServicePort;
        GPRSServiceAddress.clear();
    }
    uint16_t Port() const { return DTUServerPort(GPRSServer); }
    // Polls until count units are in the list.
    bool PollUntil(int count)
    {
        // PollGPRSClients moves units that have registered into the service's list. Registration
        // happens on the server's own time, so the poll is repeated until count units are listed.
        return eventually([&] {
            PollGPRSClients();
            return GPRSClientCount() >= count;
        });
    }
    // Starts the service and has unit register under name.
    bool StartWithUnit(TSimDtuUnit &unit, const QByteArray &name)
    {
        // The && order means a unit connects only once the service has started, and the polling
        // runs only after it connected.
        return StartGPRSServer() && unit.Connect(Port(), TSimDtuUnit::Registration("5", name)) && PollUntil(1);
    }

    std::unique_ptr<QObject> OwnerHolder = std::make_unique<QObject>();
    QObject &Owner = *OwnerHolder;
    std::vector<int> Events;
    std::vector<TGPRSClientPtr> Reported;
};

TEST_F(GPRSService, StartPollFindAndStop)
{
    ASSERT_TRUE(StartGPRSServer());
    EXPECT_TRUE(GPRSServiceRunning());
    // The assertions give the event codes: 1 when the service starts, 256 for each new unit, and 2
    // when it stops.
    EXPECT_EQ(Events, std::vector<int>{1});
    EXPECT_TRUE(StartGPRSServer());  // already running: no second event
    EXPECT_EQ(Events.size(), 1u);

    TSimDtuUnit a, b;
    ASSERT_TRUE(a.Connect(Port(), TSimDtuUnit::Registration("ID-A", "North Gate", "QD", "5550001")));
    ASSERT_TRUE(PollUntil(1));
    ASSERT_TRUE(b.Connect(Port(), TSimDtuUnit::Registration("ID-B", "", "QD", "5550002")));
    ASSERT_TRUE(PollUntil(2));
    EXPECT_EQ(Events, (std::vector<int>{1, 256, 256}));
    ASSERT_EQ(Reported.size(), 2u);
    EXPECT_EQ(Reported[0]->UnitName, "North Gate");
    EXPECT_EQ(Reported[0]->UnitType, "QD");
    EXPECT_EQ(Reported[0]->IP, "127.0.0.1");
    EXPECT_EQ(Reported[0]->Info, a.LocalPort());
    // GetGPRSClient takes a 0-based position in the list, so 1 is the second unit; positions
    // outside the list give null.
    EXPECT_EQ(GetGPRSClient(1), Reported[1]);
    EXPECT_EQ(GetGPRSClient(2), nullptr);
    EXPECT_EQ(GetGPRSClient(-1), nullptr);
    EXPECT_EQ(FindGPRSClientByHandle(Reported[1]->Handle), Reported[1]);

    const struct {
        const char *text;
        int expected;  // index into Reported, -1 none
    } finds[] = {
        {"north gate", 0}, {"NORTH GATE", 0}, {"5550002", 1}, {"id-b", 1},
        {"127.0.0.1", 0},  // both share the IP: the first unit
        {"", -1},  // b has no name, yet an empty text names no unit
        {"nobody", -1},
    };
    // FindGPRSClient matches a unit's name or ID ignoring case, its phone number, or its IP. When
    // several units match, the first in the list wins.
    for (const auto &f : finds) {
        SCOPED_TRACE(f.text);
        EXPECT_EQ(FindGPRSClient(f.text), f.expected < 0 ? nullptr : Reported[size_t(f.expected)]);
    }

    StopGPRSServer();
    EXPECT_FALSE(GPRSServiceRunning());
    EXPECT_EQ(GPRSClientCount(), 0);
    EXPECT_EQ(Events.back(), 2);
    EXPECT_TRUE(a.WaitClosed(EventBoundMs));
    EXPECT_TRUE(b.WaitClosed(EventBoundMs));
    // A record a job still holds stays valid; its handle is gone.
    EXPECT_EQ(Reported[0]->UnitName, "North Gate");
    EXPECT_EQ(DTU_IsClientAvailable(Reported[0]->Handle), 0);
    StopGPRSServer();  // stopped already: no event
    EXPECT_EQ(std::count(Events.begin(), Events.end(), 2), 1);
    PollGPRSClients();  // no service: nothing happens
}

TEST_F(GPRSService, TakenPortLeavesTheServiceStoppedWithoutEvents)
{
    TPort taken;
    GPRSServicePort = taken.Port;
    // A failed start leaves no server handle and sends no start event.
    EXPECT_FALSE(StartGPRSServer());
    EXPECT_FALSE(GPRSServiceRunning());
    EXPECT_EQ(GPRSServer.load(), 0u);
    EXPECT_TRUE(Events.empty());
}

TEST_F(GPRSService, HandlersRunInOrderAndThoseOfDestroyedOwnersArePassedOver)
{
    std::vector<int> order;
    QObject local;
    auto gone = std::make_unique<QObject>();
    // Handlers run in the order they were added. One whose owner is destroyed is skipped. A null
    // handler is accepted, and a notification that reaches it does not fail.
    AddGPRSServiceHandler(gone.get(), [&](const TGPRSServiceEvent &) { order.push_back(1); });
    AddGPRSServiceHandler(&local, [&](const TGPRSServiceEvent &) { order.push_back(2); });
    AddGPRSServiceHandler(&Owner, nullptr);
    AddGPRSServiceHandler(&local, [&](const TGPRSServiceEvent &) { order.push_back(3); });
    NotifyGPRSServiceChange({2, nullptr});
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    gone.reset();
    order.clear();
    NotifyGPRSServiceChange({2, nullptr});
    EXPECT_EQ(order, (std::vector<int>{2, 3}));
    OwnerHolder.reset();  // the fixture's handler goes too
    Events.clear();
    NotifyGPRSServiceChange({1, nullptr});
    EXPECT_TRUE(Events.empty());
}

// The GPRS transport ---------------------------------------------------------------

void echoing(TSimSign &sign)
{
    // The simulated sign answers each frame shorter than 1000 bytes with "/" and the frame's data.
    sign.OnData = [](TSimSign &s, const sim::TSimFrame &frame) {
        if (frame.Data.size() < 1000)
            s.SendData("/" + frame.Data);
    };
}

TEST_F(GPRSService, LinkFramesReachTheSimulatedSignThroughTheUnit)
{
    ASSERT_TRUE(StartGPRSServer());
    // Each version uses a fresh sign and unit with its own ID, since units from earlier rounds
    // stay in the service's list.
    for (int version : {1, 3, 4}) {
        SCOPED_TRACE(version);
        setProtocol(version);
        TSimSign sign(version);
        echoing(sign);
        TSimDtuUnit unit(&sign);
        const QByteArray id = "Sign-" + QByteArray::number(version);
        ASSERT_TRUE(unit.Connect(Port(), TSimDtuUnit::Registration(id, "Sign", "QD", "")));
        ASSERT_TRUE(eventually([&] {
            PollGPRSClients();
            return FindGPRSClient(id) != nullptr;
        }));
        // The lower-cased ID still finds the unit, and Open stores that unit's handle in
        // ClientHandle.
        TGPRSComms link(QString::fromLatin1(id).toLower());  // found by its ID, ignoring case
        link.Open(true);
        EXPECT_EQ(link.ClientHandle, FindGPRSClient(id)->Handle);
        exchange(link, "hello");
        exchange(link, QByteArray(2999, 'q'));
        link.Close();
        // Close keeps the unit connected; the link opens again on its handle.
        EXPECT_NE(DTU_IsClientAvailable(link.ClientHandle), 0);
        link.Open(true);
        exchange(link, "again");
        link.Close();
        // Delivered is read under the sign's lock.
        auto lock = sign.Lock();
        EXPECT_EQ(sign.Delivered, "hello" + QByteArray(2999, 'q') + "again");
    }
}

TEST_F(GPRSService, DrainBeforeEachFrameBelowVersion2KeepsStaleAcksFromAcknowledgingALostFrame)
{
    TVirtualClock clock(10);
    TScopedClock scoped(clock);
    setProtocol(1);
    TSimSign sign(1);
    TSimDtuUnit unit(&sign);
    ASSERT_TRUE(StartWithUnit(unit, "Sign"));
    TGPRSComms link("Sign");
    link.Open(true);
    linkfixture::expectDrainKeepsStaleAcksOff(link, sign);
}

// The address book takes a GPRS sign with only its phone number: a send to
// its group reaches the unit of that number.
TEST_F(GPRSService, AnAddressBookSignWithOnlyAPhoneNumberIsReached)
{
    HalfDuplexMode = true;
    sim::TServedSign served(3);
    TSimDtuUnit unit(&served.sign);
    ASSERT_TRUE(StartGPRSServer());
    ASSERT_TRUE(unit.Connect(Port(), TSimDtuUnit::Registration("77", "North Gate", "QD", "5551234")));
    ASSERT_TRUE(PollUntil(1));
    TAddressBook book;
    // The entry gives only a phone number: its sixth and seventh fields are empty. The send to
    // group "North" must still reach the unit registered with 5551234.
    book.AddRow({"1", "Gate", "", "North", "GPRS", "", "", "5551234"});
    book.AddGroupName("North");
    struct OnePage : ISendDocument {
        // The stub plans a single page and an autorun script. The sign must store them in that
        // order: the page, then autorun.rdf.
        TSendPlan PlanSend(bool) override { return {{QStringLiteral("0000.emb")}, true, true}; }
        TSendFile MakeSendFile(int) override { return {QStringLiteral("0000.emb"), "page", QDateTime::currentDateTime()}; }
        QByteArray WriteAutorunRdf() override { return "script"; }
        void MarkSent(const TSendPlan &) override {}
    } page;
    TLinkServices services;
    services.CreateCommunication = [](const TCommSign *sign) { return CreateCommunication(sign); };
    sim::TJobRecorder progress;
    TCommThread job(TCommThread::jbSend, services, &progress);
    job.Document = &page;
    job.TargetGroup = "North";
    job.Book = &book;
    // Resume starts the job and WaitFor waits for it to end. On failure the error list is printed
    // with the assertion.
    job.Resume();
    job.WaitFor();
    EXPECT_TRUE(job.Succeeded()) << ErrorList.Lines().join('\n').toStdString();
    auto lock = served.sign.Lock();
    EXPECT_EQ(served.server.StoredOrder, QList<QByteArray>({"0000.emb", "autorun.rdf"}));
}

TEST_F(GPRSService, OpenFailsWhenStoppedUnknownOrGone)
{
    TGPRSComms link("North Gate");
    // Opening before the service starts and opening with no matching unit fail with different
    // messages, and a failed open leaves the link closed.
    EXPECT_EQ(messageOf([&] { link.Open(true); }), "You should start GPRS service first");
    ASSERT_TRUE(StartGPRSServer());
    EXPECT_EQ(messageOf([&] { link.Open(true); }), "GPRS DTU \"North Gate\" is unavailable");
    EXPECT_FALSE(link.IsOpen());

    TSimDtuUnit unit;
    ASSERT_TRUE(unit.Connect(Port(), TSimDtuUnit::Registration("77", "North Gate", "QD", "5550077")));
    ASSERT_TRUE(PollUntil(1));
    link.Open(false);
    link.Close();
    unit.Disconnect();
    ASSERT_TRUE(eventually([&] { return DTU_IsClientAvailable(link.ClientHandle) == 0; }));
    // After the unit hangs up, its stored handle is unavailable, so the open fails instead of
    // reusing the handle.
    EXPECT_EQ(messageOf([&] { link.Open(false); }), "GPRS DTU \"North Gate\" is unavailable");

    // Without a client name the message names the unit, or its IP when it has no name.
    TGPRSComms byHandle;
    byHandle.ClientHandle = GetGPRSClient(0)->Handle;
    EXPECT_EQ(messageOf([&] { byHandle.Open(false); }), "GPRS DTU \"North Gate\" is unavailable");
    TSimDtuUnit nameless;
    ASSERT_TRUE(nameless.Connect(Port(), TSimDtuUnit::Registration("78", "", "QD", "")));
    ASSERT_TRUE(PollUntil(2));
    TGPRSComms byIp;
    byIp.ClientHandle = GetGPRSClient(1)->Handle;
    nameless.Disconnect();
    ASSERT_TRUE(eventually([&] { return DTU_IsClientAvailable(byIp.ClientHandle) == 0; }));
    EXPECT_EQ(messageOf([&] { byIp.Open(false); }), "GPRS DTU \"127.0.0.1\" is unavailable");
}

TEST_F(GPRSService, LinkFindsItsUnitAgainAfterTheServiceRestarted)
{
    TSimDtuUnit unit;
    ASSERT_TRUE(StartWithUnit(unit, "Unit"));
    TGPRSComms link("Unit");
    link.Open(false);
    link.Close();
    const uint32_t before = link.ClientHandle;
    StopGPRSServer();
    // After the restart the same unit has a new handle. Opening again by name finds it, so the
    // write reaches the unit.
    ASSERT_TRUE(StartWithUnit(unit, "Unit"));
    link.Open(false);
    EXPECT_NE(link.ClientHandle, before);
    link.Write("ping", 4);
    EXPECT_TRUE(unit.WaitReceived(4, EventBoundMs));
}


TEST_F(GPRSService, ReadFailsAfterSixSecondsWithoutData)
{
    THookedClock clock;
    TScopedClock scoped(clock);
    TSimDtuUnit unit;
    ASSERT_TRUE(StartWithUnit(unit, "Slow"));
    TGPRSComms link("slow");
    link.Open(false);
    ASSERT_TRUE(unit.SendRaw("abc"));
    ASSERT_TRUE(eventually([&] { return DTU_GetReceiveDataCount(link.ClientHandle) == 3; }));

    const int64_t start = clock.NowMs();
    char buf[10];
    QString message;
    // The read polls every ReadPollMs and gives up at the first poll after ReadTimeoutMs has
    // passed, so the wait lies between the two bounds. The 3 bytes that were waiting are copied
    // into buf before it fails.
    EXPECT_EQ(codeOf([&] { link.Read(buf, 10); }, &message), EKqappException::ecTimeout);
    EXPECT_EQ(message, "Communication timeout.");
    const int64_t waited = clock.NowMs() - start;
    EXPECT_GT(waited, TGPRSComms::ReadTimeoutMs);
    EXPECT_LE(waited, TGPRSComms::ReadTimeoutMs + TGPRSComms::ReadPollMs);
    EXPECT_EQ(QByteArray(buf, 3), "abc");

    // Bytes that keep coming keep the read alive past six seconds in all:
    // one byte every 3 s of the read's time, each held by the server before
    // the read polls again.
    const QByteArray digits("0123456789");
    int sent = 0;
    int64_t lastSent = clock.NowMs();
    // The hook runs each time one of the read's waits ends. It sends one byte once 3000 ms have
    // passed since the last one, well within the 6 s time-out, so the read never times out. Ten
    // bytes at 3000 ms each make it last at least 30000 ms.
    clock.OnWaitExpired = [&] {
        if (sent < digits.size() && clock.NowMs() - lastSent >= 3000) {
            ASSERT_TRUE(unit.SendRaw(digits.mid(sent++, 1)));
            ASSERT_TRUE(eventually([&] { return DTU_GetReceiveDataCount(link.ClientHandle) > 0; }));
            lastSent = clock.NowMs();
        }
    };
    const int64_t begin = clock.NowMs();
    link.Read(buf, 10);
    clock.OnWaitExpired = nullptr;
    EXPECT_EQ(QByteArray(buf, 10), "0123456789");
    EXPECT_GE(clock.NowMs() - begin, 30000);
}

TEST_F(GPRSService, UserBreakAndLostUnitEndReadsAndWrites)
{
    TSimDtuUnit unit;
    ASSERT_TRUE(StartWithUnit(unit, "Unit"));
    TGPRSComms link("Unit");
    link.Open(false);
    char buf[4];
    // While the break is set, Read fails with "User break.". SetBreak(nullptr) clears it, so the
    // write that follows goes through.
    link.SetUserBreak();
    EXPECT_EQ(messageOf([&] { link.Read(buf, 4); }), "User break.");
    link.SetBreak(nullptr);

    link.Write("ping", 4);
    ASSERT_TRUE(unit.WaitReceived(4, EventBoundMs));
    EXPECT_EQ(unit.Received(), "ping");

    unit.Disconnect();
    ASSERT_TRUE(eventually([&] { return DTU_IsClientAvailable(link.ClientHandle) == 0; }));
    // Once the unit is gone, both Read and Write fail with a message naming the link's ClientName.
    EXPECT_EQ(messageOf([&] { link.Read(buf, 4); }), "GPRS DTU \"Unit\" is unavailable");
    EXPECT_EQ(messageOf([&] { link.Write("ping", 4); }), "GPRS DTU \"Unit\" is unavailable");
}

TEST_F(GPRSService, ReadEndsWhenTheUnitDropsMidWay)
{
    THookedClock clock;
    TScopedClock scoped(clock);
    TSimDtuUnit unit;
    ASSERT_TRUE(StartWithUnit(unit, "Unit"));
    TGPRSComms link("Unit");
    link.Open(false);
    // The unit hangs up while the read waits for its first byte; the read
    // goes on only once the server has seen the hang-up.
    bool dropped = false;
    // The hook acts only at the end of the read's first wait. It hangs the unit up and waits until
    // the server reports it unavailable.
    clock.OnWaitExpired = [&] {
        if (dropped)
            return;
        dropped = true;
        unit.Disconnect();
        ASSERT_TRUE(eventually([&] { return DTU_IsClientAvailable(link.ClientHandle) == 0; }));
    };
    const int64_t begin = clock.NowMs();
    char buf[4];
    EXPECT_EQ(messageOf([&] { link.Read(buf, 4); }), "GPRS DTU \"Unit\" is unavailable");
    clock.OnWaitExpired = nullptr;
    EXPECT_TRUE(dropped);
    // It ends at its next look, not at its time-out.
    EXPECT_EQ(clock.NowMs() - begin, TGPRSComms::ReadPollMs);
}

TEST(GPRSComms, AssignCopiesTheUnitOnly)
{
    TGPRSComms a("North Gate");
    a.ClientHandle = 42;
    a.Address = 9;
    TGPRSComms b;
    // Assign copies ClientHandle and ClientName but not Address, which keeps its default of 1.
    b.Assign(a);
    EXPECT_EQ(b.ClientHandle, 42u);
    EXPECT_EQ(b.ClientName, "North Gate");
    EXPECT_EQ(b.Address, 1);
}

}  // namespace
