/*
 * Drives an ARM core's JTAG port by bit-banging a parallel port, and builds on it a byte link to
 * the board's firmware. TJTAGPort claims the port through DriverLibrary and checks the cable
 * loopbacks. It then clocks TMS and TDI one bit at a time to walk the TAP through instruction and
 * data scans. TICEController uses those scans to select scan chains, reach EmbeddedICE registers,
 * feed words to the halted core for memory access, and poll the debug communications channel.
 * TICEComms packs link bytes four to a DCC word and relies on chain 2 with INTEST staying selected
 * after its Open, since the DCC calls select no chain themselves.
 */
#include "signlink/armjtag.h"

#include "foundation/kqexception.h"
#include "foundation/utilit.h"
#include "platform/clock.h"
#include "platform/portio.h"

#include <algorithm>

// Overwritten by every CheckIDCode, so after an Open that fails with ecJtagIdUnmatch it still
// holds the code that did not match.
uint32_t JtagIdCode = 0;

namespace {
using TRegister = PortIo::TRegister;

// "Can not open the com port." with the system's reason behind it.
class EPortOpenError : public EKqappException {
public:
    // The reason goes in parentheses after the standard message; an empty reason leaves the
    // message unchanged.
    explicit EPortOpenError(const QString &reason) : EKqappException(ecCanNotOpenPort)
    {
        if (!reason.isEmpty())
            SetMessage(Message() + QStringLiteral(" (") + reason + QLatin1Char(')'));
    }
};

// Any base other than the three listed throws ecInvalidPortNumber, including the 0 that AutoOpen
// leaves behind after a failed attempt.
QString portNameOf(uint32_t base)
{
    switch (base) {
    case TJTAGPort::Lpt1Base: return QStringLiteral("LPT1");
    case TJTAGPort::Lpt2Base: return QStringLiteral("LPT2");
    case TJTAGPort::Lpt3Base: return QStringLiteral("LPT3");
    default: throw EKqappException(EKqappException::ecInvalidPortNumber);
    }
}

void putWord(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t getWord(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
}

// TJTAGPort --------------------------------------------------------------

TJTAGPort::TJTAGPort() : DriverLibrary(CreatePortIo()) {}

TJTAGPort::~TJTAGPort()
{
    // The virtual Close of a derived class is gone by now: release the port only.
    if (IsOpen())
        ReleasePort();
    // The driver is dropped only after ReleasePort, which still needs it for the last writes to
    // the lines.
    DriverLibrary.reset();
}

void TJTAGPort::Open()
{
    if (IsOpen())
        return;
    const QString name = portNameOf(BasePort);
    QString reason;
    if (!DriverLibrary->Open(name, &reason))
        throw EPortOpenError(reason);
    PortHandle = DriverLibrary->Handle();
    // Once the driver is open, every failure releases the port before rethrowing, so PortHandle is
    // -1 again and AutoOpen can try the next base.
    try {
        // The cable is tested before any TAP traffic, so a missing cable is reported as ecNoCable
        // or ecNoJtagConnection rather than as an unmatched identification code.
        switch (DetectCable()) {
        case CableNone: throw EKqappException(EKqappException::ecNoCable);
        case CableNoConnection: throw EKqappException(EKqappException::ecNoJtagConnection);
        default: break;
        }
        ResetTAP();
        if (!CheckIDCode())
            throw EKqappException(EKqappException::ecJtagIdUnmatch);
    } catch (...) {
        ReleasePort();
        throw;
    }
}

void TJTAGPort::Close()
{
    if (IsOpen())
        ReleasePort();
}

void TJTAGPort::ReleasePort()
{
    try {
        // Write failures are swallowed so that the driver is still closed and PortHandle still
        // cleared, leaving IsOpen false.
        DriverLibrary->WritePortUchar(TRegister::Control, ControlIdle);
        DriverLibrary->WritePortUchar(TRegister::Data, DataReleased);
    } catch (const std::exception &) {
        // A port that fails now is released all the same.
    }
    DriverLibrary->Close();
    PortHandle = -1;
}

bool TJTAGPort::AutoOpen()
{
    if (IsOpen())
        return true;
    // BasePort is set before each attempt because Open reads it; on failure it returns to 0, so
    // when all three fail BasePort stays 0.
    for (const uint32_t base : {Lpt1Base, Lpt2Base, Lpt3Base}) {
        BasePort = base;
        try {
            Open();
            return true;
        } catch (const std::exception &) {
            PortHandle = -1;
            BasePort = 0;
        }
    }
    return false;
}

void TJTAGPort::OpenDefault()
{
    // Unlike AutoOpen, nothing catches here, so the exception of the LPT1 attempt reaches the
    // caller.
    BasePort = Lpt1Base;
    Open();
}

void TJTAGPort::CheckOpen() const
{
    if (!IsOpen())
        throw EKqappException(EKqappException::ecPortNotOpen);
}

void TJTAGPort::WriteData(uint8_t value)
{
    DriverLibrary->WritePortUchar(TRegister::Data, value);
}

void TJTAGPort::WriteControl(uint8_t value)
{
    DriverLibrary->WritePortUchar(TRegister::Control, value);
}

uint8_t TJTAGPort::ReadStatus()
{
    return DriverLibrary->ReadPortUchar(TRegister::Status);
}

// With data 0, both loop inputs must read low: a high loop 1 input gives CableNone and a high loop
// 2 input gives CableNoConnection. Each loop output is then raised alone and must show on its
// input, with the same two results. Data returns to 0xFF only on success.
int TJTAGPort::DetectCable()
{
    CheckOpen();
    WriteControl(ControlIdle);
    WriteData(0);
    const uint8_t idle = ReadStatus();
    if (idle & StatusLoop1In)
        return CableNone;
    if (idle & StatusLoop2In)
        return CableNoConnection;
    WriteData(PinLoop1Out);
    if (!(ReadStatus() & StatusLoop1In))
        return CableNone;
    WriteData(PinLoop2Out);
    if (!(ReadStatus() & StatusLoop2In))
        return CableNoConnection;
    WriteData(DataReleased);
    return CableOk;
}

bool TJTAGPort::ClockBit(bool tms, bool tdi, bool sample)
{
    // TMS and TDI are set with TCK low, then TCK rises with them unchanged; TDO is read after that
    // edge and inverted because the status pin is.
    const uint8_t lines = uint8_t((tms ? PinTMS : 0) | (tdi ? PinTDI : 0));
    WriteData(lines);
    WriteData(lines | PinTCK);
    return sample && !(ReadStatus() & StatusTDO);
}

void TJTAGPort::ResetTAP()
{
    CheckOpen();
    WriteControl(ControlDriven);
    // Five clocks with TMS high reach Test-Logic-Reset from any TAP state; the sixth, with TMS
    // low, stops in Run-Test/Idle.
    for (int i = 0; i < 5; ++i)
        ClockBit(true, false, false);
    ClockBit(false, false, false);
}

void TJTAGPort::Shift(int bits, const uint32_t *input, uint32_t *output)
{
    // Output words are zeroed first because only 1 bits are ORed in below; for 33 bits, two words
    // are cleared.
    if (output)
        std::fill(output, output + (bits + 31) / 32, 0u);
    for (int i = 0; i < bits; ++i) {
        const bool tdi = input && ((input[i / 32] >> (i % 32)) & 1);
        // TMS rises with the last bit to leave the shift state; with 38 bits, bit 37 comes from
        // input[1] bit 5 and goes out with TMS high.
        if (ClockBit(i == bits - 1, tdi, output != nullptr))
            output[i / 32] |= 1u << (i % 32);
    }
}

void TJTAGPort::ScanDR(int bits, const uint32_t *input, uint32_t *output, bool toIdle)
{
    CheckOpen();
    // A scan starts either from Update-DR/IR or from Run-Test/Idle, and TMS high moves both to
    // Select-DR, so toIdle false chains scans back to back.
    ClockBit(true, false, false);   // Select-DR
    ClockBit(false, false, false);  // Capture-DR
    ClockBit(false, false, false);  // Shift-DR
    Shift(bits, input, output);     // ends in Exit1-DR
    ClockBit(true, false, false);   // Update-DR
    if (toIdle)
        ClockBit(false, false, false);
}

void TJTAGPort::ScanIR(int bits, const uint32_t *input, uint32_t *output, bool toIdle)
{
    CheckOpen();
    ClockBit(true, false, false);   // Select-DR
    ClockBit(true, false, false);   // Select-IR
    ClockBit(false, false, false);  // Capture-IR
    ClockBit(false, false, false);  // Shift-IR
    Shift(bits, input, output);     // ends in Exit1-IR
    ClockBit(true, false, false);   // Update-IR
    if (toIdle)
        ClockBit(false, false, false);
}

void TJTAGPort::SetInstruction(uint32_t instruction, bool toIdle)
{
    // The instruction register is 4 bits wide, so only the low four bits of instruction are
    // shifted.
    ScanIR(4, &instruction, nullptr, toIdle);
}

// TICEController ---------------------------------------------------------

TICEController::~TICEController()
{
    if (IsOpen())
        Close();
}

uint32_t TICEController::ReadIDCode()
{
    SetInstruction(IDCODE, false);
    uint32_t id = 0;
    ScanDR(32, nullptr, &id, false);
    return id;
}

bool TICEController::CheckIDCode()
{
    JtagIdCode = ReadIDCode();
    return JtagIdCode == IdCodeA || JtagIdCode == IdCodeB;
}

void TICEController::Close()
{
    if (!IsOpen())
        return;
    try {
        SelectChain(3);
        SetInstruction(BYPASS, false);
    } catch (const std::exception &) {
        // The port is released whatever the core made of it.
    }
    TJTAGPort::Close();
}

void TICEController::SelectChain(uint32_t chain)
{
    SetInstruction(SCAN_N, false);
    // SCAN_N must be in the instruction register before the 4-bit chain number is scanned into the
    // data path.
    ScanDR(4, &chain, nullptr, false);
}

uint32_t TICEController::ReadICERegister(uint32_t reg)
{
    // The first scan loads the register address; the second shifts 32 zeros and captures the
    // register's content into value.
    const uint32_t address = reg & 0x1F;  // and a 0 read bit above it
    ScanDR(6, &address, nullptr, false);
    const uint32_t zeros = 0;
    uint32_t value = 0;
    ScanDR(32, &zeros, &value, false);
    return value;
}

void TICEController::WriteICERegister(uint32_t reg, uint32_t value)
{
    // Chain 2 is 38 bits: value in bits 0 to 31, the address in bits 32 to 36, and bit 37 set for
    // a write; register 12 gives input[1] = 0x2C.
    const uint32_t input[2] = {value, (reg & 0x1F) | 0x20};
    ScanDR(38, input, nullptr, false);
}

uint32_t TICEController::ExecInstruction(uint32_t word, bool breakpoint, bool toIdle)
{
    // Chain 1 takes the breakpoint bit first, then data bit 31 down to bit 0.
    uint8_t bytes[8] = {};
    putWord(bytes, word);
    bytes[4] = breakpoint ? 1 : 0;
    // The same 33-bit reversal is applied to the captured bits, and only the low 32 bits of that
    // result are returned.
    ReverseBits(33, bytes, sizeof bytes);
    const uint32_t input[2] = {getWord(bytes), getWord(bytes + 4)};
    uint32_t output[2] = {};
    ScanDR(33, input, output, toIdle);
    putWord(bytes, output[0]);
    putWord(bytes + 4, output[1]);
    ReverseBits(33, bytes, sizeof bytes);
    return getWord(bytes);
}

void TICEController::EnterDebug()
{
    SelectChain(2);
    SetInstruction(INTEST, false);
    // Watchpoint 0 breaks on any instruction fetch; interrupts stay off.
    WriteICERegister(IceWp0ControlValue, 0xF0);
    WriteICERegister(IceWp1ControlValue, 0xF0);
    WriteICERegister(IceWp0AddressMask, 0xFFFFFFFF);
    WriteICERegister(IceWp0DataMask, 0xFFFFFFFF);
    WriteICERegister(IceWp0ControlMask, 0xF7);
    WriteICERegister(IceWp0ControlValue, 0x1F0);
    WriteICERegister(IceDebugControl, 4);

    // The Thumb bit is read once the watchpoints and debug control have been written; a core
    // stopped in Thumb state is fed Thumb words before DebugAck is checked.
    if (ReadICERegister(IceDebugStatus) & StatusThumb) {
        // Back to ARM state through a Thumb branch.
        SelectChain(1);
        SetInstruction(INTEST, false);
        ExecInstruction(ThumbStoreR0, false, false);
        ExecInstruction(ThumbMovePcToR0, false, false);
        ExecInstruction(ThumbStoreR0, false, true);
        ExecInstruction(ThumbNop, false, true);
        ExecInstruction(ThumbBranchToArm, false, true);
        ExecInstruction(ThumbNop, false, true);
        ExecInstruction(ThumbNop, false, true);
        SelectChain(2);
        SetInstruction(INTEST, false);
    }
    // DebugAck is read once with no retry, so a core that halts after this read fails with
    // ecCanNotEnterDebug.
    if (!(ReadICERegister(IceDebugStatus) & StatusDebugAck))
        throw EKqappException(EKqappException::ecCanNotEnterDebug);

    // Supervisor mode, interrupts off.
    SelectChain(1);
    SetInstruction(INTEST, false);
    ExecInstruction(ArmMoveD3ToR0, false, false);
    ExecInstruction(ArmMoveR0ToCpsr, false, false);
    ExecInstruction(ArmMoveR0ToSpsr, false, false);

    uint8_t word[4];
    ReadMemory(0, word, 4);
    const uint8_t allOnes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    WriteMemory(0xFFFFF124, allOnes, 4);
}

void TICEController::LoadR0(uint32_t address)
{
    // The load takes r0 from the pipeline, so the address goes in as a data word after two no-ops;
    // the flagged final no-op lets the next word run at system speed.
    ExecInstruction(ArmLoadR0FromPipeline, false, false);
    ExecInstruction(ArmNop, false, false);
    ExecInstruction(ArmNop, false, false);
    ExecInstruction(address, false, false);
    ExecInstruction(ArmNop, false, false);
    ExecInstruction(ArmNop, false, false);
    ExecInstruction(ArmNop, true, false);
}

void TICEController::RunAt(uint32_t address)
{
    SelectChain(1);
    SetInstruction(INTEST, false);
    LoadR0(address);

    SelectChain(2);
    SetInstruction(INTEST, false);
    // Watchpoint 0 and debug control are cleared before leaving, so the core does not break again
    // on its next fetch.
    WriteICERegister(IceWp0ControlValue, 0);
    WriteICERegister(IceWp0ControlMask, 0);
    WriteICERegister(IceDebugControl, 0);

    SelectChain(1);
    SetInstruction(INTEST, false);
    // r0 already holds address from LoadR0; RESTART with toIdle passes Run-Test/Idle, where the
    // core leaves debug state.
    ExecInstruction(ArmMoveR0ToPc, false, false);
    SetInstruction(RESTART, true);

    SelectChain(2);
    SetInstruction(INTEST, false);
    // DebugAck still set after the restart means the core stayed halted.
    if (ReadICERegister(IceDebugStatus) & StatusDebugAck)
        throw EKqappException(EKqappException::ecCanNotExitDebug);
}

void TICEController::SystemSpeed(uint32_t instruction)
{
    // RESTART through Run-Test/Idle lets the core execute the word just clocked in, and INTEST is
    // selected again for the words that follow.
    ExecInstruction(instruction, false, false);
    SetInstruction(RESTART, true);
    SetInstruction(INTEST, false);
}

void TICEController::ReadBlock(uint32_t address, uint8_t *buffer)
{
    LoadR0(address);
    // The load-multiple fills r1 to r14, which is why BlockWords is 14; after the store-multiple
    // and two no-ops, each further no-op captures one stored word.
    SystemSpeed(ArmLoadR1ToR14);
    ExecInstruction(ArmStoreR1ToR14, false, false);
    ExecInstruction(ArmNop, false, false);
    ExecInstruction(ArmNop, false, false);
    for (int32_t i = 0; i < BlockWords; ++i)
        putWord(buffer + 4 * i, ExecInstruction(ArmNop, false, false));
}

uint32_t TICEController::ReadWord(uint32_t address)
{
    LoadR0(address);
    SystemSpeed(ArmLoadWordR1);
    ExecInstruction(ArmStoreWordR1, false, false);
    ExecInstruction(ArmNop, false, false);
    ExecInstruction(ArmNop, false, false);
    // The stored r1 shows on the bus at the third no-op after the store instruction.
    return ExecInstruction(ArmNop, false, false);
}

uint8_t TICEController::ReadByteAt(uint32_t address)
{
    LoadR0(address);
    SystemSpeed(ArmLoadByteR1);
    ExecInstruction(ArmStoreWordR1, false, false);
    ExecInstruction(ArmNop, false, false);
    ExecInstruction(ArmNop, false, false);
    // Only the low byte of the captured word is returned.
    return uint8_t(ExecInstruction(ArmNop, false, false));
}

void TICEController::ReadMemory(uint32_t address, uint8_t *buffer, int32_t count)
{
    SelectChain(1);
    SetInstruction(INTEST, false);
    // Worked case: address 0x102 with count 70 reads two single bytes to reach 0x104, then one
    // 56-byte block, then three words, leaving count 0.
    while (count > 0 && address % 4 != 0) {
        *buffer++ = ReadByteAt(address++);
        --count;
    }
    for (; count >= 4 * BlockWords; count -= 4 * BlockWords) {
        ReadBlock(address, buffer);
        address += 4 * BlockWords;
        buffer += 4 * BlockWords;
    }
    for (; count >= 4; count -= 4) {
        putWord(buffer, ReadWord(address));
        address += 4;
        buffer += 4;
    }
    for (; count > 0; --count)
        *buffer++ = ReadByteAt(address++);
}

void TICEController::WriteBlock(uint32_t address, const uint8_t *buffer)
{
    // No LoadR0 is needed: the debug-speed load-multiple takes the address into r0 and the 14
    // buffer words into r1 to r14 straight from the bus, and the last no-op carries the breakpoint
    // flag for the system-speed store.
    ExecInstruction(ArmLoadR0ToR14, false, false);
    ExecInstruction(ArmNop, false, false);
    ExecInstruction(ArmNop, false, false);
    ExecInstruction(address, false, false);
    for (int32_t i = 0; i < BlockWords; ++i)
        ExecInstruction(getWord(buffer + 4 * i), false, false);
    ExecInstruction(ArmNop, false, false);
    ExecInstruction(ArmNop, false, false);
    ExecInstruction(ArmNop, true, false);
    SystemSpeed(ArmStoreR1ToR14);
}

void TICEController::WriteWord(uint32_t address, uint32_t value, uint32_t storeInstruction)
{
    // Address and value enter r0 and r1 from the bus; storeInstruction chooses a byte or word
    // store, and a byte store writes the value's low byte.
    ExecInstruction(ArmLoadR0R1, false, false);
    ExecInstruction(ArmNop, false, false);
    ExecInstruction(ArmNop, false, false);
    ExecInstruction(address, false, false);
    ExecInstruction(value, false, false);
    ExecInstruction(ArmNop, false, false);
    ExecInstruction(ArmNop, false, false);
    ExecInstruction(ArmNop, true, false);
    SystemSpeed(storeInstruction);
}

void TICEController::WriteMemory(uint32_t address, const uint8_t *buffer, int32_t count)
{
    SelectChain(1);
    SetInstruction(INTEST, false);
    while (count > 0 && address % 4 != 0) {
        // Bytes before the first word boundary and after the last full word are written one at a
        // time with the byte store, split the same way ReadMemory splits its reads.
        WriteWord(address++, *buffer++, ArmStoreByteR1);
        --count;
    }
    for (; count >= 4 * BlockWords; count -= 4 * BlockWords) {
        WriteBlock(address, buffer);
        address += 4 * BlockWords;
        buffer += 4 * BlockWords;
    }
    for (; count >= 4; count -= 4) {
        WriteWord(address, getWord(buffer), ArmStoreWordR1);
        address += 4;
        buffer += 4;
    }
    for (; count > 0; --count)
        WriteWord(address++, *buffer++, ArmStoreByteR1);
}

bool TICEController::CanWriteDCC()
{
    const uint32_t control = ReadICERegister(IceDccControl);
    return control != NoBoard && !(control & DccWriteBusy);
}

bool TICEController::CanReadDCC()
{
    const uint32_t control = ReadICERegister(IceDccControl);
    // All ones would have DccReadReady set, so the NoBoard test keeps a missing board from looking
    // like waiting data.
    return control != NoBoard && (control & DccReadReady);
}

template <class F>
bool TICEController::WaitFor(F ready, int64_t timeoutMs)
{
    // Differences of the monotonic 64-bit clock: no wrap to care about.
    const int64_t start = Clock().NowMs();
    // ready is polled at least once even with a timeout of 0, then every millisecond until
    // timeoutMs has passed.
    for (;;) {
        if (ready())
            return true;
        if (Clock().NowMs() - start >= timeoutMs)
            return false;
        Clock().Sleep(1);
    }
}

bool TICEController::WriteDCC(uint32_t word)
{
    if (!WaitFor([this] { return CanWriteDCC(); }))
        return false;
    WriteICERegister(IceDccData, word);
    return true;
}

bool TICEController::ReadDCC(uint32_t &word)
{
    return ReadDCCFor(word, DefaultLinkTimeout);
}

bool TICEController::ReadDCCFor(uint32_t &word, int64_t timeoutMs)
{
    if (!WaitFor([this] { return CanReadDCC(); }, timeoutMs))
        return false;
    word = ReadICERegister(IceDccData);
    return true;
}

// TICEComms --------------------------------------------------------------

TICEComms::TICEComms() : Controller(std::make_shared<TICEController>()) {}

TICEComms::~TICEComms()
{
    if (IsOpen())
        Close();
}

void TICEComms::Open(bool sync)
{
    CheckUserBreak();
    CheckAddressing();
    // A controller shared through Assign may already be open; in that case no port is claimed
    // again.
    if (!Controller->IsOpen()) {
        // No port claimed: the failure shown is the one of LPT1.
        if (!Controller->AutoOpen())
            Controller->OpenDefault();
    }
    // Chain 2 with INTEST is left selected for the DCC register accesses made by ReadByte and
    // WriteByte.
    Controller->SelectChain(2);
    Controller->SetInstruction(TICEController::INTEST, false);
    TCommunication::Open(sync);
}

void TICEComms::Close()
{
    // A shared controller is left open for the other link that holds it.
    if (!Shared)
        Controller->Close();
    TCommunication::Close();
}

void TICEComms::Assign(const TCommunication &other)
{
    TCommunication::Assign(other);
    // Partly filled DCC words are taken over too, so bytes buffered by the other link are not
    // lost.
    if (const auto *ice = dynamic_cast<const TICEComms *>(&other)) {
        Controller = ice->Controller;
        InCount = ice->InCount;
        OutCount = ice->OutCount;
        InWord = ice->InWord;
        OutWord = ice->OutWord;
    }
}

void TICEComms::ResetSession()
{
    TCommunication::ResetSession();
    InCount = 0;
    OutCount = 0;
    InWord = 0;
    OutWord = 0;
}

bool TICEComms::AcceptFrame()
{
    const uint8_t *h = RxHeader();
    if (h[0] != uint8_t(Marker))
        return false;
    // Older protocol versions accept only the expected sequence number or the next one, compared
    // modulo 256: with RxSequence 255, both 255 and 0 pass.
    if (ProtocolVersion < 2 && RxSynced) {
        const uint8_t seq = h[2];
        if (seq != uint8_t(RxSequence) && seq != uint8_t(RxSequence + 1))
            return false;
    }
    return true;
}

uint8_t TICEComms::ReadByte()
{
    // A new DCC word is fetched only when the previous one is used up; its bytes come out lowest
    // first, so 0x44332211 yields 0x11, 0x22, 0x33, 0x44.
    if (InCount == 0) {
        CheckUserBreak();
        if (!Controller->ReadDCC(InWord))
            throw EKqappException(EKqappException::ecTimeout);
        InCount = 4;
    }
    const uint8_t b = uint8_t(InWord);
    InWord >>= 8;
    --InCount;
    return b;
}

void TICEComms::WriteByte(uint8_t b)
{
    // A full word is sent only when a fifth byte arrives, so the last word of a frame waits for
    // Flush.
    if (OutCount == 4) {
        CheckUserBreak();
        if (!Controller->WriteDCC(OutWord))
            throw EKqappException(EKqappException::ecTimeout);
        OutCount = 0;
        OutWord = 0;
    }
    // Each byte enters at the top and earlier bytes move down, so after four bytes the first byte
    // sits lowest.
    OutWord = (OutWord >> 8) | uint32_t(b) << 24;
    ++OutCount;
}

void TICEComms::Read(void *buffer, int32_t count)
{
    if (!IsOpen())
        throw EKqappException(EKqappException::ecPortNotOpen);
    auto *p = static_cast<uint8_t *>(buffer);
    for (int32_t i = 0; i < count; ++i)
        p[i] = ReadByte();
}

void TICEComms::Write(const void *buffer, int32_t count)
{
    if (!IsOpen())
        throw EKqappException(EKqappException::ecPortNotOpen);
    const auto *p = static_cast<const uint8_t *>(buffer);
    for (int32_t i = 0; i < count; ++i)
        WriteByte(p[i]);
}

void TICEComms::Flush()
{
    if (OutCount == 0)
        return;
    // With two bytes A then B, OutWord holds B in bits 24-31 and A in bits 16-23; the 16-bit shift
    // puts A in bits 0-7 and B in bits 8-15.
    const uint32_t word = OutWord >> ((4 - OutCount) * 8);
    // State is cleared before the write, so a timeout loses the partial word rather than sending
    // it twice.
    OutCount = 0;
    OutWord = 0;
    if (!Controller->WriteDCC(word))
        throw EKqappException(EKqappException::ecTimeout);
}

void TICEComms::Purge(uint32_t flags)
{
    // As on a TCP link a drain waits for quiet only when a late answer may
    // still come; clearing the input drops the words that wait.
    if (flags & (PurgeRxAbort | PurgeRxClear)) {
        // A firmware that never stops talking must not keep the purge going.
        uint32_t word;
        for (int32_t n = 0; n < 65536 && Controller->IsOpen() && Controller->CanReadDCC(); ++n)
            Controller->ReadDCC(word);
        // Bytes left over from a partly consumed word are dropped along with the drained words.
        InCount = 0;
        InWord = 0;
    }
    if (flags & (PurgeTxAbort | PurgeTxClear)) {
        OutCount = 0;
        OutWord = 0;
    }
    TCommunication::Purge(flags);
    if (!(flags & PurgeDrain) || !LateAnswerMayCome())
        return;
    DrainInput([this](uint8_t *, int32_t) {
        uint32_t word;
        // Each word received counts as four bytes; 0 is returned when the controller is closed or
        // no word arrives within DrainQuietMs.
        return Controller->IsOpen() && Controller->ReadDCCFor(word, DrainQuietMs) ? 4 : 0;
    });
}
