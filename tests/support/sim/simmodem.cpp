/*
 * Runs a simulated modem on its own thread behind a pseudo-terminal master. OverPty opens the pair
 * and starts Run, which polls the master every 5 ms, feeds each byte through Input under FLock,
 * then fires due timers and relays the sign's output. Input routes bytes by state: command
 * characters build lines for Execute, any byte cuts off a dial, and online bytes go to the sign
 * unless they form a guarded "+++". The public getters take the same lock, and Stop ends the
 * thread before it closes the descriptors.
 */
#include "tests/support/sim/simmodem.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {
// Monotonic milliseconds; only differences are used, for guard times, dial delays and the sign's
// idle wait.
int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Result codes of the numeric (V0) form.
QByteArray numericResult(const QByteArray &text)
{
    // Matched case-insensitively; CONNECT with any suffix such as a speed maps to 1, and unknown
    // text passes through unchanged.
    const QByteArray word = text.toUpper();
    if (word == "OK")
        return "0";
    if (word.startsWith("CONNECT"))
        return "1";
    if (word == "RING")
        return "2";
    if (word == "NO CARRIER")
        return "3";
    if (word == "ERROR")
        return "4";
    if (word == "NO DIALTONE")
        return "6";
    if (word == "BUSY")
        return "7";
    if (word == "NO ANSWER")
        return "8";
    return text;
}

// Reads the decimal number at pos (none gives 0) and moves pos past it.
int numberAt(const QByteArray &s, qsizetype &pos)
{
    int n = 0;
    // Stops taking digits once n reaches 100000, so the value stays below a million and any
    // further digits stay unread at pos.
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && n < 100000)
        n = n * 10 + (s[pos++] - '0');
    return n;
}
}

TSimModem::~TSimModem()
{
    // Stop can run twice: the second join is skipped and the descriptors are already -1.
    Stop();
}

void TSimModem::Stop()
{
    // Set before the join so that Run's loop sees it within one 5 ms poll.
    FStop = true;
    if (FThread.joinable())
        FThread.join();
    for (int *fd : {&FMaster, &FSlave}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

std::unique_ptr<TSimModem> TSimModem::OverPty(TSimSign *sign)
{
    std::unique_ptr<TSimModem> m(new TSimModem(sign));
    char name[256] = {};
    // Returns null on failure, before any thread has started.
    if (::openpty(&m->FMaster, &m->FSlave, name, nullptr, nullptr) != 0)
        return nullptr;
    // Raw, so the terminal layer neither echoes nor translates; the slave
    // stays open here so the master never sees a hang-up between opens.
    termios t{};
    ::tcgetattr(m->FSlave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(m->FSlave, TCSANOW, &t);
    ::fcntl(m->FMaster, F_SETFL, ::fcntl(m->FMaster, F_GETFL) | O_NONBLOCK);
    m->FDevicePath = QString::fromLocal8Bit(name);
    // The thread keeps a raw pointer, which stays valid because the destructor's Stop joins the
    // thread first.
    m->FThread = std::thread([p = m.get()] { p->Run(); });
    return m;
}

void TSimModem::QueueDial(const QList<QByteArray> &replies)
{
    std::lock_guard lock(FLock);
    FDialQueue.push_back(replies);
}

QByteArray TSimModem::Received() const
{
    std::lock_guard lock(FLock);
    return FReceived;
}

QList<QByteArray> TSimModem::Commands() const
{
    std::lock_guard lock(FLock);
    return FCommands;
}

QList<QByteArray> TSimModem::Numbers() const
{
    std::lock_guard lock(FLock);
    return FNumbers;
}

int TSimModem::Dials() const
{
    std::lock_guard lock(FLock);
    return FDials;
}

int TSimModem::HangUps() const
{
    std::lock_guard lock(FLock);
    return FHangUps;
}

int TSimModem::Escapes() const
{
    std::lock_guard lock(FLock);
    return FEscapes;
}

bool TSimModem::Online() const
{
    std::lock_guard lock(FLock);
    return FState == TState::Online;
}

bool TSimModem::LineUp() const
{
    std::lock_guard lock(FLock);
    return FState == TState::Online || FState == TState::Escaped;
}

void TSimModem::Run()
{
    char buf[4096];
    while (!FStop) {
        pollfd p{FMaster, POLLIN, 0};
        // The 5 ms timeout bounds how late timers and the stop flag are noticed when no bytes
        // arrive.
        const int ready = ::poll(&p, 1, 5);
        QByteArray in;
        if (ready > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(FMaster, buf, sizeof buf);
            if (n > 0)
                in = QByteArray(buf, n);
        }
        // One timestamp per read: every byte of a batch counts as arriving at the same moment for
        // the escape guard.
        const int64_t now = nowMs();
        // Held across input, timers and the sign pump so a getter never sees a half-processed
        // batch; writes in Send happen while it is held.
        std::lock_guard lock(FLock);
        FReceived += in;
        for (char c : in)
            Input(c, now);
        Timers(now);
        PumpSign(now);
    }
}

void TSimModem::Send(const QByteArray &bytes)
{
    qsizetype done = 0;
    // A program that stopped reading must not stall the modem for long.
    for (int waits = 0; done < bytes.size() && waits < 20;) {
        const ssize_t n = ::write(FMaster, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        // EAGAIN means the pty buffer is full, so the loop waits for POLLOUT; any other error
        // abandons the write.
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return;
        pollfd p{FMaster, POLLOUT, 0};
        ::poll(&p, 1, 10);
        ++waits;
    }
}

void TSimModem::Result(const QByteArray &text)
{
    // Quiet mode suppresses every result, including the lines of a dial.
    if (FQuiet)
        return;
    // The verbal form puts CR LF on both sides of the word; the numeric form is the code and one
    // CR, so BUSY becomes "7\r".
    if (FVerbal)
        Send("\r\n" + text + "\r\n");
    else
        Send(numericResult(text) + "\r");
}

void TSimModem::ResetRegisters()
{
    // Only echo, quiet and verbal are reset; the guard time and the line state are kept.
    FEcho = true;
    FQuiet = false;
    FVerbal = true;
}

void TSimModem::Input(char c, int64_t now)
{
    // A dead modem drops bytes before any echo, though Run has already added them to FReceived.
    if (Dead)
        return;
    switch (FState) {
    case TState::Command:
    case TState::Escaped:
        CommandChar(c);
        break;
    case TState::Dialling:
        // Any character while dialling abandons the call.
        FReplies.clear();
        FState = TState::Command;
        Result("NO CARRIER");
        break;
    case TState::Online: {
        // A plus starts an escape only after GuardMs of silence, or continues a run already begun:
        // with 1000 ms, data at 0 then '+' at 1500 counts, while '+' at 200 is data.
        const bool quietBefore = FPluses > 0 || now - FLastByte >= GuardMs.load();
        if (c == '+' && !IgnoreEscape && FPluses < 3 && quietBefore) {
            ++FPluses;
        } else {
            // A broken run is not lost: the held pluses go ahead of this byte, so "++x" reaches
            // the sign as one chunk "++x".
            QByteArray data(FPluses, '+');
            data.append(c);
            FPluses = 0;
            if (FSign)
                FSign->Feed(data);
            // Marks program input so that PumpSign waits 300 ms of quiet before it idles the sign.
            FLastSignInput = now;
        }
        FLastByte = now;
        break;
    }
    }
}

void TSimModem::CommandChar(char c)
{
    if (FEcho)
        Send(QByteArray(1, c));
    // CR ends a line; LF is dropped, backspace or DEL removes one character, and characters beyond
    // 256 are ignored.
    if (c == '\r') {
        // Copied and cleared before Execute, which sends results and may change the state.
        const QByteArray line = FLine;
        FLine.clear();
        Execute(line);
    } else if (c == 8 || c == 127) {
        FLine.chop(1);
    } else if (c != '\n' && FLine.size() < 256) {
        FLine.append(c);
    }
}

void TSimModem::Execute(const QByteArray &line)
{
    FCommands.append(line);
    // AT may appear anywhere and in any case; text before it is skipped, so "xxATE0" turns echo
    // off.
    const qsizetype at = line.toUpper().indexOf("AT");
    if (at < 0)
        return;  // not a command: ignored
    // body keeps the original case for the dial string; upper drives the parsing at the same
    // offsets.
    const QByteArray body = line.mid(at + 2);
    const QByteArray upper = body.toUpper();
    qsizetype pos = 0;
    // Commands run one after another; an error sends ERROR and stops, and OK follows only a fully
    // parsed line.
    while (pos < upper.size()) {
        const char c = upper[pos++];
        switch (c) {
        case ' ':
            break;
        case 'E': FEcho = numberAt(upper, pos) != 0; break;
        case 'Q': FQuiet = numberAt(upper, pos) != 0; break;
        case 'V': FVerbal = numberAt(upper, pos) != 0; break;
        case 'L':
        case 'M':
        case 'X':
        case 'I':
            numberAt(upper, pos);
            break;
        case 'Z':
            numberAt(upper, pos);
            ResetRegisters();
            break;
        // Skips the letter after '&' and any number after that, as in &F or &C1.
        case '&':
            if (pos < upper.size())
                ++pos;
            numberAt(upper, pos);
            break;
        case 'S': {
            const int reg = numberAt(upper, pos);
            if (pos < upper.size() && upper[pos] == '=') {
                ++pos;
                const int value = numberAt(upper, pos);
                // S12 counts fiftieths of a second: ATS12=50 sets a 1000 ms guard. Other registers
                // are taken and forgotten, and a query answers nothing but the final OK.
                if (reg == 12)
                    GuardMs = int64_t(value) * 20;
            } else if (pos < upper.size() && upper[pos] == '?') {
                ++pos;
            } else {
                Result("ERROR");
                return;
            }
            break;
        }
        case 'H':
            numberAt(upper, pos);
            // A hang-up counts only from the escaped state; in command state it just answers OK.
            if (FState == TState::Escaped) {
                ++FHangUps;
                FState = TState::Command;
            }
            break;
        case 'O':
            numberAt(upper, pos);
            if (FState != TState::Escaped) {
                Result("ERROR");
                return;
            }
            FState = TState::Online;
            // Restarting the guard clock makes a '+' right after CONNECT count as data.
            FLastByte = nowMs();
            Result("CONNECT");
            // CONNECT replaces the OK, and the rest of the line is not parsed.
            return;
        case 'D': {
            if (FState != TState::Command) {
                Result("ERROR");
                return;
            }
            // The rest of the line, in its original case, is the number; nothing after D is parsed
            // as commands.
            const QByteArray number = body.mid(pos);
            FNumbers.append(number);
            ++FDials;
            // A dial string ending in ";" dials and stays in command mode.
            if (number.trimmed().endsWith(';')) {
                Result("OK");
                return;
            }
            // Each dial without ';' takes the oldest queued reply list, or a single CONNECT 9600
            // when none is queued.
            if (FDialQueue.empty()) {
                FReplies = {"CONNECT 9600"};
            } else {
                FReplies = FDialQueue.front();
                FDialQueue.pop_front();
            }
            // Timers sends the lines once DialDelayMs has passed; until then any byte from the
            // program cancels the dial.
            FReplyAt = nowMs() + DialDelayMs.load();
            FState = TState::Dialling;
            return;
        }
        default:
            Result("ERROR");
            return;
        }
    }
    Result("OK");
}

void TSimModem::Timers(int64_t now)
{
    // An empty reply list never fires here, so such a dial stays in Dialling until a byte cancels
    // it.
    if (FState == TState::Dialling && !FReplies.isEmpty() && now >= FReplyAt) {
        const QList<QByteArray> replies = FReplies;
        FReplies.clear();
        for (const QByteArray &reply : replies)
            Result(reply);
        // Only the last line decides: {"RING", "CONNECT 2400"} brings the line up, while
        // {"CONNECT", "NO CARRIER"} does not.
        if (replies.last().toUpper().startsWith("CONNECT")) {
            FState = TState::Online;
            FLastByte = now;
            FLastSignInput = now;
        } else {
            FState = TState::Command;
        }
    }
    // Three pluses then GuardMs of silence escape; a byte in between has already sent the pluses
    // on as data in Input.
    if (FState == TState::Online && FPluses == 3 && now - FLastByte >= GuardMs.load()) {
        FPluses = 0;
        ++FEscapes;
        FState = TState::Escaped;
        Result("OK");
    }
}

void TSimModem::PumpSign(int64_t now)
{
    if (FState != TState::Online || !FSign)
        return;
    // After 300 ms without program input, a sign that holds pending work is nudged with Idle.
    if (now - FLastSignInput >= 300 && FSign->HasPending()) {
        FSign->Idle();
        FLastSignInput = now;
    }
    // Sign output is carried only while online; while escaped it stays with the sign.
    for (const TSimOutput &out : FSign->TakeOutput())
        Send(out.Bytes);
}

}  // namespace sim
