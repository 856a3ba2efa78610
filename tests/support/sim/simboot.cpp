/*
 * Simulates a board's boot loader by taking over the simulated sign's raw input. While the
 * firmware runs, a run of 32 '?' with ResetByHand set switches to boot mode. In boot mode TakeByte
 * frames the byte stream, HandleFrame checks the markers, the address and the CRC-32 sums, and
 * HandleCommand acts on the write, program, erase and restart commands, answering through Reply.
 * Image collects the written pieces in order, and a matching program command copies it to
 * Programmed and leaves boot mode. Faults queued by AddFault are used up one per matching event;
 * AddFault and FaultsLeft take the sign's lock.
 */
#include "tests/support/sim/simboot.h"

#include "tests/support/sim/simrequests.h"

namespace sim {

namespace {
constexpr int QuestionBurst = 32;

struct TMarker {
    int Code;   // 1..26
    int Start;  // first byte of the marker
    int End;    // one past its last byte
};

// The control markers of a frame: '^' and a letter, or a raw byte 1 to 4.
QList<TMarker> Markers(const QByteArray &frame)
{
    QList<TMarker> out;
    for (int i = 0; i < frame.size(); ++i) {
        const char c = frame[i];
        // A '^' followed by A to Z is a two-byte marker with code 1 to 26; a '^' before anything
        // else is ordinary data.
        if (c == '^' && i + 1 < frame.size() && frame[i + 1] >= 'A' && frame[i + 1] <= 'Z') {
            out.append({frame[i + 1] - 'A' + 1, i, i + 2});
            ++i;
        } else if (c >= 1 && c <= 4) {
            out.append({int(c), i, i + 1});
        }
    }
    return out;
}

bool IsDecimal(const QByteArray &s)
{
    // At most nine digits, so toInt cannot overflow: 999999999 fits in 32 bits.
    if (s.isEmpty() || s.size() > 9)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A sum as the board expects it: exactly eight upper-case hex digits.
bool SumMatches(const QByteArray &text, const QByteArray &covered)
{
    // Hex8 pads with leading zeros and uses upper case, so 0xABC must arrive as 00000ABC, and
    // lower-case digits fail.
    return text == TSimBootLoader::Hex8(Crc32(covered));
}
}  // namespace

TSimBootLoader::TSimBootLoader(TSimSign &sign) : Sign(sign)
{
    // Takes over the sign's raw input until the destructor clears the hook.
    Sign.OnRawInput = [this](TSimSign &, const QByteArray &bytes) { return OnInput(bytes); };
}

TSimBootLoader::~TSimBootLoader()
{
    Sign.OnRawInput = nullptr;
}

void TSimBootLoader::AddFault(TBootFault fault, int count)
{
    auto lock = Sign.Lock();
    FFaults[fault] += count;
}

int TSimBootLoader::FaultsLeft(TBootFault fault) const
{
    auto lock = Sign.Lock();
    auto it = FFaults.find(fault);
    return it == FFaults.end() ? 0 : it->second;
}

bool TSimBootLoader::TakeFault(TBootFault fault)
{
    // Uses up one queued fault; false when none is left.
    auto it = FFaults.find(fault);
    if (it == FFaults.end() || it->second <= 0)
        return false;
    --it->second;
    return true;
}

QByteArray TSimBootLoader::Hex8(uint32_t value)
{
    // Gives eight upper-case hex digits, zero-padded: 0x1F gives 0000001F.
    return QByteArray::number(value, 16).toUpper().rightJustified(8, '0');
}

QByteArray TSimBootLoader::BuildFrame(int address, const QByteArray &command, bool corruptCommandCrc, bool raw)
{
    const auto control = [raw](char letter) {
        // raw picks the single control byte (1 for ^A, 2 for ^B) instead of the two-character
        // caret form.
        return raw ? QByteArray(1, char(letter - 'A' + 1)) : QByteArray(1, '^') + letter;
    };
    const QByteArray head = control('B') + QByteArray::number(address) + control('D');
    const QByteArray body = control('A') + command + control('D');
    uint32_t sum = Crc32(body);
    // Flipping one bit of the command sum makes the receiver reject the body while the head sum
    // still checks.
    if (corruptCommandCrc)
        sum ^= 0x00010000;
    // The frame is the head, its sum, the body, its sum, then the end marker; each sum covers its
    // part including the markers.
    return head + Hex8(Crc32(head)) + body + Hex8(sum) + control('C');
}

bool TSimBootLoader::OnInput(const QByteArray &bytes)
{
    if (!Active) {
        // The firmware runs. Only a burst of '?' concerns the board: the user
        // resets it by hand while the program calls its boot loader.
        if (!ResetByHand || bytes.isEmpty() || bytes.count('?') != bytes.size()) {
            FQuestionRun = 0;
            return false;
        }
        FQuestionRun += int(bytes.size());
        // The count runs across calls: 20 and then 12 question marks reach 32 and switch to boot
        // mode.
        if (FQuestionRun < QuestionBurst)
            return true;
        Active = true;
        ++HandResets;
        FQuestionRun = 0;
        FInFrame = false;
        // The reset board sees the next burst; the program sends it after a
        // time-out, so nothing is answered now.
        return true;
    }
    for (char c : bytes)
        TakeByte(c);
    return true;
}

void TSimBootLoader::TakeByte(char c)
{
    // The previously stored byte decides whether a B or C completes a two-character marker.
    const char previous = FFrame.isEmpty() ? 0 : FFrame.back();
    if (!FInFrame) {
        if (c == '?') {
            // Every 32nd consecutive '?' outside a frame answers synchronize, unless an IgnoreSync
            // fault swallows the reply.
            if (++FQuestionRun == QuestionBurst) {
                FQuestionRun = 0;
                if (!TakeFault(TBootFault::IgnoreSync)) {
                    ++Syncs;
                    Reply("synchronize");
                }
            }
            // Keeping the '?' as FFrame makes it the previous byte for the next check.
            FFrame = QByteArray(1, c);
            return;
        }
        FQuestionRun = 0;
        // A start is byte 2 or '^' then 'B'; other bytes outside a frame are dropped, and only the
        // last is kept for the next check.
        if (c == 2 || (c == 'B' && previous == '^')) {
            FInFrame = true;
            FOversize = false;
            FFrame = c == 2 ? QByteArray(1, c) : QByteArrayLiteral("^B");
            return;
        }
        FFrame = QByteArray(1, c);
        return;
    }
    // A new start inside a frame begins the frame again.
    if (c == 2 || (c == 'B' && previous == '^')) {
        FOversize = false;
        FFrame = c == 2 ? QByteArray(1, c) : QByteArrayLiteral("^B");
        return;
    }
    // An overlong frame is still read to its end, but it is only counted as Oversize and never
    // handled.
    if (FFrame.size() >= MaxFrame) {
        FOversize = true;
        FFrame = FFrame.right(1);  // keep the last byte for the escape rule
    } else {
        FFrame.append(c);
    }
    // The end is byte 3 or '^C', and it resets the framing whether or not the frame was handled.
    if (c == 3 || (c == 'C' && previous == '^')) {
        FInFrame = false;
        if (FOversize)
            ++Oversize;
        else
            HandleFrame(FFrame);
        FFrame.clear();
    }
}

void TSimBootLoader::HandleFrame(const QByteArray &frame)
{
    const QList<TMarker> m = Markers(frame);
    // ^B address ^D sum ^A command ^D sum ^C
    if (m.size() != 5 || m[0].Code != 2 || m[1].Code != 4 || m[2].Code != 1 || m[3].Code != 4 ||
        m[4].Code != 3 || m[0].Start != 0 || m[4].End != frame.size()) {
        ++Malformed;
        return;
    }
    auto between = [&](int a, int b) { return frame.mid(m[a].End, m[b].Start - m[a].End); };
    const QByteArray address = between(0, 1);
    if (!IsDecimal(address)) {
        ++Malformed;
        return;
    }
    // The head sum covers the bytes from the start through the first ^D; a bad one asks for a
    // resend before the address is compared.
    if (!SumMatches(between(1, 2), frame.left(m[1].End))) {
        ++BadAddressCrcs;
        Reply("resend");
        return;
    }
    // A frame for another address gets no reply.
    if (address.toInt() != Sign.Address) {
        ++OtherAddress;
        return;
    }
    // The command sum covers the bytes from ^A through the second ^D.
    if (!SumMatches(between(3, 4), frame.mid(m[2].Start, m[3].End - m[2].Start))) {
        ++BadCommandCrcs;
        Reply("resend");
        return;
    }
    HandleCommand(between(2, 3));
}

QByteArray TSimBootLoader::HandleWrite(const QByteArray &command)
{
    const QList<QByteArray> parts = command.split(' ');
    // Expects four space-separated parts: the command word, a word offset, a word count and base64
    // text.
    if (parts.size() != 4 || !IsDecimal(parts[1]) || !IsDecimal(parts[2])) {
        ++Malformed;
        return "resend";
    }
    // Offset and count are in 4-byte words: "write 2 1 ..." writes bytes 8 to 11.
    const qsizetype offset = parts[1].toLongLong() * 4;
    const qsizetype words = parts[2].toLongLong();
    const QByteArray &text = parts[3];
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || text.size() % 4 != 0 || decoded.decoded.size() != words * 4 || words < 1 || words > 128) {
        ++BadBase64;
        return "resend";
    }
    // The next piece, or the last one again when its answer was lost.
    if (offset > Image.size() || offset + decoded.decoded.size() < Image.size()) {
        ++BadOffsets;
        return "resend";
    }
    if (TakeFault(TBootFault::AskResend))
        return "resend";
    // Truncating first makes a repeated piece replace the bytes already there instead of
    // duplicating them.
    Image.truncate(offset);
    Image.append(decoded.decoded);
    // The answer echoes the offset and count text as received.
    return "write " + parts[1] + " " + parts[2];
}

void TSimBootLoader::HandleCommand(const QByteArray &command)
{
    Commands.append(command);
    if (command.startsWith("write ")) {
        Reply(HandleWrite(command));
    } else if (command.startsWith("program ")) {
        const QByteArray n = command.mid(8);
        // The count must be the image size in 256-byte pages, rounded up: 600 bytes need 3.
        if (IsDecimal(n) && n.toLongLong() == (Image.size() + 255) / 256) {
            Programmed = Image;
            ProgrammedPages = n.toInt();
            Active = false;  // the new firmware starts
        } else {
            ++BadProgram;
        }
    } else if (command == "nand erase 0 1") {
        if (TakeFault(TBootFault::AskResend)) {
            Reply("resend");
            return;
        }
        ++Erases;
        Reply("nand");
    } else if (command == "restart") {
        ++Restarts;
        // Restart leaves boot mode without programming.
        Active = false;
    } else {
        ++Malformed;
    }
}

void TSimBootLoader::Reply(const QByteArray &text)
{
    if (TakeFault(TBootFault::DropReply))
        return;
    // Faults are taken in a fixed order, DropReply then CorruptReplyCrc then SplitReply, so a
    // dropped reply uses up none of the others.
    const QByteArray frame = BuildFrame(Sign.Address, text, TakeFault(TBootFault::CorruptReplyCrc), RawReplies);
    ++RepliesSent;
    if (TakeFault(TBootFault::SplitReply)) {
        // Sends the frame in two halves with a Delay fault of SplitDelayMs queued on the sign
        // between them; a 41-byte frame splits into 20 and 21 bytes.
        const qsizetype half = frame.size() / 2;
        Sign.SendRaw(frame.left(half));
        Sign.AddFault(TFault::Delay, 1, SplitDelayMs);
        Sign.SendRaw(frame.mid(half));
        return;
    }
    Sign.SendRaw(frame);
}

}  // namespace sim
