#pragma once
// The simulated JTAG target: a parallel-port cable (the PortIo the program
// drives) in front of an ARM7TDMI-like board. The board has a TAP controller
// with the instructions SCAN_N, INTEST, IDCODE, BYPASS and RESTART, scan
// chain 1 (33-bit data bus with a three-stage pipeline model for the loads,
// stores and system-speed accesses of the debug sequences), scan chain 2
// (EmbeddedICE registers with debug status and the debug communications
// channel) and a sparse byte memory. Its firmware side moves DCC words to and
// from a simulated sign, four frame bytes a word, lowest byte first, so link
// frames travel end to end.
#include "platform/portio.h"

#include <QString>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace sim {

class TSimSign;

// What hangs on a parallel port.
enum class TLptState {
    Missing,       // no such device: opening fails
    NoCable,       // status inputs float high
    NoConnection,  // cable present, its second loop open
    Unpowered,     // cable and connection, the board's TDO stays high
    Board,         // a working board
};

enum class TTapState {
    TestLogicReset, RunTestIdle,
    SelectDR, CaptureDR, ShiftDR, Exit1DR, PauseDR, Exit2DR, UpdateDR,
    SelectIR, CaptureIR, ShiftIR, Exit1IR, PauseIR, Exit2IR, UpdateIR,
};

struct TPortAccess {
    PortIo::TRegister Register;
    uint8_t Value;
    bool Write;
};

class TSimJtagTarget {
public:
    TSimJtagTarget();
    ~TSimJtagTarget();

    // Ports and what hangs on them (ports not listed are missing).
    std::map<QString, TLptState> Ports{{QStringLiteral("LPT1"), TLptState::Board}};
    uint32_t IdCode = 0x1F0F0F0F;
    // The core starts running, in Thumb state when set.
    bool Thumb = false;
    // Faults: the core ignores the breakpoint / stays halted at restart.
    bool CanHalt = true;
    bool CanRestart = true;
    // The firmware neither takes nor gives DCC words.
    bool FirmwareStalled = false;
    // Optional: the sign behind the firmware (not owned).
    TSimSign *Sign = nullptr;

    // A new port-I/O object driving this target (for the port-I/O factory).
    std::unique_ptr<PortIo> MakePortIo();

    // Log of register accesses on the port the board hangs on (cleared by tests).
    std::vector<TPortAccess> Accesses;
    bool LogAccesses = true;
    // Ports opened, in order, and whether the port is claimed now.
    std::vector<QString> OpenedPorts;
    bool Claimed = false;

    // Board state, for tests.
    TTapState State = TTapState::TestLogicReset;
    uint32_t Instruction = 14;
    uint32_t Chain = 0;
    bool Halted = false;
    uint32_t Ice[32] = {};
    uint32_t Registers[16] = {};
    // Set when the core was restarted outside debug state: where it runs.
    bool Running = true;
    uint32_t RunAddress = 0;
    std::map<uint32_t, uint8_t> Memory;
    uint8_t Peek(uint32_t address) const;
    uint32_t PeekWord(uint32_t address) const;
    int SystemSpeedAccesses = 0;

    // DCC: words the program wrote (the firmware takes each at the poll after
    // it), words queued for the program.
    std::vector<uint32_t> DccReceived;
    std::deque<uint32_t> DccToHost;
    int DccPolls = 0;

    // Port side (called by the PortIo).
    bool OpenPort(const QString &name, QString *reason);
    void ClosePort();
    uint8_t Read(PortIo::TRegister reg);
    void Write(PortIo::TRegister reg, uint8_t value);

private:
    TLptState Current() const;
    void Rising(bool tms, bool tdi);
    void Falling();
    int DrLength() const;
    void CaptureDR();
    void UpdateDR();
    void UpdateIR();
    uint32_t ReadIce(uint32_t reg);
    void WriteIce(uint32_t reg, uint32_t value);
    void FirmwareStep();
    void CheckBreakpoint();
    void CoreCycle(uint32_t word, bool breakpoint);
    void Restart();
    void SystemSpeed(uint32_t instruction);

    QString FPort;
    uint8_t FData = 0xFF;
    uint8_t FControl = 0;
    bool FTdo = true;
    uint64_t FShift = 0;
    uint32_t FIrShift = 0;
    uint32_t FReadAddress = 0;
    // Chain 1 pipeline: cycle count, scheduled data-bus loads and outputs.
    uint64_t FCycle = 0;
    std::map<uint64_t, int> FLoads;        // cycle -> register receiving the bus
    std::map<uint64_t, uint32_t> FOutputs; // cycle -> value put on the bus
    bool FNextSystemSpeed = false;
    bool FHavePending = false;
    uint32_t FPending = 0;
    // DCC registers.
    bool FHostWordFull = false;
    uint32_t FHostWord = 0;
    bool FTargetWordFull = false;
    uint32_t FTargetWord = 0;
    std::deque<uint8_t> FSignBytes;
};

}  // namespace sim
