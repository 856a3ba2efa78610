#pragma once
// The boot loader of the simulated sign's controller board. It speaks plain
// caret-escaped text on the raw medium, outside the link frames:
//
//   "^B" address "^D" CRC "^A" command "^D" CRC "^C"
//
// where each CRC is the CRC-32 of the part before it ("^B" address "^D",
// "^A" command "^D", as the bytes arrived) in eight upper-case hex digits, and
// raw bytes 1 to 4 may stand for ^A to ^D. 32 '?' wake it ("synchronize").
// It checks both sums, the Base64 and the offsets of every "write", stores
// the image, and answers "write a b", "nand" or "resend" in the same frame
// layout, with '^' and a letter or (RawReplies) the raw control bytes.
//
// It plugs into TSimSign's raw input: while the board runs its firmware the
// bytes go on to the link frames, and a burst of '?' stands for the user's
// power-on reset into the boot loader. "program" and "restart" leave it, so
// the firmware answers again (fonts go there).
//
// Written from the protocol's description alone; nothing is shared with the
// program's encoder or reply parser.
#include "tests/support/sim/simsign.h"

#include <QByteArray>
#include <QList>
#include <map>

namespace sim {

enum class TBootFault {
    DropReply,       // the next reply is lost
    AskResend,       // the next "write" or "nand erase" is answered "resend" and not carried out
    CorruptReplyCrc, // the next reply's command sum is wrong
    SplitReply,      // the next reply arrives in two pieces, the second SplitDelayMs later
    IgnoreSync,      // the next burst of 32 '?' goes unanswered
};

class TSimBootLoader {
public:
    // Installs itself on sign's raw input; sign must outlive it.
    explicit TSimBootLoader(TSimSign &sign);
    ~TSimBootLoader();
    TSimBootLoader(const TSimBootLoader &) = delete;
    TSimBootLoader &operator=(const TSimBootLoader &) = delete;

    TSimSign &Sign;

    // True while the board runs its boot loader.
    bool Active = false;
    // A burst of '?' while the firmware runs stands for the user's reset.
    bool ResetByHand = true;
    int64_t SplitDelayMs = 40;
    // Replies carry the control bytes 1 to 4 raw instead of '^' and a letter.
    bool RawReplies = false;
    // Frames longer than this are dropped unread.
    static constexpr int MaxFrame = 8192;

    void AddFault(TBootFault fault, int count = 1);
    int FaultsLeft(TBootFault fault) const;

    // What the board holds and saw. Take Sign.Lock() while a runner drives it.
    QByteArray Image;        // the words stored by "write", in order
    QByteArray Programmed;   // the image at the last good "program"
    int ProgrammedPages = -1;
    QList<QByteArray> Commands;  // every good command, in order
    int Syncs = 0, Erases = 0, Restarts = 0, HandResets = 0;
    int BadAddressCrcs = 0, BadCommandCrcs = 0, BadBase64 = 0, BadOffsets = 0, BadProgram = 0;
    int OtherAddress = 0, Malformed = 0, Oversize = 0;
    int RepliesSent = 0;

    // A frame as the board builds it (also used by tests to make input); raw:
    // control bytes instead of '^' and a letter, the sums over those bytes.
    static QByteArray BuildFrame(int address, const QByteArray &command, bool corruptCommandCrc = false,
                                 bool raw = false);
    static QByteArray Hex8(uint32_t value);

private:
    bool OnInput(const QByteArray &bytes);
    void TakeByte(char c);
    void HandleFrame(const QByteArray &frame);
    void HandleCommand(const QByteArray &command);
    QByteArray HandleWrite(const QByteArray &command);
    void Reply(const QByteArray &text);
    bool TakeFault(TBootFault fault);

    std::map<TBootFault, int> FFaults;
    int FQuestionRun = 0;
    bool FInFrame = false;
    bool FOversize = false;
    QByteArray FFrame;
};

}  // namespace sim
