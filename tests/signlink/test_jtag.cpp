// The JTAG cable, the ARM debug functions and the link over the debug
// channel, against the simulated JTAG target on the parallel port.
#include "foundation/kqexception.h"
#include "platform/clock.h"
#include "platform/portio.h"
#include "platform/settings.h"
#include "signlink/armjtag.h"
#include "tests/signlink/linkfixture.h"
#include "tests/support/sim/simjtag.h"
#include "tests/support/sim/simsign.h"

#include <gtest/gtest.h>

using sim::TLptState;
using sim::TSimJtagTarget;
using sim::TTapState;
using TRegister = PortIo::TRegister;

using linkfixture::codeOf;
using linkfixture::exchange;
using linkfixture::setProtocol;

namespace {

// One TCK cycle as the cable drives it: TMS and TDI at the rising edge.
struct TClockBit {
    bool Tms;
    bool Tdi;
    // The defaulted comparison lets whole vectors of clocks be compared with EXPECT_EQ.
    bool operator==(const TClockBit &) const = default;
};

// The clocks in a log of port accesses, checking that every rising edge is a
// write of the same lines with TCK low and then high.
std::vector<TClockBit> clocksOf(const std::vector<sim::TPortAccess> &log)
{
    std::vector<TClockBit> clocks;
    // previous is -1 until the first data write, so that write can never count as a rising edge.
    int previous = -1;
    for (const sim::TPortAccess &a : log) {
        if (!a.Write || a.Register != TRegister::Data)
            continue;
        // A clock is a data write with bit 0x01 (TCK) set after one with it clear; TMS and TDI are
        // read from bits 0x02 and 0x40 of that write.
        if ((a.Value & 0x01) && previous >= 0 && !(previous & 0x01)) {
            // The write before the edge may differ only in TCK, so the cable must set TMS and TDI
            // with TCK low and then raise TCK alone.
            EXPECT_EQ(previous | 0x01, a.Value) << "TCK rises with other lines changing";
            clocks.push_back({bool(a.Value & 0x02), bool(a.Value & 0x40)});
        }
        previous = a.Value;
    }
    return clocks;
}

// TMS path then the shifted bits (TMS 1 on the last), then Update and maybe Idle.
std::vector<TClockBit> scan(std::vector<bool> lead, uint64_t bits, int n, bool toIdle)
{
    std::vector<TClockBit> clocks;
    for (bool tms : lead)
        clocks.push_back({tms, false});
    // Bits go out least significant first, with TMS 1 on the last to leave Shift for Exit1; the
    // next TMS 1 enters Update, and a TMS 0 goes on to Run-Test/Idle. For example, scan(drPath, 2,
    // 4, false) gives TMS 1,0,0, then TDI 0,1,0,0 with TMS 0,0,0,1, then TMS 1.
    for (int i = 0; i < n; ++i)
        clocks.push_back({i == n - 1, bool(bits >> i & 1)});
    clocks.push_back({true, false});
    if (toIdle)
        clocks.push_back({false, false});
    return clocks;
}
// TMS 1,0,0 reaches Shift-DR and 1,1,0,0 reaches Shift-IR, starting from Run-Test/Idle or from
// either Update state.
const std::vector<bool> drPath{true, false, false};
const std::vector<bool> irPath{true, true, false, false};

class Jtag : public ::testing::Test {
protected:
    TSimJtagTarget Target;
    // The factory lambda uses Target, which is declared first and so is built first, since members
    // are constructed in declaration order.
    TScopedPortIoFactory Factory{[this] { return Target.MakePortIo(); }};
    TVirtualClock VirtualClock;
    TScopedClock ScopedClock{VirtualClock};
};

// Opening: cable test, identification ------------------------------------

TEST_F(Jtag, OpenChecksTheCableResetsTheTapAndReadsTheIdCode)
{
    // Both ID codes must let the open succeed, and each must be stored in the global JtagIdCode as
    // well as read back.
    for (const uint32_t id : {0x1F0F0F0Fu, 0x3F0F0F0Fu}) {
        Target.IdCode = id;
        Target.Accesses.clear();
        JtagIdCode = 0;
        TICEController port;
        port.OpenDefault();
        EXPECT_TRUE(port.IsOpen());
        EXPECT_EQ(TJTAGPort::Lpt1Base, port.BasePort);
        EXPECT_EQ(id, JtagIdCode);
        EXPECT_EQ(id, port.ReadIDCode());

        // Cable test first: control 4, data 0, then each loop, then 0xFF.
        const std::vector<sim::TPortAccess> &log = Target.Accesses;
        ASSERT_GE(log.size(), 8u);
        // Each loop write on the data lines is followed by a status read in which a given bit must
        // be set, and the final 0xFF write leaves the lines idle.
        EXPECT_TRUE(log[0].Write && log[0].Register == TRegister::Control && log[0].Value == 4);
        EXPECT_TRUE(log[1].Write && log[1].Register == TRegister::Data && log[1].Value == 0x00);
        EXPECT_TRUE(!log[2].Write && log[2].Register == TRegister::Status);
        EXPECT_TRUE(log[3].Write && log[3].Value == 0x20);
        EXPECT_TRUE(!log[4].Write && (log[4].Value & 0x40));
        EXPECT_TRUE(log[5].Write && log[5].Value == 0x80);
        EXPECT_TRUE(!log[6].Write && (log[6].Value & 0x20));
        EXPECT_TRUE(log[7].Write && log[7].Value == 0xFF);
        // Then the TAP reset with control 6.
        EXPECT_TRUE(log[8].Write && log[8].Register == TRegister::Control && log[8].Value == 6);
        // Close must release the claim so the next pass can open the port again.
        port.Close();
        EXPECT_FALSE(Target.Claimed);
    }
}

TEST_F(Jtag, OpenFailuresGiveTheirCodeAndReleaseThePort)
{
    struct TCase {
        TLptState State;
        uint32_t Id;
        int Code;
        const char *Text;
    };
    // Each case pairs a simulated port state and ID code with the code and message Open must
    // raise; after every failure the port is closed, its handle is -1, the claim is released and
    // the last write leaves the lines at 0xFF.
    const TCase cases[] = {
        {TLptState::NoCable, 0x1F0F0F0F, 8, "No cable detected."},
        {TLptState::NoConnection, 0x1F0F0F0F, 9, "No JTAG connection found."},
        {TLptState::Board, 0x12345678, 7, "JTAG ID Unmatch."},
        {TLptState::Unpowered, 0x1F0F0F0F, 7, "JTAG ID Unmatch."},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Text);
        Target.Ports[QStringLiteral("LPT1")] = c.State;
        Target.IdCode = c.Id;
        TICEController port;
        QString message;
        EXPECT_EQ(c.Code, codeOf([&] { port.OpenDefault(); }, &message));
        EXPECT_EQ(QString::fromLatin1(c.Text), message);
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(-1, port.PortHandle);
        EXPECT_FALSE(Target.Claimed);
        // Lines left idle.
        EXPECT_EQ(0xFF, Target.Accesses.back().Value);
    }
    // JtagIdCode keeps the value read by the last case even though that open failed.
    EXPECT_EQ(0xFFFFFFFFu, JtagIdCode);  // the unpowered board's TDO stays high
}

TEST_F(Jtag, APortThatCannotBeOpenedSaysWhy)
{
    Target.Ports[QStringLiteral("LPT1")] = TLptState::Missing;
    TICEController port;
    QString message;
    // A missing device fails with code 3 and a message that carries the system's reason; a base
    // address that is not a parallel port gives code 6.
    EXPECT_EQ(3, codeOf([&] { port.OpenDefault(); }, &message));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Can not open the com port."))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("No such file"))) << message.toStdString();

    port.BasePort = 0x3F8;
    EXPECT_EQ(6, codeOf([&] { port.Open(); }, &message));
    EXPECT_EQ(QStringLiteral("Invalid port number."), message);
}

TEST_F(Jtag, PpdevNamesAndAMissingDeviceGiveAClearError)
{
    // DeviceName maps LPTn, in either case, to /dev/parport(n-1) and passes a full device path
    // through unchanged.
    EXPECT_EQ(QStringLiteral("/dev/parport0"), TPpdevPortIo::DeviceName("LPT1"));
    EXPECT_EQ(QStringLiteral("/dev/parport2"), TPpdevPortIo::DeviceName("lpt3"));
    EXPECT_EQ(QStringLiteral("/dev/parport7"), TPpdevPortIo::DeviceName("/dev/parport7"));
    TPpdevPortIo io;
    QString reason;
    // A failed open leaves the handle at -1 and gives a reason made of the path, a colon and some
    // further text.
    EXPECT_FALSE(io.Open(QStringLiteral("/nonexistent/parport9"), &reason));
    EXPECT_FALSE(io.IsOpen());
    EXPECT_EQ(-1, io.Handle());
    EXPECT_TRUE(reason.startsWith(QStringLiteral("/nonexistent/parport9: "))) << reason.toStdString();
    EXPECT_GT(reason.size(), QStringLiteral("/nonexistent/parport9: ").size());
}

TEST_F(Jtag, AutoOpenTriesTheThreePortsInOrder)
{
    // LPT3 is not in the map, so it is missing; AutoOpen stops at LPT2, the first port that opens,
    // and never reaches LPT3.
    Target.Ports = {{"LPT1", TLptState::NoCable}, {"LPT2", TLptState::Board}};
    {
        TICEController port;
        EXPECT_TRUE(port.AutoOpen());
        EXPECT_EQ(TJTAGPort::Lpt2Base, port.BasePort);
        EXPECT_TRUE(port.AutoOpen());  // open already: nothing more is tried
        EXPECT_EQ((std::vector<QString>{"LPT1", "LPT2"}), Target.OpenedPorts);
    }
    EXPECT_FALSE(Target.Claimed);  // the destructor released it

    Target.OpenedPorts.clear();
    Target.Ports = {{"LPT1", TLptState::NoCable}, {"LPT2", TLptState::NoConnection}};
    TICEController port;
    // With no usable port, AutoOpen returns false and leaves BasePort at 0 and the handle at -1.
    EXPECT_FALSE(port.AutoOpen());
    EXPECT_EQ(0u, port.BasePort);
    EXPECT_EQ(-1, port.PortHandle);
    EXPECT_EQ((std::vector<QString>{"LPT1", "LPT2"}), Target.OpenedPorts);  // LPT3 is missing

    // The link reports the failure of LPT1.
    TICEComms link;
    EXPECT_EQ(8, codeOf([&] { link.Open(true); }));
    EXPECT_FALSE(link.IsOpen());
}

// TAP paths --------------------------------------------------------------

TEST_F(Jtag, TapOperationsClockTheDocumentedPaths)
{
    TICEController port;
    port.OpenDefault();

    Target.Accesses.clear();
    // ResetTAP sets control 6, then clocks five times with TMS high and once with TMS low: the
    // data writes alternate 2 and 3 (TCK low, then high) and end 0, 1, which reaches Run-Test/Idle
    // from any state.
    port.ResetTAP();
    EXPECT_EQ(TRegister::Control, Target.Accesses[0].Register);
    EXPECT_EQ(6, Target.Accesses[0].Value);
    std::vector<uint8_t> data;
    for (const sim::TPortAccess &a : Target.Accesses)
        if (a.Write && a.Register == TRegister::Data)
            data.push_back(a.Value);
    EXPECT_EQ((std::vector<uint8_t>{2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 0, 1}), data);
    EXPECT_EQ(TTapState::RunTestIdle, Target.State);

    struct TCase {
        const char *Name;
        std::function<void()> Run;
        std::vector<TClockBit> Expected;
        TTapState End;
    };
    // The cases run in order, each from the state the one before left; in the 40-bit case word 0
    // goes out first and then the low 8 bits of word 1, giving 0xA580000001.
    const TCase cases[] = {
        {"IR IDCODE to idle", [&] { port.SetInstruction(TICEController::IDCODE, true); },
         scan(irPath, 14, 4, true), TTapState::RunTestIdle},
        {"IR SCAN_N", [&] { port.SetInstruction(TICEController::SCAN_N, false); }, scan(irPath, 2, 4, false),
         TTapState::UpdateIR},
        {"DR 4 bits", [&] { const uint32_t v = 2; port.ScanDR(4, &v, nullptr, false); }, scan(drPath, 2, 4, false),
         TTapState::UpdateDR},
        {"DR 40 bits over two words",
         [&] {
             const uint32_t v[2] = {0x80000001, 0xA5};
             port.ScanDR(40, v, nullptr, true);
         },
         scan(drPath, 0xA580000001ull, 40, true), TTapState::RunTestIdle},
        {"select chain 2", [&] { port.SelectChain(2); },
         [] {
             // SelectChain shifts SCAN_N into IR and then the chain number as a 4-bit DR, with no
             // stop in Run-Test/Idle between them.
             auto c = scan(irPath, 2, 4, false);
             auto d = scan(drPath, 2, 4, false);
             c.insert(c.end(), d.begin(), d.end());
             return c;
         }(),
         TTapState::UpdateDR},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Target.Accesses.clear();
        c.Run();
        EXPECT_EQ(c.Expected, clocksOf(Target.Accesses));
        EXPECT_EQ(c.End, Target.State);
    }
    EXPECT_EQ(2u, Target.Chain);

    // The shift samples TDO once per bit, after the rising edge.
    Target.Accesses.clear();
    port.SetInstruction(TICEController::IDCODE, false);
    uint32_t id = 0;
    Target.Accesses.clear();
    port.ScanDR(32, nullptr, &id, false);
    // Only status reads are counted: each must follow a write with TCK high, and there must be
    // exactly 32, one per ID bit.
    int reads = 0;
    for (size_t i = 0; i < Target.Accesses.size(); ++i)
        if (!Target.Accesses[i].Write) {
            ++reads;
            EXPECT_EQ(TRegister::Status, Target.Accesses[i].Register);
            EXPECT_TRUE(Target.Accesses[i - 1].Value & 0x01);
        }
    EXPECT_EQ(32, reads);
    EXPECT_EQ(0x1F0F0F0Fu, id);
}

TEST_F(Jtag, ClosedPortRefusesEveryScanAndCloseReleasesTheChain)
{
    TICEController port;
    uint32_t v = 0;
    // Every operation on a closed controller raises code 1.
    EXPECT_EQ(1, codeOf([&] { port.ResetTAP(); }));
    EXPECT_EQ(1, codeOf([&] { port.ScanDR(4, &v, &v, false); }));
    EXPECT_EQ(1, codeOf([&] { port.ScanIR(4, &v, &v, true); }));
    EXPECT_EQ(1, codeOf([&] { port.SetInstruction(TICEController::BYPASS, false); }));
    EXPECT_EQ(1, codeOf([&] { port.ReadICERegister(1); }));
    EXPECT_EQ(1, codeOf([&] { port.DetectCable(); }));
    port.Close();  // nothing to release

    port.OpenDefault();
    port.SelectChain(2);
    // Close selects chain 3 and loads BYPASS before it releases the port; its last two writes are
    // control 4 and data 0xFF.
    port.Close();
    EXPECT_EQ(3u, Target.Chain);
    EXPECT_EQ(uint32_t(TICEController::BYPASS), Target.Instruction);
    const auto &log = Target.Accesses;
    ASSERT_GE(log.size(), 2u);
    EXPECT_TRUE(log[log.size() - 2].Register == TRegister::Control && log[log.size() - 2].Value == 4);
    EXPECT_TRUE(log.back().Register == TRegister::Data && log.back().Value == 0xFF);
    EXPECT_FALSE(Target.Claimed);
    EXPECT_FALSE(port.IsOpen());

    // Destroying an open controller releases it the same way.
    {
        TICEController other;
        other.OpenDefault();
        other.SelectChain(1);
    }
    EXPECT_EQ(3u, Target.Chain);
    EXPECT_EQ(uint32_t(TICEController::BYPASS), Target.Instruction);
    EXPECT_FALSE(Target.Claimed);
}

// EmbeddedICE and the core -------------------------------------------------

TEST_F(Jtag, EmbeddedIceRegistersAreWrittenAndReadThroughChainTwo)
{
    TICEController port;
    port.OpenDefault();
    port.SelectChain(2);
    port.SetInstruction(TICEController::INTEST, false);

    Target.Accesses.clear();
    // The 38-bit scan holds 32 value bits, the register number in bits 32 to 36 and the write flag
    // in bit 37, so register 13 lands as 13 << 32.
    port.WriteICERegister(13, 0xDEADBEEF);
    // One 38-bit scan: value, register, write bit.
    EXPECT_EQ(scan(drPath, 0xDEADBEEFull | 13ull << 32 | 1ull << 37, 38, false), clocksOf(Target.Accesses));
    EXPECT_EQ(0xDEADBEEFu, Target.Ice[13]);

    Target.Ice[11] = 0x12345678;
    Target.Accesses.clear();
    // A read takes two scans: the 6-bit address with the write bit clear, then 32 zero bits while
    // the value is shifted out.
    EXPECT_EQ(0x12345678u, port.ReadICERegister(11));
    // A 6-bit scan of the register and a 0 read bit, then 32 bits of zeros.
    auto expected = scan(drPath, 11, 6, false);
    const auto zeros = scan(drPath, 0, 32, false);
    expected.insert(expected.end(), zeros.begin(), zeros.end());
    EXPECT_EQ(expected, clocksOf(Target.Accesses));
    EXPECT_EQ(0x10000000u, port.ReadICERegister(TICEController::IceDccControl) & 0xF0000000u);
}

TEST_F(Jtag, ExecInstructionShiftsTheBreakpointBitFirstThenBit31Down)
{
    TICEController port;
    port.OpenDefault();
    port.SelectChain(1);
    port.SetInstruction(TICEController::INTEST, false);
    Target.Accesses.clear();
    port.ExecInstruction(0x80000005, true, true);
    // bp, then bits 31..0: 1, 1, 0 x 28, 1, 0, 1.
    uint64_t shifted = 0;
    const uint64_t value = 1ull << 32 | 0x80000005ull;
    for (int i = 0; i < 33; ++i)
        if (value >> (32 - i) & 1)
            shifted |= 1ull << i;
    EXPECT_EQ(scan(drPath, shifted, 33, true), clocksOf(Target.Accesses));
}

TEST_F(Jtag, EnterDebugHaltsTheCoreAndRunAtRestartsIt)
{
    // Starting in Thumb state checks that EnterDebug brings the core back to ARM state.
    Target.Thumb = true;
    TICEController port;
    port.OpenDefault();
    port.EnterDebug();
    EXPECT_TRUE(Target.Halted);
    EXPECT_FALSE(Target.Thumb);  // switched to ARM state
    EXPECT_EQ(0x1F0u, Target.Ice[12]);
    EXPECT_EQ(0xF7u, Target.Ice[13]);
    EXPECT_EQ(0xF0u, Target.Ice[20]);
    EXPECT_EQ(4u, Target.Ice[0]);
    EXPECT_EQ(0xFFFFFFFFu, Target.PeekWord(0xFFFFF124));

    // RunAt clears ICE registers 12 and 0, which EnterDebug set, and the core resumes at the given
    // address.
    port.RunAt(0x20000000);
    EXPECT_FALSE(Target.Halted);
    EXPECT_TRUE(Target.Running);
    EXPECT_EQ(0x20000000u, Target.RunAddress);
    EXPECT_EQ(0u, Target.Ice[12]);
    EXPECT_EQ(0u, Target.Ice[0]);
}

TEST_F(Jtag, HaltAndRestartFailures)
{
    {
        // A core that will not halt gives code 12; further down, one that will not leave debug
        // state gives code 13 and stays halted.
        Target.CanHalt = false;
        TICEController port;
        port.OpenDefault();
        QString message;
        EXPECT_EQ(12, codeOf([&] { port.EnterDebug(); }, &message));
        EXPECT_EQ(QStringLiteral("Can not enter DEBUG state."), message);
    }
    Target.CanHalt = true;
    Target.CanRestart = false;
    TICEController port;
    port.OpenDefault();
    port.EnterDebug();
    QString message;
    EXPECT_EQ(13, codeOf([&] { port.RunAt(0x20000000); }, &message));
    EXPECT_EQ(QStringLiteral("Can not exit DEBUG state."), message);
    EXPECT_TRUE(Target.Halted);
}

TEST_F(Jtag, MemoryWritesAndReadsInBytesBlocksAndWords)
{
    TICEController port;
    port.OpenDefault();
    port.EnterDebug();
    const int before = Target.SystemSpeedAccesses;

    // 3 bytes to alignment, one block of 56, two words, 3 bytes.
    QByteArray data(70, '\0');
    // From 0x20000001, 3 bytes reach the word boundary at 0x20000004, then 56 bytes (14 words), 8
    // bytes and 3 bytes make 70; writing costs 9 system-speed accesses and reading back costs 9
    // more.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + 1);
    const uint32_t address = 0x20000001;
    port.WriteMemory(address, reinterpret_cast<const uint8_t *>(data.constData()), int32_t(data.size()));
    EXPECT_EQ(9, Target.SystemSpeedAccesses - before);
    for (int i = 0; i < data.size(); ++i)
        ASSERT_EQ(uint8_t(data[i]), Target.Peek(address + i)) << i;
    // The bytes just outside the range stay 0, so nothing spills past either end.
    EXPECT_EQ(0, Target.Peek(address - 1));
    EXPECT_EQ(0, Target.Peek(address + 70));

    QByteArray back(70, '\0');
    port.ReadMemory(address, reinterpret_cast<uint8_t *>(back.data()), int32_t(back.size()));
    EXPECT_EQ(data, back);
    EXPECT_EQ(18, Target.SystemSpeedAccesses - before);

    // Little-endian words.
    const uint8_t word[4] = {0x11, 0x22, 0x33, 0x44};
    port.WriteMemory(0x30000000, word, 4);
    EXPECT_EQ(0x44332211u, Target.PeekWord(0x30000000));
    // A count of 0 writes nothing.
    port.WriteMemory(0x30000000, word, 0);  // nothing
    EXPECT_EQ(0x44332211u, Target.PeekWord(0x30000000));
}

// Debug communications channel ----------------------------------------------

TEST_F(Jtag, DccWordsBothWaysAndTimeOuts)
{
    TICEController port;
    port.OpenDefault();
    port.SelectChain(2);
    port.SetInstruction(TICEController::INTEST, false);

    EXPECT_TRUE(port.CanWriteDCC());
    EXPECT_FALSE(port.CanReadDCC());
    EXPECT_TRUE(port.WriteDCC(0x11223344));
    EXPECT_TRUE(port.WriteDCC(0x55667788));  // waits until the firmware took the first
    // DccPolls counts the polls made by the third write, which must be 2.
    Target.DccPolls = 0;
    EXPECT_TRUE(port.WriteDCC(0x99AABBCC));
    EXPECT_EQ(2, Target.DccPolls);
    // Each poll moves the simulated firmware on, so the same check gives false and then true.
    EXPECT_FALSE(port.CanWriteDCC());  // not taken yet
    EXPECT_TRUE(port.CanWriteDCC());
    EXPECT_EQ((std::vector<uint32_t>{0x11223344, 0x55667788, 0x99AABBCC}), Target.DccReceived);

    Target.DccToHost = {0xCAFEBABE, 0x01020304};
    uint32_t word = 0;
    EXPECT_TRUE(port.ReadDCC(word));
    EXPECT_EQ(0xCAFEBABEu, word);
    EXPECT_TRUE(port.ReadDCC(word));
    EXPECT_EQ(0x01020304u, word);

    // A firmware that does nothing: both ways give up after one second.
    Target.FirmwareStalled = true;
    // With the firmware stalled, the first word still goes into the empty register; the second
    // waits out DefaultLinkTimeout on the virtual clock, by less than 10 ms more, and then fails.
    EXPECT_TRUE(port.WriteDCC(1));
    const int64_t start = Clock().NowMs();
    EXPECT_FALSE(port.WriteDCC(2));
    EXPECT_GE(Clock().NowMs() - start, DefaultLinkTimeout);
    EXPECT_LT(Clock().NowMs() - start, DefaultLinkTimeout + 10);
    EXPECT_FALSE(port.ReadDCC(word));

    // No board answering: the control register reads all ones.
    Target.Ports[QStringLiteral("LPT1")] = TLptState::Unpowered;
    EXPECT_FALSE(port.CanWriteDCC());
    EXPECT_FALSE(port.CanReadDCC());
}

TEST_F(Jtag, CommsPacksFourFrameBytesPerWordLowestFirst)
{
    TICEComms link;
    uint8_t b;
    // Before Open, both Write and Read raise code 1.
    EXPECT_EQ(1, codeOf([&] { link.Write("abc", 3); }));
    EXPECT_EQ(1, codeOf([&] { link.Read(&b, 1); }));

    // Open(false) leaves chain 2 selected and INTEST loaded, ready for channel traffic.
    link.Open(false);
    EXPECT_TRUE(link.Controller->IsOpen());
    EXPECT_EQ(2u, Target.Chain);
    EXPECT_EQ(uint32_t(TICEController::INTEST), Target.Instruction);

    const uint8_t three[3] = {0xAA, 0xBB, 0xCC};
    // Bytes collect into a word sent at Flush or once more bytes follow a full word; a partial
    // word has zero high bytes, so AA BB CC goes out as 0x00CCBBAA.
    link.Write(three, 3);
    EXPECT_TRUE(Target.DccReceived.empty());
    link.Flush();
    EXPECT_EQ((std::vector<uint32_t>{0x00CCBBAA}), Target.DccReceived);

    Target.DccReceived.clear();
    const uint8_t five[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    link.Write(five, 4);
    EXPECT_TRUE(Target.DccReceived.empty());  // sent when a fifth byte comes
    link.Write(five + 4, 1);
    link.Flush();
    link.Flush();  // nothing left
    EXPECT_EQ((std::vector<uint32_t>{0x44332211, 0x00000055}), Target.DccReceived);

    Target.DccToHost = {0x44332211, 0x88776655};
    uint8_t got[6];
    // Six bytes take the first word whole and the two low bytes of the second; the rest of that
    // word is kept for later reads.
    link.Read(got, 6);
    EXPECT_EQ(0, std::memcmp(got, five, 4));
    EXPECT_EQ(0x55, got[4]);
    EXPECT_EQ(0x66, got[5]);

    // Purge of the receive side forgets the rest of the word and every waiting word.
    Target.DccToHost = {0x0A0B0C0D};
    link.Controller->CanReadDCC();  // the firmware puts the first word out
    link.Purge(TCommunication::PurgeRxClear);
    EXPECT_TRUE(Target.DccToHost.empty());
    // After the purge, a read finds nothing and raises code 4.
    EXPECT_EQ(4, codeOf([&] { link.Read(got, 1); }));

    // Draining with no late answer to wait for waits for nothing and leaves
    // what waits to the reader, which reads past stale frames whole.
    Target.DccToHost = {0x06060606, 0x07070707};
    link.Controller->CanReadDCC();
    link.Read(got, 1);
    const int64_t before = Clock().NowMs();
    link.Purge(TCommunication::PurgeDrain);
    EXPECT_EQ(Clock().NowMs(), before);
    // After one byte has been read and the drain, the next four bytes are the word's remaining
    // three bytes and then the first byte of the next word.
    link.Read(got, 4);
    EXPECT_EQ(0, std::memcmp(got, "\x06\x06\x06\x07", 4));

    // Purge of the transmit side drops collected bytes.
    Target.DccReceived.clear();
    link.Write(three, 2);
    link.Purge(TCommunication::PurgeTxClear);
    link.Flush();
    EXPECT_TRUE(Target.DccReceived.empty());

    // A new session forgets half-collected words.
    link.Write(three, 2);
    // ResetSession drops the collected bytes, just as PurgeTxClear does.
    link.ResetSession();
    link.Flush();
    EXPECT_TRUE(Target.DccReceived.empty());

    // A link filled by Assign shares the port and leaves it claimed when it closes.
    {
        TICEComms copy;
        // The copy shares the Controller pointer, so closing it leaves the port claimed; only
        // closing link releases the port and restores chain 3.
        copy.Assign(link);
        EXPECT_EQ(link.Controller, copy.Controller);
        copy.Close();
    }
    EXPECT_TRUE(Target.Claimed);

    link.Close();
    EXPECT_FALSE(Target.Claimed);
    EXPECT_EQ(3u, Target.Chain);
}

TEST_F(Jtag, LinkFramesTravelToTheSignAndBackOverTheDebugChannel)
{
    for (const int version : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(version);
        setProtocol(version);
        sim::TSimSign sign(version);
        // The simulated sign answers data shorter than 1000 bytes with "/" followed by the data,
        // so the 1500-byte request gets no data reply.
        sign.OnData = [](sim::TSimSign &s, const sim::TSimFrame &frame) {
            if (frame.Data.size() < 1000)
                s.SendData("/" + frame.Data);
        };
        Target.Sign = &sign;

        TICEComms link;
        // The channel is point to point: a reply from another group is taken.
        link.Group = 2;
        link.Open(true);
        EXPECT_EQ(version, link.ProtocolVersion);
        for (const QByteArray &request : {QByteArrayLiteral("I$INF$\x01\x02\x03\x00 and some text"),
                                          QByteArray(1500, 'x')}) {
            exchange(link, request);
        }
        // The length 18 is given because the text holds a zero byte that would end a plain C
        // string; Delivered holds every request's data in order.
        EXPECT_EQ("I$INF$" + QByteArray("\x01\x02\x03\x00 and some text", 18) + QByteArray(1500, 'x'), sign.Delivered);
        // The link's acknowledgement of the answer reaches the sign at the next poll.
        link.Controller->CanWriteDCC();
        EXPECT_GE(sign.AcksReceived, 2);
        // No frame reached the sign with a bad checksum or a bad header.
        EXPECT_EQ(0, sign.BadChecksums + sign.BadHeaders);

        link.Close();
        EXPECT_FALSE(Target.Claimed);
        // Target.Sign is cleared before sign is destroyed at the end of the pass, so the target
        // never points at a dead sign.
        Target.Sign = nullptr;
    }
}

}  // namespace
