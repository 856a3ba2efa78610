#pragma once
// The simulated sign: the sign's side of the link frames for protocol
// versions 0 to 4, with named faults. It is a byte-stream machine (bytes from
// the link in, answer bytes out), so the same sign runs synchronously behind
// the in-memory link (memlink.h) and on a thread behind a pseudo-terminal or a
// TCP socket (simrunner.h).
//
// Its encoder and decoder are written here from the frame layout alone and
// share no code with the program's link layer. Request servers (letter and
// packet protocols, virtual files) plug in through OnData.
#include <QByteArray>
#include <QList>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <vector>

namespace sim {

// CRC-16/X-25, bit by bit.
uint16_t Crc16X25(const QByteArray &bytes);

enum class TFault {
    Drop,             // the sign's next data frame is lost on the way (resent when the link stays quiet)
    CorruptChecksum,  // the sign's next data frame has a wrong checksum (the link answers NAK)
    CorruptHeader,    // the sign's next data frame has a wrong header check (v2+) or marker
    Duplicate,        // the sign's next data frame goes out twice
    Delay,            // the sign's next answer (ACK or data frame) comes delayMs later
    DropAck,          // the sign takes the next link frame but its ACK is lost
    CorruptAck,       // the sign takes the next link frame but its ACK arrives damaged
    LowerVersion,     // the sign's next frames and controls go out as a sign one version older sends them
    Silence,          // the sign ignores the next link frames (one per count)
    // The two faults of a session broken off; the fault's third value is the
    // number of link frames the sign takes first.
    Disconnect,       // the connection drops as a link frame comes: that frame and all bytes both ways are
                      // lost until the medium connects again
    Restart,          // the sign restarts as a link frame comes: that frame is lost, and the sign forgets the
                      // session (answers not yet acknowledged, the last frame seen, open files)
};

struct TSimFrame {
    QByteArray Header;  // 8 or 24 bytes
    QByteArray Data;
    uint8_t Sequence() const { return uint8_t(Header[2]); }
    uint8_t Flags() const { return uint8_t(Header[3]); }
    uint8_t Version() const { return uint8_t(Header[5]); }
    uint32_t FrameId() const;
    bool IsReply() const { return Flags() & 0x10; }
};

struct TSimOutput {
    QByteArray Bytes;
    int64_t DelayMs = 0;
};

class TSimSign {
public:
    explicit TSimSign(int version = 3);
    virtual ~TSimSign() = default;

    int Version;
    uint8_t Address = 1;
    uint8_t Group = 0;
    // Sends of one data frame before the sign gives it up.
    int MaxTries = 60;
    // A line that loses frames: every nth frame the link writes never
    // reaches the sign (0: none is lost).
    int LoseEvery = 0;
    // A line that loses frames at random: each frame the link writes is lost
    // with a chance of one in oneIn, drawn from a generator seeded with seed
    // (0: none is lost).
    void LoseRandomly(int oneIn, uint32_t seed);

    static constexpr uint8_t Ack = 0xFA, Nak = 0xFE, Ready = 0xF1, Reset = 0xFF;

    // delayMs: the Delay fault's delay, or the link frames taken before a
    // Disconnect or Restart.
    void AddFault(TFault fault, int count = 1, int64_t delayMs = 0);
    int FaultsLeft(TFault fault) const;

    // Bytes from the link.
    void Feed(const QByteArray &bytes);
    // The link has been quiet for a while: resend the data frame that still
    // waits for its ACK. False when nothing waits.
    bool Idle();
    bool HasPending() const;
    std::vector<TSimOutput> TakeOutput();

    // The medium the sign hangs on: false from a Disconnect fault until the
    // medium connects again (a new TCP connection, a new in-memory link, a
    // pseudo-terminal line quiet for a while).
    bool Connected() const;
    void Connect();
    // A new peer on the medium (a new TCP connection): connects, and tells
    // OnNewPeer, since the peer may be a program started again.
    void NewPeer();

    // Queues data for the link as data frames of at most 1000 bytes; each
    // waits for its ACK unless the request asked for none. A link frame that
    // comes again after its answer was acknowledged (the link missed the
    // sign's ACK) is answered again, in new frames.
    void SendData(const QByteArray &data);
    // Raw bytes outside frames (below version 2: the ready byte).
    void SendRaw(const QByteArray &bytes);

    // Every new (not repeated) data frame of the link. Answer with SendData.
    std::function<void(TSimSign &sign, const TSimFrame &frame)> OnData;
    // Every raw control byte run below version 2 (reset, ready ...).
    std::function<void(TSimSign &sign, uint8_t control)> OnControl;
    // After every restart of the sign (request servers forget their session).
    std::function<void(TSimSign &sign)> OnRestart;
    std::function<void(TSimSign &sign)> OnNewPeer;
    // Every byte outside frames (raw text such as "^clear").
    std::function<void(TSimSign &sign, uint8_t b)> OnRawByte;
    // What stands between the sign and the link (a network box, a noisy
    // line): it gets each thing the sign puts out (a control, a frame, raw
    // bytes) and hands on what it returns (answerrelay.h).
    std::function<QByteArray(const QByteArray &bytes)> Relay;
    // Sees every chunk of link bytes first; true takes them away from the
    // frame parser (the board's boot loader, which speaks raw text).
    std::function<bool(TSimSign &sign, const QByteArray &bytes)> OnRawInput;

    // Log of what the sign saw. Lock() while a runner thread drives the sign.
    QByteArray Delivered;       // data of every new data frame, in order
    QList<TSimFrame> Frames;    // every good data frame, repeats included
    int Repeats = 0;            // data frames taken as repeats
    int AcksSent = 0, NaksSent = 0, AcksReceived = 0, NaksReceived = 0;
    int ResetsReceived = 0, ReadyReceived = 0;
    int BadHeaders = 0, BadChecksums = 0, Ignored = 0;
    int FramesSent = 0;         // data frames put on the wire (resends included)
    int FramesLost = 0;         // link frames lost on the way (LoseEvery)
    int Disconnects = 0, Restarts = 0;  // Disconnect and Restart faults that struck
    std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock(FMutex); }

    // Frame bytes as the sign builds them (also used by tests to make input).
    QByteArray BuildFrame(const QByteArray &header, const QByteArray &data, bool corruptChecksum = false,
                          bool corruptHeader = false) const;
    int HeaderSize() const { return HeaderSizeAt(Version); }

private:
    struct TPending {
        QByteArray Data;
        uint8_t Sequence;
        uint32_t Id;
        bool NoAck;
        int Tries = 0;
    };
    static int HeaderSizeAt(int version) { return version >= 2 ? 24 : 8; }
    // Frame bytes as a sign of the given version builds them.
    static QByteArray BuildFrameAt(int version, const QByteArray &header, const QByteArray &data,
                                   bool corruptChecksum, bool corruptHeader);
    // The version the sign's next frame or control goes out at.
    int SendVersion();
    bool TakeFault(TFault fault, int64_t *delayMs = nullptr);
    // A Disconnect or Restart fault due at this link frame.
    bool TakeBreak(TFault fault);
    void Restart();
    void Emit(const QByteArray &bytes);
    void Parse();
    void HandleRaw(uint8_t b);
    void HandleFrame(const TSimFrame &frame);
    void SendControl(uint8_t control, const TSimFrame &answered, bool corrupt = false);
    void TransmitPending();
    void StartNext();

    mutable std::recursive_mutex FMutex;
    QByteArray FIn;
    bool FConnected = true;
    std::vector<TSimOutput> FOut;
    std::map<TFault, std::pair<int, int64_t>> FFaults;
    int64_t FNextDelay = 0;
    int FLastRaw = -1;
    int FFramesIn = 0;  // link frames that came, for LoseEvery
    int FLoseOneIn = 0;
    std::minstd_rand FLoss;
    int FRawRun = 0;
    // Receive side
    bool FHaveLast = false;
    uint8_t FLastSequence = 0;
    uint32_t FLastId = 0;
    QByteArray FLastData;
    bool FRequestNoAck = false;
    // The answer to the last new link frame and the ids of its frames.
    bool FCollectAnswer = false;
    QByteArray FAnswer;
    uint32_t FAnswerFirstId = 0, FAnswerEndId = 0;
    void AnswerAgain();
    // Send side
    std::deque<TPending> FQueue;
    bool FPendingActive = false;
    uint8_t FTxSequence = 0;
    uint32_t FTxId = 0x1000;
};

}  // namespace sim
