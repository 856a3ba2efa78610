#pragma once
// The link to an ARM7TDMI sign board through a JTAG cable on a parallel port:
// TJTAGPort drives the cable and the test access port (TAP), TICEController
// adds the ARM debug functions (EmbeddedICE, debug state, memory access, the
// debug communications channel), TICEComms carries link frames over that
// channel.
//
// Cable pins on the port at base B (data B, status B+1, control B+2):
// TCK data 0x01, TMS data 0x02, TDI data 0x40, TDO status 0x80 (inverted);
// cable loops data 0x20 -> status 0x40 and data 0x80 -> status 0x20.
#include "signlink/comm.h"

#include <cstdint>
#include <memory>

class PortIo;

// The last identification code read from a board.
extern uint32_t JtagIdCode;

class TJTAGPort {
public:
    // Parallel-port bases, tried by AutoOpen in this order.
    static constexpr uint32_t Lpt1Base = 0x378;
    static constexpr uint32_t Lpt2Base = 0x278;
    static constexpr uint32_t Lpt3Base = 0x3BC;

    // Pins.
    static constexpr uint8_t PinTCK = 0x01;
    static constexpr uint8_t PinTMS = 0x02;
    static constexpr uint8_t PinTDI = 0x40;
    static constexpr uint8_t PinLoop1Out = 0x20;  // data, read back on status 0x40
    static constexpr uint8_t PinLoop2Out = 0x80;  // data, read back on status 0x20
    static constexpr uint8_t StatusTDO = 0x80;    // inverted
    static constexpr uint8_t StatusLoop1In = 0x40;
    static constexpr uint8_t StatusLoop2In = 0x20;
    // Control register while the TAP is driven, and at the cable test and release.
    static constexpr uint8_t ControlDriven = 6;
    static constexpr uint8_t ControlIdle = 4;
    static constexpr uint8_t DataReleased = 0xFF;

    // DetectCable results.
    enum : int { CableOk = 0, CableNone = 8, CableNoConnection = 9 };

    TJTAGPort();
    virtual ~TJTAGPort();
    TJTAGPort(const TJTAGPort &) = delete;
    TJTAGPort &operator=(const TJTAGPort &) = delete;

    uint32_t BasePort = 0;
    // The claimed port's handle, -1 when closed.
    int PortHandle = -1;
    // The port-I/O driver; it stands in for the Windows port-I/O library.
    std::unique_ptr<PortIo> DriverLibrary;

    // Claims the port at BasePort, tests the cable, resets the TAP and checks
    // the core's identification (codes 6, 3, 8, 9, 7).
    virtual void Open();
    // Lines idle (control 4, data 0xFF) and the port released.
    virtual void Close();
    virtual uint32_t ReadIDCode() = 0;
    // Reads the identification code into JtagIdCode; true for a known core.
    virtual bool CheckIDCode() = 0;

    // Tries LPT1, LPT2, LPT3; true as soon as one opens.
    bool AutoOpen();
    // LPT1 and Open (its failure goes on).
    void OpenDefault();
    bool IsOpen() const { return PortHandle != -1; }
    // CableOk, CableNone or CableNoConnection.
    int DetectCable();

    // TAP operations (code 1 when the port is not open). Bits go out least
    // significant first from consecutive 32-bit words; output may be null.
    void ResetTAP();
    void ScanDR(int bits, const uint32_t *input, uint32_t *output, bool toIdle);
    void ScanIR(int bits, const uint32_t *input, uint32_t *output, bool toIdle);
    void SetInstruction(uint32_t instruction, bool toIdle);

protected:
    // Releases the lines and the port without anything addressed to the core.
    void ReleasePort();

private:
    void WriteData(uint8_t value);
    void WriteControl(uint8_t value);
    uint8_t ReadStatus();
    // One TCK cycle with the given TMS and TDI; the TDO level after the rising edge.
    bool ClockBit(bool tms, bool tdi, bool sample);
    void Shift(int bits, const uint32_t *input, uint32_t *output);
    void CheckOpen() const;
};

class TICEController : public TJTAGPort {
public:
    // JTAG instructions (4-bit instruction register).
    enum : uint32_t { SCAN_N = 2, RESTART = 4, INTEST = 12, IDCODE = 14, BYPASS = 15 };
    // Identification codes of the supported cores.
    static constexpr uint32_t IdCodeA = 0x1F0F0F0F;
    static constexpr uint32_t IdCodeB = 0x3F0F0F0F;
    // EmbeddedICE registers.
    enum : uint32_t {
        IceDebugControl = 0,
        IceDebugStatus = 1,
        IceDccControl = 4,
        IceDccData = 5,
        IceWp0AddressMask = 9,
        IceWp0DataMask = 11,
        IceWp0ControlValue = 12,
        IceWp0ControlMask = 13,
        IceWp1ControlValue = 20,
    };
    // Debug status bits.
    static constexpr uint32_t StatusDebugAck = 0x01;
    static constexpr uint32_t StatusThumb = 0x10;
    // DCC control bits: a word for the firmware not yet taken, a word from it waiting.
    static constexpr uint32_t DccWriteBusy = 0x01;
    static constexpr uint32_t DccReadReady = 0x02;
    // What the DCC control register reads as when no board answers.
    static constexpr uint32_t NoBoard = 0xFFFFFFFF;

    // Instruction words.
    static constexpr uint32_t ArmNop = 0xE1A00000;
    static constexpr uint32_t ArmLoadR0FromPipeline = 0xE59F0000;
    static constexpr uint32_t ArmLoadByteR1 = 0xE5D01000;
    static constexpr uint32_t ArmStoreByteR1 = 0xE5C01000;
    static constexpr uint32_t ArmLoadWordR1 = 0xE5901000;
    static constexpr uint32_t ArmStoreWordR1 = 0xE5801000;
    static constexpr uint32_t ArmLoadR0R1 = 0xE8900003;
    static constexpr uint32_t ArmLoadR0ToR14 = 0xE8907FFF;
    static constexpr uint32_t ArmLoadR1ToR14 = 0xE8907FFE;
    static constexpr uint32_t ArmStoreR1ToR14 = 0xE8807FFE;
    static constexpr uint32_t ArmMoveR0ToPc = 0xE1A0F000;
    static constexpr uint32_t ArmMoveD3ToR0 = 0xE3A000D3;
    static constexpr uint32_t ArmMoveR0ToCpsr = 0xE121F000;
    static constexpr uint32_t ArmMoveR0ToSpsr = 0xE161F000;
    static constexpr uint32_t ThumbStoreR0 = 0x60006000;
    static constexpr uint32_t ThumbMovePcToR0 = 0x46784678;
    static constexpr uint32_t ThumbNop = 0x46C046C0;
    static constexpr uint32_t ThumbBranchToArm = 0x47784778;
    // Words moved by one block access.
    static constexpr int32_t BlockWords = 14;

    // An open port is left in chain 3 and BYPASS, as Close leaves it.
    ~TICEController() override;

    uint32_t ReadIDCode() override;
    bool CheckIDCode() override;
    // Chain 3 and BYPASS, then the port's release.
    void Close() override;

    void SelectChain(uint32_t chain);
    uint32_t ReadICERegister(uint32_t reg);
    void WriteICERegister(uint32_t reg, uint32_t value);
    // One instruction (or data word) on the core's data bus; the captured bus.
    uint32_t ExecInstruction(uint32_t word, bool breakpoint, bool toIdle);
    // Halts the core in ARM supervisor mode (code 12 when it does not stop).
    void EnterDebug();
    // Leaves debug state running from address (code 13 when the core stays).
    void RunAt(uint32_t address);
    void ReadMemory(uint32_t address, uint8_t *buffer, int32_t count);
    void WriteMemory(uint32_t address, const uint8_t *buffer, int32_t count);

    // The debug communications channel.
    bool CanWriteDCC();
    bool CanReadDCC();
    // False when DefaultLinkTimeout passes before the channel is ready.
    bool WriteDCC(uint32_t word);
    bool ReadDCC(uint32_t &word);
    // ReadDCC with a time-out of its own (draining waits only briefly).
    bool ReadDCCFor(uint32_t &word, int64_t timeoutMs);

private:
    // r0 := address through the pipeline, ending with a breakpoint-flagged no-op.
    void LoadR0(uint32_t address);
    // The access instruction at system speed: the core performs it and
    // returns to debug state.
    void SystemSpeed(uint32_t instruction);
    void ReadBlock(uint32_t address, uint8_t *buffer);
    uint32_t ReadWord(uint32_t address);
    uint8_t ReadByteAt(uint32_t address);
    void WriteBlock(uint32_t address, const uint8_t *buffer);
    void WriteWord(uint32_t address, uint32_t value, uint32_t storeInstruction);
    // Polls ready until timeoutMs passes.
    template <class F>
    bool WaitFor(F ready, int64_t timeoutMs = DefaultLinkTimeout);
};

// The link over the debug communications channel: four frame bytes per DCC
// word, the first byte in the lowest byte.
class TICEComms : public TCommunication {
public:
    TICEComms();
    ~TICEComms() override;

    // Shared with a link filled by Assign.
    std::shared_ptr<TICEController> Controller;

    void Open(bool sync) override;
    QString Medium() const override { return QStringLiteral("JTAG"); }
    void Close() override;
    void Assign(const TCommunication &other) override;
    void ResetSession() override;
    void Flush() override;
    void Purge(uint32_t flags) override;
    void Read(void *buffer, int32_t count) override;
    void Write(const void *buffer, int32_t count) override;

    uint8_t ReadByte();
    void WriteByte(uint8_t b);

protected:
    // The channel is point to point: no address or group test.
    bool AcceptFrame() override;

private:
    int32_t InCount = 0;   // bytes left of InWord
    int32_t OutCount = 0;  // bytes collected in OutWord
    uint32_t InWord = 0;
    uint32_t OutWord = 0;
};
