#pragma once
// The link to one sign: frames of protocol versions 0 to 4 over a medium that
// a transport supplies (serial line, TCP/IP, GPRS unit, JTAG channel).
//
// Frame: "$QTS>", length L (2 bytes, header + data), header (8 bytes below
// version 2, 24 from version 2), data, checksum (2 bytes). All little-endian.
#include "foundation/crc.h"
#include "platform/jobthread.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

// "lumacor.link": frames sent and received, retries, time-outs and resets of
// every link; off unless QT_LOGGING_RULES="lumacor.link.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcLink)

class TSerialPort;
class TTcpClient;

// Time-out of one medium read, in milliseconds.
constexpr int32_t DefaultLinkTimeout = 1000;
// A drain that waits for quiet (purge flag 0x100) ends when the line has been
// quiet this long, in milliseconds.
constexpr int32_t DrainQuietMs = 50;
// Bytes a receiver reads past without finding what it waits for before it
// gives up with a time-out: a peer that sends nothing but noise must not keep
// a job waiting forever.
constexpr int32_t MaxNoiseBytes = 64 * 1024;

class TCommunication {
public:
    TCommunication();
    virtual ~TCommunication();
    TCommunication(const TCommunication &) = delete;
    TCommunication &operator=(const TCommunication &) = delete;

    // Controls and frame layout.
    QByteArray Preamble = QByteArrayLiteral("$QTS>");
    int32_t LengthWidth = 2;
    int32_t MaxFrameData = 1000;
    int32_t ChecksumWidth = 2;
    int32_t FullHeaderSize = 24;
    uint8_t SyncOnFirst = 1;
    uint8_t AckByte = 0xFA;
    uint8_t NakByte = 0xFE;
    uint8_t ReadyByte = 0xF1;
    uint8_t ResetByte = 0xFF;

    // Largest length field the receiver accepts.
    static constexpr int32_t MaxFrameLength = 4096;
    // Flags of header byte 3.
    enum : uint8_t {
        FlagUserBreak = 0x01,
        FlagReply = 0x10,
        FlagNotFirst = 0x20,
        FlagNoAck = 0x40,
    };
    // Purge flags (the first four are those of the Windows purge call). A
    // drain reads and drops what still arrives on a serial line until it falls
    // quiet; the other media do so only when an answer to an unanswered try
    // may still be on its way (LateAnswerMayCome), and otherwise leave what
    // has come to the reader, which reads past stale frames whole.
    enum : uint32_t {
        PurgeTxAbort = 0x01,
        PurgeRxAbort = 0x02,
        PurgeTxClear = 0x04,
        PurgeRxClear = 0x08,
        PurgeDrain = 0x100,
    };

    int32_t RxSequence = 0;
    int32_t TxSequence = 0;
    uint32_t RxFrameId = 0;
    uint32_t TxFrameId = 0;
    int32_t RxPos = 0;
    int32_t RxLength = 0;
    int32_t TxCount = 0;
    bool RxSynced = false;
    int32_t PeerVersion = 3;
    bool SentSomething = false;
    uint16_t ChecksumSum = 0;
    bool LongWait = false;
    bool DataReceived = false;
    bool NotFirst = false;
    bool NoAck = false;
    int32_t Timeout = DefaultLinkTimeout;
    int32_t ProtocolVersion = 3;
    bool Shared = false;
    int32_t Marker = 0x42;
    int32_t Address = 1;
    int32_t Group = 0;
    int32_t RepeatCount = 0;
    // Tries of the echo and ready waits (0: the normal 60); a step that asks
    // only once sets 1 and the frame's RepeatCount 1.
    int32_t WaitTries = 0;

    // Lifetime
    virtual void Open(bool sync);
    // Where the link goes, for the link log ("serial port COM1 at 9600 baud").
    virtual QString Medium() const { return QStringLiteral("link"); }
    virtual void Close();
    bool IsOpen() const { return FBuffer != nullptr; }
    virtual void Assign(const TCommunication &other);
    virtual void SetTimeout(int32_t ms);
    virtual void ResetSession();
    void SetNoAck() { NoAck = true; }

    // The break that ends every wait of the link with "User break.". A link
    // has a break of its own until a job hands it the job's cancel token, so
    // that the job's stop reaches the link; null gives it a fresh one of its
    // own again. Set it only while no other thread uses the link.
    void SetBreak(std::shared_ptr<TCancelToken> token);
    // Sets the break (from any thread).
    void SetUserBreak() { FBreak->Cancel(); }
    bool UserBreak() const { return FBreak->IsCancelled(); }

    // Sending
    void PutByte(uint8_t b);
    void WriteBytes(const void *buffer, int32_t count);
    virtual void SendData();
    virtual void SendControl(uint8_t b);
    void SendReady() { SendControl(ReadyByte); }
    void SendReset() { SendControl(ResetByte); }
    virtual void Flush() {}
    virtual void Purge(uint32_t flags);

    // Receiving
    void ReadBytes(void *buffer, int32_t count);
    uint8_t GetByte(bool wantReply);
    uint8_t WaitAck();
    // The letter protocol's echo '/' and letter, at the start of an answer
    // frame; frames before it that answer other requests are read past (at
    // most 60, each a try at version 1).
    virtual void WaitEcho(char letter);
    virtual void WaitReady();

    // Raw text, for modems and the network box
    void WriteText(const QByteArray &s);
    void WriteLine(const QByteArray &s);
    QByteArray ReadLine();

    int32_t HeaderSize() const { return ProtocolVersion >= 2 ? FullHeaderSize : 8; }
    // One of the four control bytes.
    bool IsControl(uint8_t b) const { return b == AckByte || b == NakByte || b == ReadyByte || b == ResetByte; }
    void NewFrameId();
    void ClearReceive();
    void ClearTransmit() { TxCount = 0; }
    void BeginChecksum();
    void AddChecksum(const void *buffer, int32_t count);
    uint16_t GetChecksum() const;

    // Raw bytes on the medium: all count bytes or the transport's error.
    virtual void Read(void *buffer, int32_t count) = 0;
    virtual void Write(const void *buffer, int32_t count) = 0;

    // The data of the last received frame's header (for tests and the
    // request protocols).
    const uint8_t *RxHeader() const { return FBuffer.get(); }

protected:
    virtual void BuildHeader(bool isReply, const uint8_t *lengthBytes);
    virtual bool AcceptFrame();
    virtual bool IsNewFrame();
    // Sends one frame of the collected data; true when it counts as delivered.
    bool SendFrame(bool isReply);
    // Waits for one frame on the medium and checks and acknowledges it.
    void ReceiveFrame();
    // Raises "User break." when the user cancelled.
    void CheckUserBreak() const;
    // Refuses an address or group that the frame header cannot carry, before
    // the medium is touched.
    void CheckAddressing() const;
    // Below version 2: a try went unanswered since the line was last quiet,
    // so its answer may still come and pass for the next frame's.
    bool LateAnswerMayCome() const { return FLateAnswer; }
    // Reads and drops input until readQuiet, which waits up to DrainQuietMs
    // for up to the given number of bytes, returns none, or the drain limit
    // is reached; "User break." before each read. Once the line is quiet no
    // copy of an earlier answer is still to come.
    void DrainInput(const std::function<int32_t(uint8_t *, int32_t)> &readQuiet);

    uint8_t *RxData() { return FBuffer.get() + FullHeaderSize; }
    uint8_t *TxHeader() { return FBuffer.get() + TxOffset; }
    uint8_t *TxData() { return TxHeader() + FullHeaderSize; }

private:
    bool SendFrameOf(bool isReply, const uint8_t *data, int32_t count);
    // Below version 2: the next raw byte that is not a copy of a control
    // byte already read. Every control byte comes three times in a row; the
    // copies belong to the answer taken with the first, however late they
    // come, and never answer a later frame. A frame that comes meanwhile is
    // read past whole and left unanswered: through a network-to-serial box
    // that hands bytes on one at a time, copies of a long frame the sign sent
    // again can still be coming, and none of their bytes is a control byte.
    uint8_t ReadControl();
    // Reads past the rest of a frame whose preamble was read.
    template <class Next>
    void SkipFrame(Next next);
    void WriteControlFrame(uint8_t b);
    bool FrameIsReply() const;
    uint32_t RxHeaderFrameId() const;
    // Whether the next data frame begins with the letter protocol's echo
    // '/' and letter. An answer begins a frame of its own: a frame that
    // begins otherwise answers an earlier request (of a session broken off,
    // or sent again) and is read past whole.
    bool NextFrameIsEcho(char letter);

    // Receive header and data at 0, transmit header and data at TxOffset:
    // two separate regions large enough for the largest frame each way.
    static constexpr int32_t TxOffset = 24 + MaxFrameLength;
    static constexpr int32_t BufferSize = 2 * TxOffset;
    std::unique_ptr<uint8_t[]> FBuffer;
    std::unique_ptr<TCRC16> Crc;
    std::shared_ptr<TCancelToken> FBreak = std::make_shared<TCancelToken>();
    // Copies of FCopiedControl still to come, and whether an answer may still come late.
    int32_t FCopiesDue = 0;
    uint8_t FCopiedControl = 0;
    bool FLateAnswer = false;
};

// The link over a serial line (termios). A port name "COMn" maps to a device
// through the "\SerialPorts" setting of that name (default /dev/ttyS<n-1>);
// a device path ("/dev/...") is used as it stands; other names are taken
// from /dev.
class TSerialComms : public TCommunication {
public:
    TSerialComms();
    TSerialComms(const QString &portName, int32_t baudRate);
    ~TSerialComms() override;

    int32_t BaudRate = 9600;
    QString PortName = QStringLiteral("COM1");
    // The open device's descriptor, -1 when closed.
    int Handle() const;

    void Open(bool sync) override;
    QString Medium() const override;
    void Close() override;
    void Assign(const TCommunication &other) override;
    void SetTimeout(int32_t ms) override;
    void Purge(uint32_t flags) override;
    void Flush() override;
    void SendData() override;
    void Read(void *buffer, int32_t count) override;
    void Write(const void *buffer, int32_t count) override;
    void SetBaudRate(int32_t baud);
    // Drops DTR, which makes a modem on the line hang up.
    void DropDTR();

    static QString DeviceName(const QString &portName);
    // The serial ports of this machine, as port names.
    static QStringList PortNames();

private:
    // Per-byte and constant parts of a read or write deadline, in ms.
    int64_t ByteTime() const;
    // Moves count bytes in calls of step(done, missing, deadline in ms), which
    // answers how many it moved; throws when the link is closed or stalls.
    template <class Step>
    void Transfer(int32_t count, Step step);
    std::shared_ptr<TSerialPort> FPort;
    int64_t FConstant = DefaultLinkTimeout;
};

// Sign addresses and groups travel as one byte of the frame header: 0 to
// 255 (address 0: every sign; group 0: any). A larger number would reach
// another sign.
constexpr int32_t MaxSignAddress = 255;
constexpr bool IsSignAddress(int64_t n)
{
    return n >= 0 && n <= MaxSignAddress;
}
// Empty when the address and the group fit the header, else the message
// that refuses them; whose (" of the link settings") follows the number.
QString AddressingFault(int64_t address, int64_t group, const QString &whose = QString());

// Whether n can be a TCP port (1 to 65535).
constexpr bool IsTcpPort(int64_t n)
{
    return n >= 1 && n <= 65535;
}

// The link over one TCP connection, to a sign with a network interface or to
// a network-to-serial box in front of a serial sign.
class TTCPIPComms : public TCommunication {
public:
    TTCPIPComms();
    TTCPIPComms(const QString &host, uint16_t port);
    ~TTCPIPComms() override;

    static const QString DefaultHost;
    static constexpr uint16_t DefaultPort = 5005;
    // Shared with a link filled by Assign.
    std::shared_ptr<TTcpClient> Client;

    void Open(bool sync) override;
    QString Medium() const override;
    void Close() override;
    void Assign(const TCommunication &other) override;
    void SetTimeout(int32_t ms) override;
    void Purge(uint32_t flags) override;
    void Flush() override;
    void SendData() override;
    void Read(void *buffer, int32_t count) override;
    void Write(const void *buffer, int32_t count) override;

    QString GetHost() const;
    uint16_t GetPort() const;
    void SetPort(uint16_t port);
    // Changes the serial baud rate of the network-to-serial box through its
    // web form on BoxWebPort.
    void SetBoxBaudRate(int32_t baud);
    uint16_t BoxWebPort = 80;
    // The box rate this link last set (0: none yet).
    int32_t BoxBaudRate = 0;

private:
    int32_t ReadTries() const;
    // "host port n", and why the last connect to it failed.
    QString Endpoint() const;
    QString ConnectFailure() const;
    bool BoxConfirms(int32_t baud);
};

// "User break." (a plain failure, as every wait loop raises it).
[[noreturn]] void RaiseUserBreak();

// A 32-bit stamp of the program's version text "P1.P2.P3.P4".
uint32_t PackedVersionOf(const QString &versionText);
// This program's four-part file version "major.minor.release.build", from the build.
QString GetFileVersion();
// The stamp of this program's version.
uint32_t GetPackedVersion();
// The protocol version 0 to 4 that a link uses, from the settings.
int32_t GetProtocolVersion();
// The items of the settings' protocol list, one for every version 0 to 4.
const QStringList &ProtocolItems();
// The protocol version of item i of that list, and back; what is no item or
// no version stands for version 3.
int32_t ProtocolVersionOfIndex(int32_t i);
int32_t ProtocolIndexOfVersion(int32_t v);
