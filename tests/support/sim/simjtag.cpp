/*
 * Simulates a JTAG board behind a parallel-port cable: TSimParport is the PortIo that MakePortIo
 * hands out, and its register accesses go to Read and Write. Rising edges of data bit 0 step the
 * TAP state machine and shift IR or DR; falling edges put out the next TDO bit. Update states act
 * on the instruction: SCAN_N picks a chain, INTEST on chain 2 reads or writes EmbeddedICE
 * registers, and INTEST on chain 1 feeds words to CoreCycle's pipeline model. DCC status polls
 * step the firmware that trades words with the sign, and Restart leaves debug state or runs one
 * pending system-speed access.
 */
#include "tests/support/sim/simjtag.h"

#include "platform/exceptions.h"
#include "tests/support/sim/simsign.h"

namespace sim {

namespace {
// Instruction register values and instruction words the board understands.
constexpr uint32_t irScanN = 2, irRestart = 4, irIntest = 12, irIdcode = 14;

// Whole 32-bit words are compared with these; CoreCycle and SystemSpeed ignore any other word.
constexpr uint32_t ldrR0Pc = 0xE59F0000, ldrbR1 = 0xE5D01000, strbR1 = 0xE5C01000;
constexpr uint32_t ldrR1 = 0xE5901000, strR1 = 0xE5801000, ldmR0R1 = 0xE8900003;
constexpr uint32_t ldmR0R14 = 0xE8907FFF, ldmR1R14 = 0xE8907FFE, stmR1R14 = 0xE8807FFE;
constexpr uint32_t movPcR0 = 0xE1A0F000, movR0D3 = 0xE3A000D3, thumbBx = 0x47784778;

// Only these six pending words run as a system-speed access at restart.
bool isMemoryAccess(uint32_t w)
{
    return w == ldrbR1 || w == strbR1 || w == ldrR1 || w == strR1 || w == ldmR1R14 || w == stmR1R14;
}

class TSimParport : public PortIo {
public:
    explicit TSimParport(TSimJtagTarget &target) : FTarget(target) {}
    ~TSimParport() override { Close(); }
    bool Open(const QString &portName, QString *reason) override
    {
        // A second Open on an open object succeeds without claiming again.
        if (FOpen)
            return true;
        FOpen = FTarget.OpenPort(portName, reason);
        return FOpen;
    }
    void Close() override
    {
        // ClosePort is called only by an object that opened, so closing an unopened object leaves
        // another object's claim alone.
        if (FOpen)
            FTarget.ClosePort();
        FOpen = false;
    }
    bool IsOpen() const override { return FOpen; }
    int Handle() const override { return FOpen ? 7 : -1; }
    uint8_t ReadPortUchar(TRegister reg) override
    {
        // Register access on a closed port throws instead of reaching the target.
        if (!FOpen)
            throw Exception(QStringLiteral("simulated port not open"));
        return FTarget.Read(reg);
    }
    void WritePortUchar(TRegister reg, uint8_t value) override
    {
        if (!FOpen)
            throw Exception(QStringLiteral("simulated port not open"));
        FTarget.Write(reg, value);
    }

private:
    TSimJtagTarget &FTarget;
    bool FOpen = false;
};
}

TSimJtagTarget::TSimJtagTarget() = default;
TSimJtagTarget::~TSimJtagTarget() = default;

std::unique_ptr<PortIo> TSimJtagTarget::MakePortIo()
{
    return std::make_unique<TSimParport>(*this);
}

uint8_t TSimJtagTarget::Peek(uint32_t address) const
{
    const auto it = Memory.find(address);
    // Bytes never written read as 0.
    return it == Memory.end() ? 0 : it->second;
}

uint32_t TSimJtagTarget::PeekWord(uint32_t address) const
{
    // Little-endian: bytes 01 02 03 04 from address upward give 0x04030201.
    return uint32_t(Peek(address)) | uint32_t(Peek(address + 1)) << 8 | uint32_t(Peek(address + 2)) << 16 |
           uint32_t(Peek(address + 3)) << 24;
}

// Port side ----------------------------------------------------------------

TLptState TSimJtagTarget::Current() const
{
    const auto it = Ports.find(FPort);
    // FPort keeps the last opened name after ClosePort, so reads and writes still see that port's
    // state.
    return it == Ports.end() ? TLptState::Missing : it->second;
}

bool TSimJtagTarget::OpenPort(const QString &name, QString *reason)
{
    const auto it = Ports.find(name);
    // One Claimed flag covers all ports: while any port is claimed, no second open succeeds, on
    // any name.
    if (it == Ports.end() || it->second == TLptState::Missing || Claimed) {
        if (reason)
            *reason = QStringLiteral("/dev/sim-%1: No such file or directory").arg(name);
        return false;
    }
    FPort = name;
    Claimed = true;
    OpenedPorts.push_back(name);
    return true;
}

void TSimJtagTarget::ClosePort()
{
    Claimed = false;
}

uint8_t TSimJtagTarget::Read(PortIo::TRegister reg)
{
    uint8_t value = 0;
    switch (reg) {
    case PortIo::TRegister::Data: value = FData; break;
    case PortIo::TRegister::Control: value = FControl; break;
    case PortIo::TRegister::Status: {
        const TLptState state = Current();
        if (state == TLptState::NoCable) {
            value = 0x78;  // inputs float high; TDO reads as 1
            break;
        }
        // With a cable, data bit 5 shows in status bit 6, and data bit 7, or an open connection,
        // in status bit 5.
        value = 0x18;
        if (FData & 0x20)
            value |= 0x40;
        if ((FData & 0x80) || state == TLptState::NoConnection)
            value |= 0x20;
        // Only a Board drives TDO; on every other state it reads as 1, which the inversion leaves
        // as bit 7 clear.
        const bool tdo = state == TLptState::Board ? FTdo : true;
        if (!tdo)
            value |= 0x80;  // the cable inverts TDO
        break;
    }
    }
    // Reads are logged with the value returned.
    if (LogAccesses)
        Accesses.push_back({reg, value, false});
    return value;
}

void TSimJtagTarget::Write(PortIo::TRegister reg, uint8_t value)
{
    // Every write is logged, even to a register the target ignores.
    if (LogAccesses)
        Accesses.push_back({reg, value, true});
    if (reg == PortIo::TRegister::Control) {
        FControl = value;
        return;
    }
    if (reg != PortIo::TRegister::Data)
        return;
    // FData is stored before the port state is checked, so a port without a Board still reads back
    // the value, but no TAP edge happens.
    const bool before = FData & 0x01;
    FData = value;
    if (Current() != TLptState::Board)
        return;
    // A rising edge passes bit 1 as TMS and bit 6 as TDI; writes that leave bit 0 unchanged do
    // nothing to the TAP.
    const bool after = value & 0x01;
    if (!before && after)
        Rising(value & 0x02, value & 0x40);
    else if (before && !after)
        Falling();
}

// TAP controller -----------------------------------------------------------

int TSimJtagTarget::DrLength() const
{
    switch (Instruction) {
    case irIdcode: return 32;
    case irScanN: return 4;
    case irIntest:
    case 0:
        // Chain 2's 38 bits are 32 data, 5 address and a write bit, as UpdateDR reads them; chain
        // 1 is 32 bus bits plus the breakpoint bit.
        return Chain == 1 ? 33 : Chain == 2 ? 38 : 1;
    default: return 1;
    }
}

void TSimJtagTarget::Rising(bool tms, bool tdi)
{
    using S = TTapState;
    // Capture and shift act on the state the TAP is in before this edge moves it.
    switch (State) {
    case S::CaptureDR: CaptureDR(); break;
    case S::ShiftDR: {
        const int n = DrLength();
        // TDI enters at bit n-1 and bits move toward bit 0, which Falling puts on TDO; with n 4,
        // FShift 0b1000 and TDI 1 give 0b1100.
        FShift = (FShift >> 1) | (uint64_t(tdi) << (n - 1));
        // The mask keeps n bits; n of 64 is handled apart, because shifting 1ull by 64 is
        // undefined.
        FShift &= (n == 64 ? ~0ull : (1ull << n) - 1);
        break;
    }
    case S::CaptureIR: FIrShift = 0x1; break;
    case S::ShiftIR: FIrShift = ((FIrShift >> 1) | (uint32_t(tdi) << 3)) & 0xF; break;
    default: break;
    }
    // Rows follow the declared order of TTapState, column 0 for TMS low and 1 for TMS high.
    static const S next[16][2] = {
        {S::RunTestIdle, S::TestLogicReset}, {S::RunTestIdle, S::SelectDR},
        {S::CaptureDR, S::SelectIR},         {S::ShiftDR, S::Exit1DR},
        {S::ShiftDR, S::Exit1DR},            {S::PauseDR, S::UpdateDR},
        {S::PauseDR, S::Exit2DR},            {S::ShiftDR, S::UpdateDR},
        {S::RunTestIdle, S::SelectDR},       {S::CaptureIR, S::TestLogicReset},
        {S::ShiftIR, S::Exit1IR},            {S::ShiftIR, S::Exit1IR},
        {S::PauseIR, S::UpdateIR},           {S::PauseIR, S::Exit2IR},
        {S::ShiftIR, S::UpdateIR},           {S::RunTestIdle, S::SelectDR},
    };
    const S before = State;
    State = next[int(State)][tms ? 1 : 0];
    // Update and reset act on entering the new state. RESTART acts only on entering RunTestIdle
    // from another state, so extra idle clocks do not repeat it.
    if (State == S::UpdateDR)
        UpdateDR();
    else if (State == S::UpdateIR)
        UpdateIR();
    else if (State == S::TestLogicReset)
        Instruction = irIdcode;
    else if (State == S::RunTestIdle && before != S::RunTestIdle && Instruction == irRestart)
        Restart();
}

void TSimJtagTarget::Falling()
{
    // TDO changes on the falling edge, giving the bit at position 0 before the next rising edge
    // shifts; in other states it keeps its value.
    if (State == TTapState::ShiftDR)
        FTdo = FShift & 1;
    else if (State == TTapState::ShiftIR)
        FTdo = FIrShift & 1;
}

void TSimJtagTarget::UpdateIR()
{
    // The 4-bit value is taken as is; an unknown one gets a 1-bit register that captures 0 and
    // does nothing on update.
    Instruction = FIrShift;
}

void TSimJtagTarget::CaptureDR()
{
    switch (Instruction) {
    case irIdcode: FShift = IdCode; return;
    case irScanN: FShift = 0x8; return;
    case irIntest:
        if (Chain == 2) {
            // The register picked by the last read request fills bits 0-31, with its address
            // above. Capturing registers 4 and 5 has side effects, so each capture is one DCC poll
            // or read.
            FShift = ReadIce(FReadAddress) | uint64_t(FReadAddress) << 32;
            return;
        }
        if (Chain == 1) {
            // The bus value, bit j at position 32 - j; position 0 is the breakpoint bit.
            const auto it = FOutputs.find(FCycle);
            const uint32_t bus = it == FOutputs.end() ? 0 : it->second;
            FShift = 0;
            // Bus bit 0 lands at position 32 and bit 31 at position 1.
            for (int j = 0; j < 32; ++j)
                if (bus >> j & 1)
                    FShift |= 1ull << (32 - j);
            return;
        }
        [[fallthrough]];
    default: FShift = 0; return;
    }
}

void TSimJtagTarget::UpdateDR()
{
    if (Instruction == irScanN) {
        // The chain chosen here is used by later INTEST captures and updates.
        Chain = uint32_t(FShift & 0xF);
        return;
    }
    if (Instruction != irIntest)
        return;
    if (Chain == 2) {
        // Bits 32-36 give the register and bit 37 the write flag; without it, the update only
        // chooses what the next capture reads.
        const uint32_t address = uint32_t(FShift >> 32) & 0x1F;
        if ((FShift >> 37) & 1)
            WriteIce(address, uint32_t(FShift));
        else
            FReadAddress = address;
    } else if (Chain == 1) {
        uint32_t word = 0;
        // This undoes the capture's reversed order; bit 0 of the shift is the breakpoint flag for
        // CoreCycle.
        for (int j = 0; j < 32; ++j)
            if (FShift >> (32 - j) & 1)
                word |= 1u << j;
        CoreCycle(word, FShift & 1);
    }
}

// EmbeddedICE and the DCC ----------------------------------------------------

uint32_t TSimJtagTarget::ReadIce(uint32_t reg)
{
    switch (reg) {
    case 1: return (Halted ? 0x09u : 0u) | (Thumb ? 0x10u : 0u);
    case 4: {
        // Bit 0 shows a host word not yet taken, bit 1 a target word waiting.
        const uint32_t value = 0x10000000u | (FHostWordFull ? 1u : 0u) | (FTargetWordFull ? 2u : 0u);
        // The status is taken before the firmware step, so a change it makes shows at the next
        // poll.
        ++DccPolls;
        // The firmware moves on between two polls.
        FirmwareStep();
        return value;
    }
    case 5:
        // Reading empties the target word, so the next FirmwareStep can load another.
        FTargetWordFull = false;
        return FTargetWord;
    // Other registers read back what WriteIce stored.
    default: return Ice[reg];
    }
}

void TSimJtagTarget::WriteIce(uint32_t reg, uint32_t value)
{
    // A second write before the firmware takes the first overwrites FHostWord, while DccReceived
    // keeps both.
    if (reg == 5) {
        FHostWord = value;
        FHostWordFull = true;
        DccReceived.push_back(value);
        return;
    }
    // Any other write may arm the watchpoint, so each one is followed by the breakpoint check.
    Ice[reg] = value;
    CheckBreakpoint();
}

void TSimJtagTarget::FirmwareStep()
{
    // A stalled or halted firmware leaves both words and their flags as they are.
    if (FirmwareStalled || Halted)
        return;
    if (FHostWordFull) {
        FHostWordFull = false;
        if (Sign) {
            QByteArray bytes;
            // Lowest byte first: 0x04030201 feeds bytes 01 02 03 04.
            for (int i = 0; i < 4; ++i)
                bytes.append(char(FHostWord >> (8 * i)));
            Sign->Feed(bytes);
        }
    }
    // The sign's output, including a reply to the word just fed, is queued before the target word
    // is refilled.
    if (Sign)
        for (const TSimOutput &out : Sign->TakeOutput())
            for (const char c : out.Bytes)
                FSignBytes.push_back(uint8_t(c));
    // The target word is refilled only after the program has read it, and queued DccToHost words
    // go before sign bytes.
    if (FTargetWordFull)
        return;
    if (!DccToHost.empty()) {
        FTargetWord = DccToHost.front();
        DccToHost.pop_front();
        FTargetWordFull = true;
    } else if (!FSignBytes.empty()) {
        // Fewer than four bytes left: the rest of the word is zero.
        FTargetWord = 0;
        for (int i = 0; i < 4 && !FSignBytes.empty(); ++i) {
            FTargetWord |= uint32_t(FSignBytes.front()) << (8 * i);
            FSignBytes.pop_front();
        }
        FTargetWordFull = true;
    }
}

// The core -------------------------------------------------------------------

void TSimJtagTarget::CheckBreakpoint()
{
    // Watchpoint 0 enabled on every address: the next fetch stops the core.
    if (Halted || !CanHalt)
        return;
    if ((Ice[12] & 0x100) && Ice[9] == 0xFFFFFFFF) {
        // Halting drops the pipeline, so loads and outputs scheduled earlier cannot reach the
        // debug sequence.
        Halted = true;
        Running = false;
        FLoads.clear();
        FOutputs.clear();
        FNextSystemSpeed = false;
        FHavePending = false;
    }
}

void TSimJtagTarget::CoreCycle(uint32_t word, bool breakpoint)
{
    // Words clocked in while the core runs are ignored and do not advance the cycle count.
    if (!Halted)
        return;
    const uint64_t c = FCycle++;
    // CaptureDR already used this cycle's output before this update, so it is erased now.
    FOutputs.erase(c);
    // A word due as a load is data: it goes into its register and is not decoded.
    if (const auto it = FLoads.find(c); it != FLoads.end()) {
        Registers[it->second] = word;
        FLoads.erase(it);
        return;
    }
    // The word after one with the breakpoint bit is kept as the pending system-speed instruction
    // for Restart.
    if (FNextSystemSpeed) {
        FNextSystemSpeed = false;
        FHavePending = true;
        FPending = word;
        return;
    }
    switch (word) {
    // Loads and stores meet the bus three cycles later; an LDM of r0-r14 at cycle 10 takes r0 at
    // 13 through r14 at 27.
    case ldrR0Pc: FLoads[c + 3] = 0; break;
    case ldmR0R1:
        FLoads[c + 3] = 0;
        FLoads[c + 4] = 1;
        break;
    case ldmR0R14:
        for (int i = 0; i <= 14; ++i)
            FLoads[c + 3 + i] = i;
        break;
    case ldmR1R14:
        for (int i = 0; i < 14; ++i)
            FLoads[c + 3 + i] = i + 1;
        break;
    case strR1: FOutputs[c + 3] = Registers[1]; break;
    case stmR1R14:
        for (int i = 0; i < 14; ++i)
            FOutputs[c + 3 + i] = Registers[i + 1];
        break;
    case movPcR0: Registers[15] = Registers[0]; break;
    case movR0D3: Registers[0] = 0xD3; break;
    case thumbBx: Thumb = false; break;
    default: break;
    }
    // The breakpoint bit marks the next word, not this one.
    if (breakpoint)
        FNextSystemSpeed = true;
}

void TSimJtagTarget::SystemSpeed(uint32_t instruction)
{
    uint32_t *r = Registers;
    switch (instruction) {
    // r0 holds the address and r1, or r1-r14, the data; words are stored little-endian.
    case ldrbR1: r[1] = Peek(r[0]); break;
    case strbR1: Memory[r[0]] = uint8_t(r[1]); break;
    case ldrR1: r[1] = PeekWord(r[0]); break;
    case strR1:
        for (int i = 0; i < 4; ++i)
            Memory[r[0] + i] = uint8_t(r[1] >> (8 * i));
        break;
    case ldmR1R14:
        for (int k = 0; k < 14; ++k)
            r[k + 1] = PeekWord(r[0] + 4 * k);
        break;
    case stmR1R14:
        for (int k = 0; k < 14; ++k)
            for (int i = 0; i < 4; ++i)
                Memory[r[0] + 4 * k + i] = uint8_t(r[k + 1] >> (8 * i));
        break;
    default: break;
    }
}

void TSimJtagTarget::Restart()
{
    if (!Halted)
        return;
    // Clearing the pipeline first keeps words scanned before RESTART out of the next debug
    // session.
    FLoads.clear();
    FOutputs.clear();
    FNextSystemSpeed = false;
    if (FHavePending) {
        FHavePending = false;
        if (isMemoryAccess(FPending)) {
            // The access runs at system speed and the core stops again.
            SystemSpeed(FPending);
            ++SystemSpeedAccesses;
            return;
        }
        // A pending move to PC sets where the core will run.
        if (FPending == movPcR0)
            Registers[15] = Registers[0];
    }
    // With CanRestart off the core stays halted, though a pending PC move has already taken
    // effect.
    if (!CanRestart)
        return;
    Halted = false;
    Running = true;
    // The core runs from r15, and the watchpoint, if still armed, halts it again at once.
    RunAddress = Registers[15];
    CheckBreakpoint();
}

}  // namespace sim
