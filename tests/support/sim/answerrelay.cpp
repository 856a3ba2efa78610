/*
 * Sits in the simulated sign's output path: Install sets the sign's Relay to Hand under the sign's
 * lock, and the destructor clears it again. Hand tells ACKs from data frames, counts each kind
 * from 1, records data frames, and adds the bytes queued by Inject for the matching point and
 * count. Other bytes, reply frames included, pass through unchanged.
 */
#include "tests/support/sim/answerrelay.h"

namespace sim {

namespace {
const QByteArray preamble("$QTS>");
constexpr int HeaderAt = 7;

bool isFrame(const QByteArray &bytes)
{
    // A frame needs the preamble and at least the byte at HeaderAt + 3, which holds the reply
    // flag.
    return bytes.startsWith(preamble) && bytes.size() > HeaderAt + 3;
}

bool isReplyFrame(const QByteArray &bytes)
{
    // Bit 0x10 of that header byte marks a reply frame.
    return isFrame(bytes) && (uint8_t(bytes[HeaderAt + 3]) & 0x10);
}

// Below version 2 an ACK is three raw bytes; from version 2 a reply frame
// whose one data byte (before the two checksum bytes) is the ACK.
bool isAck(const QByteArray &bytes)
{
    const char ack = char(TSimSign::Ack);
    if (isReplyFrame(bytes))
        return bytes[bytes.size() - 3] == ack;
    // In the raw form an ACK is a non-empty chunk made only of ACK bytes.
    return !bytes.isEmpty() && bytes.count(ack) == bytes.size();
}
}  // namespace

void TAnswerRelay::Inject(TPoint point, int nth, const QByteArray &bytes, int at)
{
    FInjections.append({point, nth, bytes, at});
}

TAnswerRelay::~TAnswerRelay()
{
    if (FSign) {
        auto lock = FSign->Lock();
        FSign->Relay = nullptr;
    }
}

void TAnswerRelay::Install(TSimSign &sign)
{
    auto lock = sign.Lock();
    sign.Relay = [this](const QByteArray &bytes) { return Hand(bytes); };
    FSign = &sign;
}

QByteArray TAnswerRelay::Due(TPoint point, int count)
{
    QByteArray due;
    for (const TInjection &i : FInjections) {
        if (i.Point == point && i.Nth == count) {
            due += i.Bytes;
            ++Injected;
        }
    }
    return due;
}

QByteArray TAnswerRelay::Hand(const QByteArray &bytes)
{
    if (isAck(bytes)) {
        ++FAcks;
        return Due(TPoint::BeforeAck, FAcks) + bytes + Due(TPoint::AfterAck, FAcks);
    }
    if (!isFrame(bytes) || isReplyFrame(bytes))
        return bytes;
    ++FFrames;
    Frames.append(bytes);
    QByteArray out = bytes;
    for (const TInjection &i : FInjections) {
        if (i.Point == TPoint::IntoFrame && i.Nth == FFrames) {
            // An At beyond the frame's end appends the bytes.
            out.insert(std::min<qsizetype>(i.At, out.size()), i.Bytes);
            ++Injected;
        }
    }
    // Stale bytes due before the frame go ahead of the frame, which may itself have been altered.
    return Due(TPoint::BeforeFrame, FFrames) + out;
}

}  // namespace sim
