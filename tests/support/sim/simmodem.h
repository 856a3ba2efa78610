#pragma once
// A simulated Hayes modem on a pseudo-terminal. In command mode it takes
// "AT" command lines ending in a carriage return (E echo, V verbal results,
// Q quiet, S registers, D dial, H hang up, O back online, Z reset, and the
// ones it only accepts: L, M, X, I, &x), echoes what it receives while echo
// is on and answers "OK" or "ERROR". A dial answers the result lines the test
// chose (CONNECT, NO CARRIER, BUSY, ...), or nothing at all. Once connected it
// carries bytes between the line and a simulated sign, until the escape
// "+++" with a quiet guard time before and after it returns to command mode.
//
// Written from the Hayes conventions alone: it shares nothing with the
// program's modem code.
#include "tests/support/sim/simsign.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace sim {

class TSimModem {
public:
    ~TSimModem();
    TSimModem(const TSimModem &) = delete;
    TSimModem &operator=(const TSimModem &) = delete;

    // The modem behind a new pseudo-terminal; DevicePath() names the side the
    // program opens. sign (may be null) answers once a line is connected.
    static std::unique_ptr<TSimModem> OverPty(TSimSign *sign);

    QString DevicePath() const { return FDevicePath; }
    void Stop();

    // The result lines of the next dial (one list per dial, in order); when
    // none is queued a dial answers "CONNECT 9600". An empty list: the dial
    // is never answered. A last line starting with "CONNECT" brings the line
    // up.
    void QueueDial(const QList<QByteArray> &replies);

    // Answers nothing at all, not even the echo.
    std::atomic<bool> Dead{false};
    // Takes "+++" as data: the line never returns to command mode.
    std::atomic<bool> IgnoreEscape{false};
    // Quiet time before and after "+++" (register S12 in fiftieths of a
    // second sets it too). 0: "+++" escapes wherever it comes.
    std::atomic<int64_t> GuardMs{1000};
    // Time from the dial command to its result lines.
    std::atomic<int64_t> DialDelayMs{20};

    // What the modem saw.
    QByteArray Received() const;          // every byte from the program
    QList<QByteArray> Commands() const;   // command lines, as received
    QList<QByteArray> Numbers() const;    // dial strings, as received
    int Dials() const;
    int HangUps() const;
    int Escapes() const;
    bool Online() const;                  // the line is up and carries data
    bool LineUp() const;                  // the line is up (online or escaped)

    // Waits up to ms real milliseconds until pred() holds.
    template <class Pred>
    bool WaitFor(Pred pred, int64_t ms) const;

private:
    enum class TState { Command, Dialling, Online, Escaped };

    explicit TSimModem(TSimSign *sign) : FSign(sign) {}
    void Run();
    void Input(char c, int64_t now);
    void CommandChar(char c);
    void Execute(const QByteArray &line);
    void Result(const QByteArray &text);
    void Send(const QByteArray &bytes);
    void ResetRegisters();
    void Timers(int64_t now);
    void PumpSign(int64_t now);

    TSimSign *FSign;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    int FMaster = -1, FSlave = -1;
    QString FDevicePath;

    mutable std::mutex FLock;
    TState FState = TState::Command;
    bool FEcho = true, FQuiet = false, FVerbal = true;
    QByteArray FLine;
    // Dialling: the result lines still to come and when.
    QList<QByteArray> FReplies;
    int64_t FReplyAt = 0;
    std::deque<QList<QByteArray>> FDialQueue;
    // Escape: pluses seen and the time of the last byte on the line.
    int FPluses = 0;
    int64_t FLastByte = 0;
    int64_t FLastSignInput = 0;
    QByteArray FReceived;
    QList<QByteArray> FCommands, FNumbers;
    int FDials = 0, FHangUps = 0, FEscapes = 0;
};

template <class Pred>
bool TSimModem::WaitFor(Pred pred, int64_t ms) const
{
    for (int64_t waited = 0; waited <= ms; waited += 5) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

}  // namespace sim
