/*
 * Carries a byte stream to and from signs in checksummed frames over a serial line or a TCP
 * connection. TCommunication collects outgoing bytes with PutByte and wraps them in SendData as
 * preamble, length, header, data and checksum, repeating each frame until it is acknowledged.
 * ReceiveFrame hunts for the preamble, checks and filters incoming frames, acknowledges them and
 * hands their data to GetByte. The protocol version read from the settings at Open decides between
 * a byte sum and a CRC, sequence numbers and frame ids, and raw or framed control bytes.
 * TSerialComms and TTCPIPComms supply Read, Write, Purge, Flush and time-outs for their medium,
 * and Open must come before any transfer.
 */
#include "signlink/comm.h"

#include "foundation/kqexception.h"
#include "foundation/resstrings.h"
#include "foundation/common.h"
#include "platform/clock.h"
#include "platform/serialport.h"
#include "platform/settings.h"
#include "platform/tcpclient.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSerialPortInfo>
#include <QStringList>
#include <algorithm>
#include <cstring>

// By default only warnings and above pass this category, so the link's debug messages stay off
// unless the category is enabled.
Q_LOGGING_CATEGORY(lcLink, "lumacor.link", QtWarningMsg)

namespace {
// Bytes a raw text line keeps.
constexpr int MaxLineLength = 4096;
// Used as the count whenever none is set: frame sends, echo frames, ready tries, connect attempts,
// TCP write retries and long TCP reads.
constexpr int32_t MaxTries = 60;
// A drain drops at most as much as a serial input queue holds, so a line
// that never falls quiet still lets the frame go.
constexpr int32_t DrainLimit = 65536;

// Sets the link's time-out back to the default when a wait ends, however it ends.
class TTimeoutRestore {
public:
    explicit TTimeoutRestore(TCommunication &link) : FLink(link) {}
    // Puts back DefaultLinkTimeout, not whatever time-out was set before the wait began.
    ~TTimeoutRestore() { FLink.SetTimeout(DefaultLinkTimeout); }

private:
    TCommunication &FLink;
};

// Covers the two length bytes and header bytes 0 to 13, leaving out bytes 14 and 15 where the
// result is stored, so one call fills the check on sending and verifies it on receipt; the length
// bytes must therefore be known before the header is built.
uint16_t headerCheck(const uint8_t *lengthBytes, const uint8_t *header)
{
    TCRC16 crc;
    crc.Update(lengthBytes, 2);
    crc.Update(header, 14);
    return crc.Value();
}
}

// CheckUserBreak and SendFrameOf both raise a break through this, so both give the same resource
// message.
void RaiseUserBreak()
{
    throw Exception(LoadResString(SErrUserBreak));
}

// The CRC object lives as long as the link; BeginChecksum resets it for each frame.
TCommunication::TCommunication() : Crc(std::make_unique<TCRC16>()) {}

TCommunication::~TCommunication()
{
    // A transport closes its medium in its own destructor; here only the buffer goes.
    FBuffer.reset();
}

// Turns a set cancel flag into an exception at the next check point; retry and read loops call it
// at the top of each pass.
void TCommunication::CheckUserBreak() const
{
    if (UserBreak())
        RaiseUserBreak();
}

// Each Open calls this before touching the medium, so an address or group out of range fails
// before any traffic.
void TCommunication::CheckAddressing() const
{
    if (const QString fault = AddressingFault(Address, Group); !fault.isEmpty())
        throw Exception(fault);
}

// The address is checked first, so when both are out of range only the address is reported; whose
// is placed right after the number in the message, and an empty result means both values pass.
QString AddressingFault(int64_t address, int64_t group, const QString &whose)
{
    const auto fault = [&](const char *what, int64_t n) {
        return QStringLiteral("The sign %1 %2%3 is not within 0 to %4.")
            .arg(QLatin1String(what))
            .arg(n)
            .arg(whose)
            .arg(MaxSignAddress);
    };
    if (!IsSignAddress(address))
        return fault("address", address);
    if (!IsSignAddress(group))
        return fault("group", group);
    return QString();
}

// A null token is replaced by a fresh one. Assign copies this pointer, so links made from one
// another share the same cancellation.
void TCommunication::SetBreak(std::shared_ptr<TCancelToken> token)
{
    FBreak = token ? std::move(token) : std::make_shared<TCancelToken>();
}

// Lifetime ---------------------------------------------------------------

void TCommunication::Open(bool sync)
{
    // A link opened for a job that was stopped meanwhile sends nothing.
    CheckUserBreak();
    CheckAddressing();
    // Read from the settings on every Open, so a changed protocol choice applies from the next
    // link opened.
    ProtocolVersion = GetProtocolVersion();
    // Assumed until the first accepted frame sets it from header byte 5; GetByte refuses a peer
    // below ProtocolVersion.
    PeerVersion = 3;
    FBuffer = std::make_unique<uint8_t[]>(BufferSize);
    // A zeroed buffer makes the received header read as a data frame without the reply flag, so
    // the reset sent below passes the FrameIsReply test in SendControl.
    std::memset(FBuffer.get(), 0, BufferSize);
    TxCount = 0;
    RxPos = 0;
    RxLength = 0;
    RxSynced = false;
    // Copies and late answers expected in an earlier session do not carry over into this one.
    FCopiesDue = 0;
    FLateAnswer = false;
    qCDebug(lcLink).nospace().noquote() << "open " << Medium() << ", protocol version " << ProtocolVersion
                                        << ", address " << Address << " group " << Group;
    // Drops leftovers of an earlier session in both directions; whether and how long the drain
    // waits depends on the medium's Purge.
    Purge(PurgeDrain | PurgeRxClear | PurgeTxClear);
    // Below version 2 no reset frame goes out here; version 1 sends raw resets before each frame
    // in SendFrameOf instead.
    if (sync && ProtocolVersion >= 2) {
        ClearTransmit();
        try {
            SendControl(ResetByte);
        } catch (const std::exception &) {
            // The sign may not listen yet; the first request repeats until it does.
        }
        ClearTransmit();
    }
}

// Derived links close their medium first and then call this.
void TCommunication::Close()
{
    FBuffer.reset();
}

// Copies every protocol field and the buffer contents into a fresh buffer of its own, then marks
// the copy Shared so its Close leaves the medium open for the link it came from; derived Assigns
// add the medium itself.
void TCommunication::Assign(const TCommunication &other)
{
    Preamble = other.Preamble;
    LengthWidth = other.LengthWidth;
    MaxFrameData = other.MaxFrameData;
    ChecksumWidth = other.ChecksumWidth;
    FullHeaderSize = other.FullHeaderSize;
    SyncOnFirst = other.SyncOnFirst;
    AckByte = other.AckByte;
    NakByte = other.NakByte;
    ReadyByte = other.ReadyByte;
    ResetByte = other.ResetByte;
    RxSequence = other.RxSequence;
    TxSequence = other.TxSequence;
    RxFrameId = other.RxFrameId;
    TxFrameId = other.TxFrameId;
    RxPos = other.RxPos;
    RxLength = other.RxLength;
    TxCount = other.TxCount;
    RxSynced = other.RxSynced;
    FBreak = other.FBreak;
    PeerVersion = other.PeerVersion;
    SentSomething = other.SentSomething;
    LongWait = other.LongWait;
    DataReceived = other.DataReceived;
    NotFirst = other.NotFirst;
    NoAck = other.NoAck;
    Timeout = other.Timeout;
    ProtocolVersion = other.ProtocolVersion;
    Marker = other.Marker;
    Address = other.Address;
    Group = other.Group;
    RepeatCount = other.RepeatCount;
    WaitTries = other.WaitTries;
    FBuffer = std::make_unique<uint8_t[]>(BufferSize);
    if (other.FBuffer)
        std::memcpy(FBuffer.get(), other.FBuffer.get(), BufferSize);
    else
        std::memset(FBuffer.get(), 0, BufferSize);
    Shared = true;
}

// Derived links override this to pass the value on to their medium as well.
void TCommunication::SetTimeout(int32_t ms)
{
    Timeout = ms;
}

// The next frame goes out as the first of a session with sequence 0; RxSequence and RxFrameId
// stay, while RxSynced false lets the next version 1 frame in without a sequence check.
void TCommunication::ResetSession()
{
    qCDebug(lcLink) << "session reset";
    RxPos = 0;
    RxLength = 0;
    TxCount = 0;
    RxSynced = false;
    SentSomething = false;
    TxSequence = 0;
    LongWait = false;
    DataReceived = false;
    NotFirst = false;
    NoAck = false;
}

// Sending ----------------------------------------------------------------

void TCommunication::PutByte(uint8_t b)
{
    if (!IsOpen())
        throw EKqappException(EKqappException::ecPortNotOpen);
    TxData()[TxCount++] = b;
    // A frame carries at most MaxFrameData bytes, but never fewer than one nor more than fit
    // beside the header within MaxFrameLength; e.g. MaxFrameData 0 sends each byte as a frame of
    // its own.
    const int32_t limit = std::clamp(MaxFrameData, 1, MaxFrameLength - FullHeaderSize);
    if (TxCount >= limit)
        SendData();
}

// Goes byte by byte through PutByte, so a long buffer is split into several acknowledged frames as
// the frame buffer fills.
void TCommunication::WriteBytes(const void *buffer, int32_t count)
{
    if (!IsOpen())
        throw EKqappException(EKqappException::ecPortNotOpen);
    const auto *p = static_cast<const uint8_t *>(buffer);
    for (int32_t i = 0; i < count; ++i)
        PutByte(p[i]);
}

// Called once per SendData, so each retry of one frame carries the same id, which is how repeats
// are told apart from new frames; the loop only keeps two frames in a row from sharing an id. Ids
// stay below 0x7FFFFFFF.
void TCommunication::NewFrameId()
{
    uint32_t id;
    do
        id = QRandomGenerator::global()->bounded(0x7FFFFFFFu);
    while (id == TxFrameId);
    TxFrameId = id;
}

void TCommunication::BuildHeader(bool isReply, const uint8_t *lengthBytes)
{
    uint8_t *h = TxHeader();
    std::memset(h, 0, FullHeaderSize);
    h[0] = uint8_t(Marker);
    h[1] = uint8_t(Address);
    // The user-break flag goes into the header of any frame built while a break is pending,
    // replies included.
    uint8_t flags = UserBreak() ? FlagUserBreak : 0;
    // A reply echoes the sequence byte and frame id of the frame just received; WaitAck on the
    // sending side matches an acknowledgement to its request by that id.
    if (isReply) {
        const uint8_t *rx = RxHeader();
        h[2] = rx[2];
        std::memcpy(h + 8, rx + 8, 4);
        flags |= FlagReply;
    } else {
        h[2] = uint8_t(TxSequence);
        h[8] = uint8_t(TxFrameId);
        h[9] = uint8_t(TxFrameId >> 8);
        h[10] = uint8_t(TxFrameId >> 16);
        h[11] = uint8_t(TxFrameId >> 24);
        if (NotFirst)
            flags |= FlagNotFirst;
    }
    if (ProtocolVersion >= 3 && NoAck)
        flags |= FlagNoAck;
    h[3] = flags;
    h[4] = uint8_t(Group);
    h[5] = uint8_t(ProtocolVersion);
    // Below version 2 bytes 14 and 15 stay zero, and ReceiveFrame skips the header check for those
    // versions as well.
    if (ProtocolVersion >= 2) {
        const uint16_t check = headerCheck(lengthBytes, h);
        h[14] = uint8_t(check);
        h[15] = uint8_t(check >> 8);
    }
}

bool TCommunication::SendFrame(bool isReply)
{
    return SendFrameOf(isReply, TxData(), TxCount);
}

bool TCommunication::SendFrameOf(bool isReply, const uint8_t *data, int32_t count)
{
    // Nothing to send counts as success, so an empty buffer never waits for an acknowledgement.
    if (count <= 0)
        return true;
    // The break state is taken before the header is built, so the flag in this frame and the
    // exception raised after it agree even when a break arrives during the write.
    const bool breakBefore = UserBreak();
    // Version 1 puts three raw reset bytes before each frame (see SendControl), unless a break is
    // pending.
    if (ProtocolVersion == 1)
        SendControl(ResetByte);

    const int32_t headerSize = HeaderSize();
    // The length counts header and data but not the preamble, the length bytes or the checksum;
    // e.g. 10 data bytes with a 16-byte header give 26, sent as 26, 0.
    const int32_t length = count + headerSize;
    const uint8_t lengthBytes[2] = {uint8_t(length), uint8_t(length >> 8)};
    BuildHeader(isReply, lengthBytes);
    // The checksum covers header and data only, by the version-dependent method of AddChecksum.
    BeginChecksum();
    AddChecksum(TxHeader(), headerSize);
    AddChecksum(data, count);
    const uint16_t sum = GetChecksum();

    // One write of the whole frame: the same bytes as piece by piece, fewer calls.
    QByteArray frame;
    frame.reserve(Preamble.size() + 2 + length + 2);
    frame.append(Preamble);
    frame.append(reinterpret_cast<const char *>(lengthBytes), 2);
    frame.append(reinterpret_cast<const char *>(TxHeader()), headerSize);
    frame.append(reinterpret_cast<const char *>(data), count);
    frame.append(char(sum & 0xFF));
    frame.append(char(sum >> 8));
    Write(frame.constData(), int32_t(frame.size()));
    Flush();
    qCDebug(lcLink).nospace().noquote() << "sent frame " << (isReply ? "reply " : "") << "seq " << int(TxSequence) << ", "
                              << count << " bytes: " << QByteArray::fromRawData(reinterpret_cast<const char *>(data),
                                                                                 std::min(count, 32)).toHex(' ');

    // The break is raised only after the frame is out, so the frame with the break flag reaches
    // the sign before the job stops.
    if (breakBefore)
        RaiseUserBreak();
    // Replies, version 3 frames marked no-ack and frames to address 0 wait for nothing; any other
    // frame is good only when WaitAck returns the ACK byte, so a NAK, another byte or 0 from a
    // time-out all count as a failed try.
    if (isReply || (ProtocolVersion >= 3 && NoAck) || Address == 0)
        return true;
    return WaitAck() == AckByte;
}

void TCommunication::SendData()
{
    if (TxCount == 0)
        return;
    NewFrameId();
    // Below version 2 pending input is drained before the first try, so stale bytes are not taken
    // as this frame's answer.
    if (ProtocolVersion < 2)
        Purge(PurgeDrain);
    // With RepeatCount set the frame is sent that many times, 100 ms apart after each acknowledged
    // try, and completes only when the last try is acknowledged; without it the first acknowledged
    // try of 60 completes it. E.g. RepeatCount 3: ack, pause, ack, pause, ack, then the buffer is
    // emptied.
    const int32_t tries = RepeatCount > 0 ? RepeatCount : MaxTries;
    for (int32_t attempt = 1; attempt <= tries; ++attempt) {
        CheckUserBreak();
        // A try without acknowledgement is repeated at once, with no pause.
        if (!SendFrame(false)) {
            qCDebug(lcLink) << "no acknowledgement, try" << attempt << "of" << tries;
            continue;
        }
        if (RepeatCount <= 0 || attempt == tries) {
            // The buffer is emptied and the sequence advanced only here, so a throw earlier leaves
            // TxCount and the collected bytes in place.
            TxCount = 0;
            ++TxSequence;
            SentSomething = true;
            NotFirst = true;
            return;
        }
        Clock().Sleep(100);
    }
    qCDebug(lcLink) << "time-out: no acknowledgement after" << tries << "tries";
    throw EKqappException(EKqappException::ecTimeout);
}

void TCommunication::SendControl(uint8_t b)
{
    if (UserBreak() || (ProtocolVersion >= 3 && NoAck))
        return;
    // Below version 2 a control byte goes out raw three times; ReadControl, reading such copies,
    // returns the first and drops up to two more.
    if (ProtocolVersion < 2) {
        const uint8_t copies[3] = {b, b, b};
        Write(copies, 3);
        Flush();
        return;
    }
    // From version 2 only ACK, NAK and reset travel; other values are dropped without sending.
    if (b != AckByte && b != NakByte && b != ResetByte)
        return;
    // No control answers a frame that is itself a reply, so acknowledgements are not themselves
    // acknowledged.
    if (FrameIsReply())
        return;
    // The control travels as its own one-byte reply frame; data collected for
    // the next frame stays where it is, so a retry still sends it.
    SendFrameOf(true, &b, 1);
}

void TCommunication::Purge(uint32_t flags)
{
    // The base only acts on an abort of reception, by sending a reset; derived Purges discard
    // buffers and drain around this call.
    if (flags & PurgeRxAbort)
        SendControl(ResetByte);
}

// readQuiet returns 0 or less once nothing came within its short time-out; only that ends the
// drain with the copy and late-answer flags cleared, while reaching DrainLimit returns with them
// kept.
void TCommunication::DrainInput(const std::function<int32_t(uint8_t *, int32_t)> &readQuiet)
{
    uint8_t chunk[4096];
    // With 4096-byte chunks that is at most 16 full reads.
    for (int32_t dropped = 0; dropped < DrainLimit;) {
        CheckUserBreak();
        const int32_t n = readQuiet(chunk, std::min<int32_t>(sizeof chunk, DrainLimit - dropped));
        if (n <= 0) {
            FCopiesDue = 0;
            FLateAnswer = false;
            return;
        }
        dropped += n;
    }
}

// Checksums --------------------------------------------------------------

void TCommunication::BeginChecksum()
{
    // Both sums are reset, so one call serves either checksum method.
    ChecksumSum = 0;
    Crc->Reset();
}

// Below version 2 bytes are added modulo 65536; e.g. bytes 0xFF and 0x02 sum to 0x0101, and
// GetChecksum yields its complement 0xFEFE.
void TCommunication::AddChecksum(const void *buffer, int32_t count)
{
    if (ProtocolVersion >= 2) {
        Crc->Update(buffer, count);
        return;
    }
    const auto *p = static_cast<const uint8_t *>(buffer);
    for (int32_t i = 0; i < count; ++i)
        ChecksumSum = uint16_t(ChecksumSum + p[i]);
}

uint16_t TCommunication::GetChecksum() const
{
    return ProtocolVersion >= 2 ? Crc->Value() : uint16_t(~ChecksumSum);
}

// Receiving --------------------------------------------------------------

void TCommunication::ClearReceive()
{
    // Marks the current frame's data as used up; the header stays in the buffer, so FrameIsReply
    // and RxHeaderFrameId still describe the last frame.
    RxPos = 0;
    RxLength = 0;
}

bool TCommunication::FrameIsReply() const
{
    // The header lives in the buffer Open allocates, so a closed link reads as no reply.
    return IsOpen() && (RxHeader()[3] & FlagReply) != 0;
}

uint32_t TCommunication::RxHeaderFrameId() const
{
    const uint8_t *h = RxHeader();
    // Little-endian in bytes 8 to 11, the order BuildHeader writes it in.
    return uint32_t(h[8]) | uint32_t(h[9]) << 8 | uint32_t(h[10]) << 16 | uint32_t(h[11]) << 24;
}

// Address 0 or group 0 on this side accepts any address or group. Below version 2, once synced,
// only the current sequence (a repeat, acknowledged and then dropped by IsNewFrame) or the next
// one pass; e.g. with RxSequence 255, both 255 and 0 pass.
bool TCommunication::AcceptFrame()
{
    const uint8_t *h = RxHeader();
    if (h[0] != uint8_t(Marker))
        return false;
    if (Address != 0 && h[1] != uint8_t(Address))
        return false;
    if (Group != 0 && h[4] != uint8_t(Group))
        return false;
    if (ProtocolVersion < 2 && RxSynced) {
        const uint8_t seq = h[2];
        if (seq != uint8_t(RxSequence) && seq != uint8_t(RxSequence + 1))
            return false;
    }
    return true;
}

bool TCommunication::IsNewFrame()
{
    const uint8_t *h = RxHeader();
    if (ProtocolVersion >= 2) {
        // Version 2 replies skip the id test: they carry the id of the request they answer, so two
        // replies to one request would otherwise look like a repeat.
        if (ProtocolVersion == 2 && (h[3] & FlagReply))
            return true;
        const uint32_t id = RxHeaderFrameId();
        if (id == RxFrameId)
            return false;
        RxFrameId = id;
        return true;
    }
    // Below version 2 sequence numbers decide: once synced only the next number is new and
    // advances RxSequence; e.g. RxSequence 7 accepts 8 and drops a repeated 7.
    if (RxSynced) {
        if (h[2] != uint8_t(RxSequence + 1))
            return false;
        RxSequence = uint8_t(RxSequence + 1);
        return true;
    }
    // Unsynced, any frame is new; with SyncOnFirst its number becomes the base for the ones that
    // follow.
    if (SyncOnFirst) {
        RxSynced = true;
        RxSequence = h[2];
    }
    return true;
}

void TCommunication::ReceiveFrame()
{
    ClearReceive();
    const int32_t headerSize = HeaderSize();
    int32_t noise = 0;
    // Counts bytes read since the last good frame; raises a time-out when a
    // peer sends only noise.
    auto readByte = [&]() {
        uint8_t b;
        Read(&b, 1);
        if (++noise > MaxNoiseBytes)
            throw EKqappException(EKqappException::ecTimeout);
        return b;
    };
    for (;;) {
        // Preamble: a byte that breaks the match may itself begin the next one.
        int32_t state = 0;
        while (state < Preamble.size()) {
            const uint8_t b = readByte();
            if (b == uint8_t(Preamble[state]))
                ++state;
            else
                state = (b == uint8_t(Preamble[0])) ? 1 : 0;
        }
        // Each preamble counts as a frame seen and as bad until the frame passes its checksum,
        // when FramesBad is taken back; frames dropped for length, header check, filters or
        // checksum stay counted as bad.
        ++FramesSeen;
        ++FramesBad;

        uint8_t lengthBytes[2];
        lengthBytes[0] = readByte();
        lengthBytes[1] = readByte();
        uint8_t *header = FBuffer.get();
        // Bytes past HeaderSize stay zero, so a shorter header reads as no flags or id in those
        // places rather than the last frame's.
        std::memset(header, 0, FullHeaderSize);
        int32_t headerRead = 0;
        // E.g. preamble, a stray ACK, then the length bytes and the header: the byte after the two
        // taken is the length's high byte, not the marker, so the length shifts into place and the
        // header is read whole; when that byte is the marker it is kept as header byte 0.
        if (IsControl(lengthBytes[0])) {
            // A stray control byte (a late copy of a control) between the
            // preamble and the length would make the length wrong, and the
            // frame would swallow what follows. The high byte of a length
            // (at most 0x10) is never the marker: when the marker does not
            // follow the two bytes, the control byte was a stray.
            header[0] = readByte();
            headerRead = 1;
            if (header[0] != uint8_t(Marker)) {
                lengthBytes[0] = lengthBytes[1];
                lengthBytes[1] = header[0];
                headerRead = 0;
            }
        }
        const int32_t length = lengthBytes[0] | lengthBytes[1] << 8;
        // An impossible length drops the frame without reading further; the preamble search
        // resumes with the bytes that follow.
        if (length > MaxFrameLength || length < headerSize)
            continue;

        // Bulk reads bypass readByte, so their bytes are added to noise here; frames that keep
        // failing their checks still run into MaxNoiseBytes.
        Read(header + headerRead, headerSize - headerRead);
        noise += headerSize - headerRead;
        // From version 2 a corrupt header, length included, is found before any data is read, so a
        // wrong length does not swallow the bytes that follow.
        if (ProtocolVersion >= 2) {
            const uint16_t check = headerCheck(lengthBytes, header);
            if (header[14] != uint8_t(check) || header[15] != uint8_t(check >> 8))
                continue;
        }
        const int32_t dataLength = length - headerSize;
        if (dataLength > 0)
            Read(RxData(), dataLength);
        noise += dataLength;
        const uint8_t lo = readByte();
        const uint8_t hi = readByte();
        const uint16_t received = uint16_t(lo | hi << 8);

        // Frames for another sign or group, or out of sequence, are dropped without an answer and
        // before their checksum is computed.
        if (!AcceptFrame())
            continue;
        PeerVersion = header[5];
        BeginChecksum();
        AddChecksum(header, headerSize);
        AddChecksum(RxData(), dataLength);
        if (GetChecksum() != received) {
            qCDebug(lcLink) << "received frame with a bad checksum, NAK";
            SendControl(NakByte);
            continue;
        }
        noise = 0;
        // The copies of a control byte come before anything else the sign sends.
        FCopiesDue = 0;
        --FramesBad;
        // The ACK goes out before the repeat test, so a repeated frame is acknowledged again and a
        // sender whose first ACK was lost can stop repeating.
        SendControl(AckByte);
        if (!IsNewFrame()) {
            qCDebug(lcLink) << "received a repeated frame, dropped";
            continue;
        }
        qCDebug(lcLink).nospace().noquote() << "received frame " << (FrameIsReply() ? "reply " : "") << "version "
                                  << int(PeerVersion) << ", " << dataLength << " bytes: "
                                  << QByteArray::fromRawData(reinterpret_cast<const char *>(RxData()),
                                                             std::min(dataLength, 32)).toHex(' ');
        RxLength = dataLength;
        RxPos = 0;
        return;
    }
}

uint8_t TCommunication::GetByte(bool wantReply)
{
    if (!IsOpen())
        throw EKqappException(EKqappException::ecPortNotOpen);
    // From version 2 a frame of the other kind is dropped: a data frame that
    // comes while an ACK is awaited answers a request that is repeated, and
    // the sign answers the repeat again.
    const bool kinds = ProtocolVersion >= 2;
    if (kinds && RxPos < RxLength && FrameIsReply() != wantReply)
        ClearReceive();
    while (RxPos >= RxLength) {
        ReceiveFrame();
        // A peer below the link's protocol ends the transfer; a newer one is accepted.
        if (PeerVersion < ProtocolVersion)
            throw EKqappException(EKqappException::ecProtocolUnmatched);
        if (kinds && FrameIsReply() != wantReply)
            ClearReceive();
    }
    const uint8_t b = RxData()[RxPos++];
    // DataReceived records that real data, not only acknowledgements, came in during this session.
    if (!FrameIsReply())
        DataReceived = true;
    return b;
}

// Reads only data frames; from version 2 reply frames met on the way are dropped.
void TCommunication::ReadBytes(void *buffer, int32_t count)
{
    if (!IsOpen())
        throw EKqappException(EKqappException::ecPortNotOpen);
    auto *p = static_cast<uint8_t *>(buffer);
    for (int32_t i = 0; i < count; ++i)
        p[i] = GetByte(false);
}

uint8_t TCommunication::WaitAck()
{
    // From version 2 the answer is a reply frame whose id matches the frame just sent; replies to
    // older frames are read past, and the first data byte of the match, ACK or NAK, is returned.
    if (ProtocolVersion >= 2) {
        try {
            while (!UserBreak()) {
                // Forces each GetByte to read a new frame rather than the rest of the last one.
                ClearReceive();
                const uint8_t b = GetByte(true);
                if (FrameIsReply() && RxHeaderFrameId() == TxFrameId)
                    return b;
            }
        } catch (const std::exception &) {
            // A time-out or a version mismatch: no acknowledgement.
        }
        return 0;
    }
    // The answer is the first ACK or NAK among up to three new bytes outside
    // frames; a try that got none may still get one later.
    TTimeoutRestore restore(*this);
    SetTimeout(1000);
    for (int i = 0; i < 3; ++i) {
        if (UserBreak())
            return 0;
        uint8_t b;
        try {
            b = ReadControl();
        } catch (const std::exception &) {
            // Marks that an answer may still arrive; DrainInput clears it once the line falls
            // quiet.
            FLateAnswer = true;
            return 0;
        }
        if (b == AckByte || b == NakByte)
            return b;
    }
    FLateAnswer = true;
    return 0;
}

// Returns the first byte outside frames that is not a known copy of the last control byte; a
// preamble met on the way makes SkipFrame read past the whole frame. E.g. ACK ACK ACK then X
// returns ACK, and the next call X. More than MaxNoiseBytes bytes, skipped frames included, end in
// a time-out.
uint8_t TCommunication::ReadControl()
{
    int32_t read = 0;
    auto next = [&] {
        uint8_t b;
        Read(&b, 1);
        if (++read > MaxNoiseBytes)
            throw EKqappException(EKqappException::ecTimeout);
        return b;
    };
    int32_t matched = 0;
    for (;;) {
        const uint8_t b = next();
        if (b == uint8_t(Preamble[matched])) {
            if (++matched < Preamble.size())
                continue;
            matched = 0;
            SkipFrame(next);
            continue;
        }
        matched = 0;
        if (b == uint8_t(Preamble[0])) {
            matched = 1;
            continue;
        }
        if (FCopiesDue > 0 && b == FCopiedControl) {
            --FCopiesDue;
            continue;
        }
        FCopiedControl = b;
        // A returned control byte allows two equal bytes after it to be dropped as its copies.
        FCopiesDue = IsControl(b) ? 2 : 0;
        return b;
    }
}

// An impossible length leaves the rest to the caller's search; otherwise header, data and
// ChecksumWidth checksum bytes are read and dropped, each counted against the caller's noise limit
// through next.
template <class Next>
void TCommunication::SkipFrame(Next next)
{
    const int32_t low = next();
    const int32_t length = low | next() << 8;
    if (length < HeaderSize() || length > MaxFrameLength)
        return;
    for (int32_t i = 0; i < length + ChecksumWidth; ++i)
        next();
    qCDebug(lcLink) << "read past a frame of" << length - HeaderSize() << "data bytes while a control byte was awaited";
}

bool TCommunication::NextFrameIsEcho(char letter)
{
    ClearReceive();
    // The echo is a data frame starting with '/' and the letter; if either byte differs, the rest
    // of that frame is dropped.
    if (GetByte(false) == '/' && GetByte(false) == uint8_t(letter))
        return true;
    qCDebug(lcLink) << "read past a frame that answers no request of this session";
    ClearReceive();
    // Below version 2 its sequence is not the one the answer runs on.
    RxSynced = false;
    return false;
}

void TCommunication::WaitEcho(char letter)
{
    const int32_t tries = WaitTries > 0 ? WaitTries : MaxTries;
    NotFirst = false;
    // LongWait is set only when no WaitTries is given; over TCP it allows 60 empty reads in a row
    // instead of 3.
    LongWait = tries == MaxTries;
    // Other versions read up to 60 frames for the echo whatever WaitTries says, and a read
    // time-out ends the wait at once.
    if (ProtocolVersion != 1) {
        for (int32_t frame = 0; frame < MaxTries; ++frame) {
            CheckUserBreak();
            if (NextFrameIsEcho(letter))
                return;
        }
        throw EKqappException(EKqappException::ecTimeout);
    }
    TTimeoutRestore restore(*this);
    SetTimeout(1000);
    // Version 1 calls SendReady and restarts the session, again after each time-out, for WaitTries
    // attempts with a 1000 ms time-out.
    SendReady();
    ResetSession();
    for (int32_t attempt = 0; attempt < tries; ++attempt) {
        CheckUserBreak();
        try {
            if (NextFrameIsEcho(letter))
                return;
        } catch (const EKqappException &e) {
            if (e.Code != EKqappException::ecTimeout)
                throw;
            SendReady();
            ResetSession();
        }
    }
    throw EKqappException(EKqappException::ecTimeout);
}

void TCommunication::WaitReady()
{
    if (ProtocolVersion != 1)
        return;
    // A peer version of 0 raises the protocol mismatch message.
    if (PeerVersion == 0)
        throw Exception(LoadResString(SErrProtocolUnmatched));
    TTimeoutRestore restore(*this);
    SetTimeout(1000);
    const int32_t tries = WaitTries > 0 ? WaitTries : MaxTries;
    int32_t failures = 0;
    int32_t others = 0;
    while (failures < tries) {
        CheckUserBreak();
        uint8_t b;
        try {
            b = ReadControl();
        } catch (const EKqappException &e) {
            if (e.Code != EKqappException::ecTimeout)
                throw;
            // Each time-out costs a try and is answered with an ACK.
            SendControl(AckByte);
            ++failures;
            continue;
        }
        if (b == ReadyByte)
            return;
        // Other bytes do not count as a try, but a peer that only chatters
        // must not keep the wait going for ever.
        if (++others >= MaxNoiseBytes) {
            others = 0;
            ++failures;
        }
    }
    throw EKqappException(EKqappException::ecTimeout);
}

// Raw text ---------------------------------------------------------------

void TCommunication::WriteText(const QByteArray &s)
{
    // Raw bytes go out unframed; SendData then sends any bytes still collected for a frame, which
    // does nothing when none were put.
    if (!s.isEmpty())
        Write(s.constData(), int32_t(s.size()));
    SendData();
}

void TCommunication::WriteLine(const QByteArray &s)
{
    WriteText(s);
    // The CR goes out as a second write.
    WriteText(QByteArrayLiteral("\r"));
}

QByteArray TCommunication::ReadLine()
{
    QByteArray line;
    for (;;) {
        uint8_t b;
        Read(&b, 1);
        if (b == 13)
            return line;
        // Bytes below 32, LF among them, are dropped; bytes past MaxLineLength are read and
        // dropped up to the CR, so an overlong line does not run into the next.
        if (b >= 32 && line.size() < MaxLineLength)
            line.append(char(b));
    }
}

// Protocol version selection ---------------------------------------------

namespace {
// Decimal digits read as hexadecimal digits; false when text is no number.
bool decimalAsBcd(const QString &text, uint32_t &result)
{
    bool ok = false;
    const qulonglong n = text.trimmed().toULongLong(&ok, 10);
    if (!ok)
        return false;
    // Keeps the last eight decimal digits and reads their text as hexadecimal, one digit per
    // nibble; e.g. 12 becomes 0x12 and 123456789 becomes 0x23456789.
    result = uint32_t(QString::number(n % 100000000ULL).toUInt(&ok, 16));
    return ok;
}
}

uint32_t PackedVersionOf(const QString &versionText)
{
    QStringList parts{"1", "0", "1", "1"};
    if (!versionText.isEmpty()) {
        const QStringList split = versionText.split('.');
        for (int i = 0; i < 3; ++i)
            parts[i] = i < split.size() ? split[i] : QString();
        // Missing parts become empty strings, which fail decimalAsBcd and end the packing there;
        // parts after the fourth are joined into it.
        parts[3] = split.size() > 3 ? split.mid(3).join('.') : QString();
    }
    uint32_t result = 0x01000001;
    uint32_t bcd;
    if (!decimalAsBcd(parts[0], bcd))
        return result;
    result |= bcd << 24;
    if (!decimalAsBcd(parts[1], bcd))
        return result;
    result |= bcd << 16;
    if (!decimalAsBcd(parts[3], bcd))
        return result;
    return result | bcd;
}

QString GetFileVersion()
{
    // The build number is 0.
    return QStringLiteral("%1.%2.%3.0").arg(LUMACOR_VERSION_MAJOR).arg(LUMACOR_VERSION_MINOR).arg(LUMACOR_VERSION_PATCH);
}

uint32_t GetPackedVersion()
{
    return PackedVersionOf(GetFileVersion());
}

// A stored protocol counts only when the stored SoftwareVersion stamp matches this build's packed
// version; otherwise 3 is used. The index round trip maps anything outside 0 to 4 to 3; e.g. a
// stored 7 gives index 1 and so version 3.
int32_t GetProtocolVersion()
{
    RegistryKey key;
    int32_t value = 3;
    const uint32_t stamp = uint32_t(key.ReadInteger(QStringLiteral("SoftwareVersion"), 0x01000001));
    if (stamp == GetPackedVersion())
        value = key.ReadInteger(QStringLiteral("Protocol"), 3);
    return ProtocolVersionOfIndex(ProtocolIndexOfVersion(value));
}

namespace {
// The settings' protocol list, newest first: the item of version v is
// item MaxProtocolVersion - v.
constexpr int32_t MaxProtocolVersion = 4;
constexpr int32_t DefaultProtocolVersion = 3;
}

const QStringList &ProtocolItems()
{
    static const QStringList items = {QStringLiteral("QTS 4.x"), QStringLiteral("QTS 3.x"), QStringLiteral("QTS 2.5"),
                                      QStringLiteral("QTS 2.x"), QStringLiteral("QTS 1.x")};
    return items;
}

// E.g. index 0 gives version 4, index 4 version 0, and -1 or 5 the default 3.
int32_t ProtocolVersionOfIndex(int32_t i)
{
    return i >= 0 && i <= MaxProtocolVersion ? MaxProtocolVersion - i : DefaultProtocolVersion;
}

int32_t ProtocolIndexOfVersion(int32_t v)
{
    // The inverse of ProtocolVersionOfIndex; a version outside 0 to 4 gives the default's index 1.
    return MaxProtocolVersion - (v >= 0 && v <= MaxProtocolVersion ? v : DefaultProtocolVersion);
}

// Serial line ------------------------------------------------------------

TSerialComms::TSerialComms() : FPort(std::make_shared<TSerialPort>()) {}

TSerialComms::TSerialComms(const QString &portName, int32_t baudRate) : TSerialComms()
{
    PortName = portName;
    BaudRate = baudRate;
}

TSerialComms::~TSerialComms()
{
    // Close itself leaves a port shared through Assign open.
    if (IsOpen())
        Close();
}

int TSerialComms::Handle() const
{
    // -1 when no port object is held.
    return FPort ? FPort->Handle() : -1;
}

QString TSerialComms::DeviceName(const QString &portName)
{
    QString name = portName;
    if (name.startsWith('/'))
        return name;
    // The Windows device form "\\.\COM1" names the same port as "COM1".
    if (name.startsWith(QStringLiteral("\\\\.\\")))
        name = name.mid(4);
    // E.g. COM1 becomes /dev/ttyS0 and COM3 /dev/ttyS2; any other bare name goes under /dev.
    QString fallback = QStringLiteral("/dev/") + name;
    if (name.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive)) {
        bool ok = false;
        const int n = name.mid(3).toInt(&ok);
        if (ok && n >= 1)
            fallback = QStringLiteral("/dev/ttyS%1").arg(n - 1);
    }
    // A settings entry under the upper-case port name overrides the derived device path.
    return RegistryKey(QStringLiteral("\\SerialPorts")).ReadString(name.toUpper(), fallback);
}

QStringList TSerialComms::PortNames()
{
    QStringList names;
    // Short port names; Open turns them into devices through DeviceName.
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        names.append(info.portName());
    return names;
}

int64_t TSerialComms::ByteTime() const
{
    // Milliseconds per byte at ten bits a byte, plus one to round up; e.g. 9600 baud gives 10000 /
    // 9600 + 1 = 2 and 115200 gives 1. A baud rate below 1 counts as 1.
    return 10000 / std::max(BaudRate, 1) + 1;
}

QString TSerialComms::Medium() const
{
    return QStringLiteral("serial port %1 (%2) at %3 baud").arg(PortName, DeviceName(PortName)).arg(BaudRate);
}

void TSerialComms::Open(bool sync)
{
    CheckUserBreak();
    CheckAddressing();
    // A port already open, such as one shared through Assign, is reused and only reconfigured.
    if (!FPort->IsOpen()) {
        QString reason;
        if (!FPort->Open(QFile::encodeName(DeviceName(PortName)), &reason)) {
            // The port name fills %s, and the platform's reason is appended.
            QString text = LoadResString(SCanNotOpenDoesNot);
            text.replace(QStringLiteral("%s"), PortName);
            throw Exception(text + QStringLiteral(" (") + reason + QLatin1Char(')'));
        }
    }
    FPort->Configure(BaudRate);
    // The base Open runs last, so its purge and reset frame go to a configured port.
    TCommunication::Open(sync);
}

void TSerialComms::Close()
{
    // A link made by Assign leaves the shared port open for the link it came from.
    if (!Shared)
        FPort->Close();
    TCommunication::Close();
}

void TSerialComms::Assign(const TCommunication &other)
{
    TCommunication::Assign(other);
    // The port object itself is shared, and FConstant is copied so the current time-out carries
    // over.
    if (const auto *serial = dynamic_cast<const TSerialComms *>(&other)) {
        FPort = serial->FPort;
        BaudRate = serial->BaudRate;
        PortName = serial->PortName;
        FConstant = serial->FConstant;
    }
}

void TSerialComms::SetTimeout(int32_t ms)
{
    TCommunication::SetTimeout(ms);
    // FConstant is the fixed part of each time budget in Transfer.
    FConstant = ms;
}

template <class Step>
void TSerialComms::Transfer(int32_t count, Step step)
{
    if (!IsOpen())
        throw EKqappException(EKqappException::ecPortNotOpen);
    int32_t done = 0;
    while (done < count) {
        CheckUserBreak();
        const int32_t missing = count - done;
        // Each step gets one byte time per missing byte plus FConstant; e.g. 100 bytes at 9600
        // baud with FConstant 1000 get 2 × 100 + 1000 = 1200 ms. Progress starts a new budget for
        // what is left; a step that moves nothing ends the loop, and a short transfer raises a
        // time-out.
        const int32_t n = step(done, missing, ByteTime() * missing + FConstant);
        if (n <= 0)
            break;
        done += n;
    }
    if (done < count)
        throw EKqappException(EKqappException::ecTimeout);
}

void TSerialComms::Read(void *buffer, int32_t count)
{
    auto *p = static_cast<uint8_t *>(buffer);
    Transfer(count, [&](int32_t done, int32_t missing, int64_t ms) { return FPort->ReadFor(p + done, missing, ms); });
}

void TSerialComms::Write(const void *buffer, int32_t count)
{
    const auto *p = static_cast<const uint8_t *>(buffer);
    Transfer(count, [&](int32_t done, int32_t missing, int64_t ms) { return FPort->WriteFor(p + done, missing, ms); });
}

void TSerialComms::Purge(uint32_t flags)
{
    // Abort and clear both discard what the port holds; the base then sends a reset on abort.
    if (flags & (PurgeRxAbort | PurgeRxClear))
        FPort->DiscardInput();
    if (flags & (PurgeTxAbort | PurgeTxClear))
        FPort->DiscardOutput();
    TCommunication::Purge(flags);
    if (!(flags & PurgeDrain))
        return;
    // Read and drop what arrives until the line falls quiet, with short
    // time-outs, then go back to the default ones whatever happens.
    FConstant = DrainQuietMs;
    struct TRestore {
        int64_t &Constant;
        ~TRestore() { Constant = DefaultLinkTimeout; }
    } restore{FConstant};
    // Bytes come one per read, each allowed one byte time plus the quiet time, so a gap that long
    // ends the drain.
    DrainInput([this](uint8_t *buffer, int32_t) { return FPort->ReadFor(buffer, 1, ByteTime() + FConstant); });
}

void TSerialComms::Flush()
{
    // Called by SendFrameOf after each frame is written, before WaitAck listens for the answer.
    FPort->Drain();
}

void TSerialComms::SendData()
{
    TCommunication::SendData();
    FPort->Drain();
}

void TSerialComms::SetBaudRate(int32_t baud)
{
    BaudRate = baud;
    // On a closed port the rate takes effect at the next Open, through Configure.
    if (FPort->IsOpen())
        FPort->SetBaudRate(baud);
}

void TSerialComms::DropDTR()
{
    FPort->SetDTR(false);
}

// TCP/IP -----------------------------------------------------------------

// A new link's remote host until the settings name another.
const QString TTCPIPComms::DefaultHost = QStringLiteral("192.168.1.200");

TTCPIPComms::TTCPIPComms() : TTCPIPComms(DefaultHost, DefaultPort) {}

TTCPIPComms::TTCPIPComms(const QString &host, uint16_t port) : Client(std::make_shared<TTcpClient>())
{
    Client->Host = host;
    Client->Port = port;
    // Connect and read time-outs start at the link default and follow SetTimeout from then on.
    Client->ConnectTimeout = DefaultLinkTimeout;
    Client->ReadTimeout = DefaultLinkTimeout;
}

TTCPIPComms::~TTCPIPComms()
{
    if (IsOpen())
        Close();
}

QString TTCPIPComms::Medium() const
{
    return QStringLiteral("TCP/IP ") + Endpoint();
}

QString TTCPIPComms::Endpoint() const
{
    return QStringLiteral("%1 port %2").arg(Client->Host).arg(Client->Port);
}

// Why the last connect failed, naming the host and port.
QString TTCPIPComms::ConnectFailure() const
{
    using F = TTcpClient::TConnectFailure;
    const QString at = Endpoint();
    // A host lookup failure names only the host and the resolver's text; the other cases name host
    // and port.
    switch (Client->LastFailure) {
    case F::HostNotFound: return QStringLiteral("host %1 not found (%2)").arg(Client->Host, Client->LastFailureText);
    case F::Refused: return at + QStringLiteral(" refused the connection");
    case F::NoAnswer: return at + QStringLiteral(" does not answer");
    default: return at + QStringLiteral(": ") + Client->LastFailureText;
    }
}

QString TTCPIPComms::GetHost() const
{
    return Client->Host;
}

uint16_t TTCPIPComms::GetPort() const
{
    return Client->Port;
}

void TTCPIPComms::SetPort(uint16_t port)
{
    Client->Port = port;
}

void TTCPIPComms::Open(bool sync)
{
    // Also reconnects a link whose peer closed the connection since: a close
    // found here or by the base Open's purge of the input leaves the link
    // unconnected, so the link connects anew rather than write into a closed
    // connection.
    CheckUserBreak();
    CheckAddressing();
    Client->Poll();
    if (Client->Connected()) {
        TCommunication::Open(sync);
        if (Client->Connected())
            return;
    }
    {
        TTimeoutRestore restore(*this);
        // Each connect attempt gets 1000 ms, with a break check before each of up to 60; the
        // block, and with it the 1000 ms time-out, ends before the base Open runs.
        SetTimeout(1000);
        // Read only for the log messages.
        const int32_t version = GetProtocolVersion();
        for (int32_t attempt = 0; attempt < MaxTries && !Client->Connected(); ++attempt) {
            CheckUserBreak();
            Client->Connect();
            qCDebug(lcLink).nospace().noquote()
                << "connect attempt " << attempt + 1 << " of " << MaxTries << " to " << Endpoint()
                << ", protocol version " << version << ": "
                << (Client->Connected() ? QStringLiteral("connected") : ConnectFailure());
        }
        if (!Client->Connected())
            throw Exception(QStringLiteral("Connect timeout: %1.").arg(ConnectFailure()));
        // The new connection gets write buffering of 1024 bytes; Close turns it off again.
        Client->SetWriteBuffering(1024);
    }
    TCommunication::Open(sync);
}

void TTCPIPComms::Close()
{
    // A shared link leaves the connection to its origin; otherwise buffered output is sent before
    // buffering stops and the connection closes.
    if (!Shared) {
        Client->FlushOutput();
        Client->SetWriteBuffering(0);
        Client->Disconnect();
    }
    TCommunication::Close();
}

void TTCPIPComms::Assign(const TCommunication &other)
{
    TCommunication::Assign(other);
    // The client is shared, so both links use one connection and one set of time-outs.
    if (const auto *tcp = dynamic_cast<const TTCPIPComms *>(&other))
        Client = tcp->Client;
}

void TTCPIPComms::SetTimeout(int32_t ms)
{
    TCommunication::SetTimeout(ms);
    Client->ConnectTimeout = ms;
    // Connect and read time-outs follow together, so a wait's SetTimeout also bounds a reconnect.
    Client->ReadTimeout = ms;
}

void TTCPIPComms::Purge(uint32_t flags)
{
    if (flags & (PurgeTxAbort | PurgeTxClear))
        Client->DiscardOutput();
    // A drain waits for quiet only when a late answer may still come, or
    // every frame of versions 0 and 1 would pay the wait; otherwise it leaves
    // what has come, which the link reads past frame by frame (dropping it
    // could cut a late copy of a frame in two).
    if (flags & (PurgeRxAbort | PurgeRxClear)) {
        Client->Poll();
        Client->DiscardInput();
    }
    TCommunication::Purge(flags);
    if (!(flags & PurgeDrain) || !LateAnswerMayCome())
        return;
    // Unlike the serial drain, the read time-out goes back to the value it had before.
    const int64_t timeout = Client->ReadTimeout;
    Client->ReadTimeout = DrainQuietMs;
    struct TRestore {
        TTcpClient &Client;
        int64_t Timeout;
        ~TRestore() { Client.ReadTimeout = Timeout; }
    } restore{*Client, timeout};
    // Client->Read returning 0 or less within DrainQuietMs ends the drain.
    DrainInput([this](uint8_t *buffer, int32_t count) { return Client->Read(buffer, count); });
}

void TTCPIPComms::Flush()
{
    // Sends what the write buffering holds, so the frame leaves before WaitAck reads.
    Client->FlushOutput();
}

void TTCPIPComms::SendData()
{
    TCommunication::SendData();
    Client->FlushOutput();
}

int32_t TTCPIPComms::ReadTries() const
{
    // Number of empty reads allowed in a row: 1 with no-ack, 60 during a long wait, otherwise 3.
    return NoAck ? 1 : (LongWait ? MaxTries : 3);
}

void TTCPIPComms::Read(void *buffer, int32_t count)
{
    if (!IsOpen())
        throw EKqappException(EKqappException::ecPortNotOpen);
    auto *p = static_cast<uint8_t *>(buffer);
    int32_t done = 0;
    int32_t tries = ReadTries();
    while (tries > 0 && done < count) {
        CheckUserBreak();
        const int32_t n = Client->Read(p + done, count - done);
        if (n > 0) {
            done += n;
            // Any bytes restore the full number of tries, so only consecutive empty reads end the
            // loop; e.g. with 3 tries, data, empty, empty, data, empty, empty, empty times out
            // after the last empty read.
            tries = ReadTries();
        } else {
            --tries;
        }
    }
    if (done < count)
        throw EKqappException(EKqappException::ecTimeout);
}

void TTCPIPComms::Write(const void *buffer, int32_t count)
{
    if (!IsOpen())
        throw EKqappException(EKqappException::ecPortNotOpen);
    // Each try offers the whole buffer again; no-ack links try once.
    int32_t tries = NoAck ? 1 : MaxTries;
    while (tries > 0) {
        CheckUserBreak();
        if (Client->Write(buffer, count))
            return;
        --tries;
    }
    throw EKqappException(EKqappException::ecTimeout);
}

// Looks for the confirmation text in the status line and headers, read up to the first blank line
// or 200 lines, and otherwise in a body of at most 65536 bytes given by Content-Length. Any error
// or time-out while reading ends the search with what was found so far.
bool TTCPIPComms::BoxConfirms(int32_t baud)
{
    const QByteArray confirmation = "uart=" + QByteArray::number(baud) + ",8,n,1 ok";
    bool confirmed = false;
    qsizetype contentLength = 0;
    try {
        // Status line and headers, up to the blank line.
        for (int lines = 0; lines < 200; ++lines) {
            const QByteArray line = ReadLine();
            if (line.isEmpty())
                break;
            confirmed = confirmed || line.contains(confirmation);
            if (line.toLower().startsWith("content-length:"))
                contentLength = line.mid(15).trimmed().toLongLong();
        }
        // The box may put its answer into the body as well.
        if (!confirmed && contentLength > 0 && contentLength <= 65536) {
            QByteArray body(contentLength, '\0');
            // Uses the link's own TCP Read, with its try counting.
            Read(body.data(), int32_t(contentLength));
            confirmed = body.contains(confirmation);
        }
    } catch (const std::exception &) {
        // A reply that ends early: whatever came is what counts.
    }
    return confirmed;
}

void TTCPIPComms::SetBoxBaudRate(int32_t baud)
{
    const QString host = GetHost();
    // The host name goes into a request header: no line breaks from user text.
    if (host.contains('\r') || host.contains('\n'))
        throw EKqappException(EKqappException::ecBoxBaudrate);
    const uint16_t oldPort = GetPort();
    // The request goes to the web port through the same client; the old port is restored only
    // after a confirmed change.
    SetPort(BoxWebPort);
    const QByteArray credential =
        RegistryKey(QStringLiteral("\\Portivo")).ReadString(QStringLiteral("BoxCredential"), QStringLiteral("Zm1nAuHjQgR4jBb=")).toLatin1();
    int32_t tries = 10;
    for (;;) {
        if (tries <= 0)
            throw EKqappException(EKqappException::ecBoxBaudrate);
        CheckUserBreak();
        // No link reset frame: the peer is a web server.
        Open(false);
        // Content-Length counts the closing CRLF; e.g. for 9600 baud the body is 37 characters
        // plus 2, so 39.
        const QByteArray body = "uart=" + QByteArray::number(baud) + ",8,n,1&net_commit=1&reconn=1\r\n";
        const QByteArray request = "POST /goform/ser2netconfigAT HTTP/1.1\r\n"
                                   "Host:" + host.toUtf8() + "\r\n"
                                   "Connection: keep-alive\r\n"
                                   "Authorization: Basic " + credential + "\r\n"
                                   "Content-Length:" + QByteArray::number(body.size()) + "\r\n"
                                   "\r\n" + body;
        // WriteText writes the request raw, outside any frame.
        WriteText(request);
        Clock().Sleep(500);
        const bool confirmed = BoxConfirms(baud);
        --tries;
        if (confirmed)
            break;
    }
    // Only a confirmed change gets here to close the link and restore the old port.
    Close();
    SetPort(oldPort);
    BoxBaudRate = baud;
}
