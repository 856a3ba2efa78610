/*
 * Simulates the sign's link layer under one mutex. Feed appends input and Parse splits it into raw
 * control bytes and preamble-led frames, checking the header CRC (version 2 and up) and the frame
 * checksum. HandleFrame then filters by address and group, applies faults, spots repeats, ACKs,
 * and passes new data to OnData. SendData cuts answers into 1000-byte pending frames in FQueue,
 * and StartNext and TransmitPending send the front one until it is ACKed. Emit collects bytes in
 * FOut for TakeOutput. Faults are counts in FFaults, taken one per use.
 */
#include "tests/support/sim/simsign.h"

#include <algorithm>

namespace sim {

namespace {
// Parse holds a leading '$' back until enough bytes have arrived to compare them with this.
const QByteArray preamble("$QTS>");
// A length field above this, or below the header size, is not a frame: Parse drops the '$' and
// searches again one byte on.
constexpr int MaxLength = 4096;

void putU16(QByteArray &b, int at, uint16_t v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}
}

// CRC-16/X.25: reflected, starts at 0xFFFF and is complemented at the end. From version 2 it
// guards both the header and the whole frame.
uint16_t Crc16X25(const QByteArray &bytes)
{
    uint16_t crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= uint8_t(c);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
    }
    return uint16_t(~crc);
}

// The id is header bytes 8 to 11, little-endian; a header too short to hold them gives 0.
uint32_t TSimFrame::FrameId() const
{
    if (Header.size() < 12)
        return 0;
    return uint32_t(uint8_t(Header[8])) | uint32_t(uint8_t(Header[9])) << 8 |
           uint32_t(uint8_t(Header[10])) << 16 | uint32_t(uint8_t(Header[11])) << 24;
}

TSimSign::TSimSign(int version) : Version(version) {}

// Counts add up, but the second value (a delay, or for the break faults the frames let through
// first) is replaced by the last call.
void TSimSign::AddFault(TFault fault, int count, int64_t delayMs)
{
    std::lock_guard lock(FMutex);
    auto &f = FFaults[fault];
    f.first += count;
    f.second = delayMs;
}

int TSimSign::FaultsLeft(TFault fault) const
{
    std::lock_guard lock(FMutex);
    auto it = FFaults.find(fault);
    return it == FFaults.end() ? 0 : it->second.first;
}

// The caller holds FMutex; the delay given is the one from the last AddFault for this fault.
bool TSimSign::TakeFault(TFault fault, int64_t *delayMs)
{
    auto it = FFaults.find(fault);
    if (it == FFaults.end() || it->second.first <= 0)
        return false;
    --it->second.first;
    if (delayMs)
        *delayMs = it->second.second;
    return true;
}

// The second value counts down first: after AddFault(Disconnect, 1, 2) the first two calls return
// false and lower it to 0, and the third takes the break.
bool TSimSign::TakeBreak(TFault fault)
{
    auto it = FFaults.find(fault);
    if (it == FFaults.end() || it->second.first <= 0)
        return false;
    if (it->second.second > 0) {
        --it->second.second;  // a link frame taken before the break
        return false;
    }
    --it->second.first;
    return true;
}

bool TSimSign::Connected() const
{
    std::lock_guard lock(FMutex);
    return FConnected;
}

void TSimSign::Connect()
{
    std::lock_guard lock(FMutex);
    FConnected = true;
}

void TSimSign::NewPeer()
{
    std::lock_guard lock(FMutex);
    FConnected = true;
    if (OnNewPeer)
        OnNewPeer(*this);
}

// What a restarted sign has lost; its frame ids run on.
void TSimSign::Restart()
{
    ++Restarts;
    FIn.clear();
    FOut.clear();
    FQueue.clear();
    // Pending answers are dropped, so nothing is resent. FHaveLast is cleared, so the next frame
    // counts as new even if it repeats the last id.
    FPendingActive = false;
    FHaveLast = false;
    FAnswer.clear();
    FLastRaw = -1;
    FRawRun = 0;
    FNextDelay = 0;
    if (OnRestart)
        OnRestart(*this);
}

int TSimSign::SendVersion()
{
    // An older sign builds everything at its own version: below version 2
    // that is 8-byte headers, the byte sum and raw control bytes.
    return TakeFault(TFault::LowerVersion) ? std::max(Version - 1, 0) : Version;
}

// A disconnected sign writes nothing. A Delay fault delays only this output, because FNextDelay is
// reset right after use.
void TSimSign::Emit(const QByteArray &bytes)
{
    if (!FConnected)
        return;
    int64_t delay = 0;
    if (TakeFault(TFault::Delay, &delay))
        FNextDelay = delay;
    FOut.push_back({Relay ? Relay(bytes) : bytes, FNextDelay});
    FNextDelay = 0;
}

// The swap hands over everything queued since the last call and leaves FOut empty.
std::vector<TSimOutput> TSimSign::TakeOutput()
{
    std::lock_guard lock(FMutex);
    std::vector<TSimOutput> out;
    out.swap(FOut);
    return out;
}

QByteArray TSimSign::BuildFrame(const QByteArray &header, const QByteArray &data, bool corruptChecksum,
                                bool corruptHeader) const
{
    return BuildFrameAt(Version, header, data, corruptChecksum, corruptHeader);
}

QByteArray TSimSign::BuildFrameAt(int version, const QByteArray &header, const QByteArray &data,
                                  bool corruptChecksum, bool corruptHeader)
{
    // The header is cut or zero-padded to the version's size; the length field counts header and
    // data only.
    const int h = HeaderSizeAt(version);
    QByteArray head = header.left(h);
    head.resize(h, '\0');
    const int length = h + int(data.size());
    QByteArray lengthBytes(2, '\0');
    putU16(lengthBytes, 0, uint16_t(length));
    if (version >= 2) {
        const uint16_t check = Crc16X25(lengthBytes + head.left(14));
        // A corrupted header check still has the right length, so the receiver rejects it by CRC,
        // not by size.
        putU16(head, 14, corruptHeader ? uint16_t(check ^ 0x5A5A) : check);
    } else if (corruptHeader) {
        head[0] = char(0x24);
    }
    uint16_t sum;
    if (version >= 2) {
        sum = Crc16X25(head + data);
    } else {
        // Below version 2 the check is the complement of the byte sum: an 8-byte zero header with
        // data "A" gives ~0x41 = 0xFFBE.
        uint16_t s = 0;
        for (char c : head + data)
            s = uint16_t(s + uint8_t(c));
        sum = uint16_t(~s);
    }
    if (corruptChecksum)
        sum ^= 0x0101;
    QByteArray frame = preamble + lengthBytes + head + data;
    QByteArray tail(2, '\0');
    putU16(tail, 0, sum);
    return frame + tail;
}

// Receiving -------------------------------------------------------------

void TSimSign::Feed(const QByteArray &bytes)
{
    std::lock_guard lock(FMutex);
    // OnRawInput may take the bytes itself, in which case the parser never sees them.
    if (!FConnected || (OnRawInput && OnRawInput(*this, bytes)))
        return;
    FIn.append(bytes);
    Parse();
}

void TSimSign::Parse()
{
    const int h = HeaderSize();
    for (;;) {
        if (FIn.isEmpty())
            return;
        if (FIn[0] != '$') {
            HandleRaw(uint8_t(FIn[0]));
            FIn.remove(0, 1);
            continue;
        }
        // A '$' that may begin a frame: wait until it can be decided.
        const qsizetype have = std::min<qsizetype>(FIn.size(), preamble.size());
        // Only the bytes present are compared, so a partial preamble waits for more input instead
        // of being thrown away.
        if (FIn.left(have) != preamble.left(have)) {
            HandleRaw('$');
            FIn.remove(0, 1);
            continue;
        }
        // Seven bytes are the five of the preamble and two of the length.
        if (FIn.size() < 7)
            return;
        // A frame breaks a run of control bytes, so the next one starts a new run of three.
        FLastRaw = -1;
        const int length = uint8_t(FIn[5]) | uint8_t(FIn[6]) << 8;
        if (length > MaxLength || length < h) {
            FIn.remove(0, 1);
            continue;
        }
        // The whole frame is the preamble and length (7), the header and data (length), and a
        // 2-byte checksum.
        if (FIn.size() < 7 + length + 2)
            return;
        const QByteArray lengthBytes = FIn.mid(5, 2);
        TSimFrame frame;
        frame.Header = FIn.mid(7, h);
        frame.Data = FIn.mid(7 + h, length - h);
        const uint16_t received = uint8_t(FIn[7 + length]) | uint8_t(FIn[8 + length]) << 8;
        if (Version >= 2) {
            const uint16_t check = Crc16X25(lengthBytes + frame.Header.left(14));
            if (uint8_t(frame.Header[14]) != (check & 0xFF) || uint8_t(frame.Header[15]) != (check >> 8)) {
                ++BadHeaders;
                // Only the '$' is dropped, so a real frame that starts inside the rejected bytes
                // is still found.
                FIn.remove(0, 1);
                continue;
            }
        }
        FIn.remove(0, 7 + length + 2);
        // The checksum of the frame as the sign would build it.
        const QByteArray rebuilt = BuildFrame(frame.Header, frame.Data);
        const uint16_t expected = uint8_t(rebuilt[rebuilt.size() - 2]) | uint8_t(rebuilt[rebuilt.size() - 1]) << 8;
        // Frames with another first header byte are dropped without a NAK, even when their
        // checksum is bad.
        if (uint8_t(frame.Header[0]) != 0x42) {
            ++Ignored;
            continue;
        }
        if (expected != received) {
            ++BadChecksums;
            SendControl(Nak, frame);
            continue;
        }
        HandleFrame(frame);
    }
}

void TSimSign::HandleRaw(uint8_t b)
{
    if (OnRawByte)
        OnRawByte(*this, b);
    // Below version 2 a control byte comes three times in a row: act on the
    // first of each three.
    FRawRun = (FLastRaw == b) ? FRawRun + 1 : 0;
    FLastRaw = b;
    if (Version >= 2 || FRawRun % 3 != 0)
        return;
    switch (b) {
    case Ack:
        ++AcksReceived;
        if (FPendingActive) {
            FQueue.pop_front();
            FPendingActive = false;
            StartNext();
        }
        break;
    case Nak:
        ++NaksReceived;
        if (FPendingActive)
            TransmitPending();
        break;
    case Reset:
        ++ResetsReceived;
        break;
    case Ready:
        ++ReadyReceived;
        break;
    // Other bytes never reach OnControl.
    default:
        return;
    }
    if (OnControl)
        OnControl(*this, b);
}

void TSimSign::LoseRandomly(int oneIn, uint32_t seed)
{
    // A fixed seed makes the losses repeat from run to run.
    FLoseOneIn = oneIn;
    FLoss.seed(seed);
}

void TSimSign::HandleFrame(const TSimFrame &frame)
{
    // Each frame is counted before the loss test, so LoseEvery = 3 loses the 3rd, 6th, and so on,
    // whether or not they are for this sign.
    ++FFramesIn;
    if ((LoseEvery > 0 && FFramesIn % LoseEvery == 0) ||
        (FLoseOneIn > 0 && std::uniform_int_distribution<int>(1, FLoseOneIn)(FLoss) == 1)) {
        ++FramesLost;
        return;
    }
    const uint8_t address = uint8_t(frame.Header[1]);
    // Address 0 reaches every sign but gets no ACK (see wantsAck).
    if (address != 0 && address != Address) {
        ++Ignored;
        return;
    }
    const uint8_t group = uint8_t(frame.Header[4]);
    if (group != 0 && Group != 0 && group != Group) {
        ++Ignored;
        return;
    }
    // An ACK or NAK acts only when its id matches the frame at the front of FQueue. A Reset makes
    // the next frame count as new.
    if (Version >= 2 && frame.IsReply()) {
        const uint8_t control = frame.Data.isEmpty() ? 0 : uint8_t(frame.Data[0]);
        if (control == Ack) {
            ++AcksReceived;
            if (FPendingActive && FQueue.front().Id == frame.FrameId()) {
                FQueue.pop_front();
                FPendingActive = false;
                StartNext();
            }
        } else if (control == Nak) {
            ++NaksReceived;
            if (FPendingActive && FQueue.front().Id == frame.FrameId())
                TransmitPending();
        } else if (control == Reset) {
            ++ResetsReceived;
            FHaveLast = false;
        }
        return;
    }
    // Replies are handled above and take none of these faults; each other frame takes at most one
    // of them, in this order.
    if (TakeBreak(TFault::Disconnect)) {
        ++Disconnects;
        FConnected = false;
        FIn.clear();
        FOut.clear();
        return;
    }
    if (TakeBreak(TFault::Restart)) {
        Restart();
        return;
    }
    if (TakeFault(TFault::Silence)) {
        ++Ignored;
        return;
    }

    bool repeat = false;
    if (Version >= 2) {
        // Below version 2, a continuing frame (flag 0x20) must carry the same sequence or the next
        // one (wrapping 255 to 0). Any other sequence is dropped without an ACK.
        repeat = FHaveLast && frame.FrameId() == FLastId;
    } else if (!(frame.Flags() & 0x20)) {
        // The first frame of a request starts the sequence again.
        repeat = FHaveLast && frame.Sequence() == FLastSequence && frame.Data == FLastData;
    } else if (FHaveLast) {
        if (frame.Sequence() == FLastSequence) {
            repeat = true;
        } else if (frame.Sequence() != uint8_t(FLastSequence + 1)) {
            ++Ignored;
            return;
        }
    }
    // Frames logs repeats too; Delivered gets only new data.
    Frames.append(frame);
    // SendData copies this flag into the answer's frames, so an answer to a no-ACK request goes
    // out once, without waiting.
    FRequestNoAck = Version >= 3 && (frame.Flags() & 0x40);
    const bool wantsAck = !FRequestNoAck && address != 0;
    if (wantsAck && !TakeFault(TFault::DropAck))
        SendControl(Ack, frame, TakeFault(TFault::CorruptAck));
    if (repeat) {
        ++Repeats;
        if (wantsAck)
            AnswerAgain();
        return;
    }
    FHaveLast = true;
    FLastSequence = frame.Sequence();
    FLastId = frame.FrameId();
    FLastData = frame.Data;
    Delivered.append(frame.Data);
    FAnswer.clear();
    // The answer's frames will have ids in [FAnswerFirstId, FAnswerEndId); AnswerAgain checks this
    // range.
    FAnswerFirstId = FAnswerEndId = FTxId;
    if (OnData) {
        FCollectAnswer = true;
        OnData(*this, frame);
        FCollectAnswer = false;
    }
}

void TSimSign::AnswerAgain()
{
    // Frames of the answer still queued go out through their own resends.
    for (const TPending &p : FQueue) {
        // Unsigned subtraction keeps the range test right across wrap-around. With first = 10 and
        // end = 12, id 11 gives 1 < 2 (in range), and id 9 wraps to a huge value (out).
        if (p.Id - FAnswerFirstId < FAnswerEndId - FAnswerFirstId)
            return;
    }
    if (FAnswer.isEmpty())
        return;
    // A copy is needed, because SendData appends to FAnswer again and records the new id range.
    const QByteArray answer = FAnswer;
    FAnswer.clear();
    FAnswerFirstId = FTxId;
    FCollectAnswer = true;
    SendData(answer);
    FCollectAnswer = false;
}

void TSimSign::SendControl(uint8_t control, const TSimFrame &answered, bool corrupt)
{
    if (control == Ack)
        ++AcksSent;
    else if (control == Nak)
        ++NaksSent;
    const int version = SendVersion();
    if (version < 2) {
        // The corrupt variant flips the lowest bit, so no known control byte arrives.
        Emit(QByteArray(3, char(corrupt ? control ^ 0x01 : control)));
        return;
    }
    QByteArray header(24, '\0');
    header[0] = char(0x42);
    header[1] = char(Address);
    // The control frame carries the answered frame's sequence byte and id, so the peer can match
    // it.
    header[2] = answered.Header[2];
    header[3] = char(0x10);
    header[4] = char(Group);
    header[5] = char(version);
    for (int i = 8; i < 12; ++i)
        header[i] = answered.Header[i];
    Emit(BuildFrameAt(version, header, QByteArray(1, char(control)), corrupt, false));
}

// Sending ---------------------------------------------------------------

void TSimSign::SendData(const QByteArray &data)
{
    std::lock_guard lock(FMutex);
    // Example: 2500 bytes become three frames of 1000, 1000 and 500, each with the next sequence
    // and id. Empty data queues nothing.
    for (qsizetype at = 0; at < data.size(); at += 1000) {
        TPending p;
        p.Data = data.mid(at, 1000);
        p.Sequence = FTxSequence++;
        p.Id = FTxId++;
        p.NoAck = FRequestNoAck;
        FQueue.push_back(p);
    }
    if (FCollectAnswer) {
        FAnswer.append(data);
        FAnswerEndId = FTxId;
    }
    StartNext();
}

void TSimSign::SendRaw(const QByteArray &bytes)
{
    std::lock_guard lock(FMutex);
    Emit(bytes);
}

void TSimSign::StartNext()
{
    while (!FPendingActive && !FQueue.empty()) {
        FPendingActive = true;
        TransmitPending();
        // A no-ACK frame is sent once and dropped at once, so the loop goes on to the next; a
        // frame that wants an ACK ends the loop.
        if (FQueue.front().NoAck) {
            FQueue.pop_front();
            FPendingActive = false;
        }
    }
}

void TSimSign::TransmitPending()
{
    TPending &p = FQueue.front();
    // Tries include the first send; after MaxTries the frame is dropped unsent.
    if (++p.Tries > MaxTries) {
        FQueue.pop_front();
        FPendingActive = false;
        return;
    }
    QByteArray header(24, '\0');
    header[0] = char(0x42);
    header[1] = char(Address);
    header[2] = char(p.Sequence);
    header[3] = char(p.NoAck ? 0x40 : 0);
    header[4] = char(Group);
    const int version = SendVersion();
    header[5] = char(version);
    for (int i = 0; i < 4; ++i)
        header[8 + i] = char(p.Id >> (8 * i));
    // These faults are taken even when Drop then discards the frame, and FramesSent counts the
    // dropped frame too.
    const bool corruptChecksum = TakeFault(TFault::CorruptChecksum);
    const bool corruptHeader = TakeFault(TFault::CorruptHeader);
    const QByteArray frame = BuildFrameAt(version, header, p.Data, corruptChecksum, corruptHeader);
    ++FramesSent;
    if (TakeFault(TFault::Drop))
        return;
    Emit(frame);
    if (TakeFault(TFault::Duplicate))
        Emit(frame);
}

// Resends the frame that awaits its ACK; returns whether there was one.
bool TSimSign::Idle()
{
    std::lock_guard lock(FMutex);
    if (!FPendingActive)
        return false;
    TransmitPending();
    return true;
}

bool TSimSign::HasPending() const
{
    std::lock_guard lock(FMutex);
    return FPendingActive;
}

}  // namespace sim
