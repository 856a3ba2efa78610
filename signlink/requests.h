#pragma once
// The two request protocols of the sign firmware over one open link: the
// letter protocol (protocol versions 0 to 2: a command letter, every frame
// acknowledged, the sign echoes "/" and the letter) and the packet protocol
// (version 3 and up: every request carries a 32-bit id, frames go
// unacknowledged, a request is repeated until the reply with its id arrives).
// Commands, configuration and sign information travel in the packet protocol
// as writes and reads of virtual files whose names begin with "$".
//
// One request layer for every sign job: the send thread and the maintenance
// thread each make a TSignRequests on their link and set the few parameters
// in which they differ.
#include "foundation/kqfile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

class QIODevice;
class QImage;
class TCommunication;

// The next request id: PacketId + 1, where 0xFFFFFFFF and the wrap to 0 both
// give 1, so ids run 1 to 0xFFFFFFFE.
uint32_t NextPacketId();

// Virtual files of the packet protocol; sent as they stand, never lower-cased.
namespace VirtualFile {
inline const QString Command = QStringLiteral("$CMD$");
inline const QString Config = QStringLiteral("$CFG$");
inline const QString Info = QStringLiteral("$INF$");
inline const QString Brightness = QStringLiteral("$BRIGHT$");
inline const QString Root = QStringLiteral("$ROOT$");
inline const QString Error = QStringLiteral("$ERROR$");
inline const QString Screen = QStringLiteral("screen.bmp");
}

// What became of a request that changes the sign. A letter request to every
// sign (address 0) gets no answer: it went out, but nobody confirmed it.
enum class TDelivery { Confirmed, Sent };

class TSignRequests {
public:
    // Tries of one packet request before "Communication timeout.".
    static constexpr int MaxTries = 60;
    // Tries of the next packet requests; a step that asks only once sets 1.
    int Tries = MaxTries;
    // Replies with another request's id that are answered by sending again
    // at no cost; every further one in a row uses a try, so a second sign on
    // the line or a stuck reply cannot keep a request going for ever.
    static constexpr int FreeStrayReplies = 3;
    // Data bytes per block of the packet protocol and per read of the letter
    // protocol; data bytes per piece of a letter write.
    static constexpr int BlockSize = 512;
    static constexpr int LetterPiece = 256;
    // The largest file a sign may announce; a larger size is refused before
    // anything is read or stored.
    static constexpr uint32_t MaxFileSize = 64u * 1024 * 1024;
    // The widest and tallest sign screen a snapshot may show.
    static constexpr int64_t MaxSnapshotSide = 8192;
    // Bytes of the brightness record that are kept.
    static constexpr int BrightnessRecordSize = 159;

    explicit TSignRequests(TCommunication &link) : Link(link) {}

    TCommunication &Link;

    // The job's progress: a new activity line (position 0 of 100, shown), and
    // the position of the running transfer.
    std::function<void(const QString &text)> OnActivity;
    std::function<void(int64_t position, int64_t maximum)> OnProgress;
    // The maintenance jobs send a local path's file name only.
    bool StripPath = false;
    // The pipelined transfer of protocol version 4 without half-duplex mode;
    // without these, such a link also uses stop-and-wait. A queued write is
    // Sent until its close reply came (Confirmed).
    std::function<TDelivery(TKQFile &file)> QueueWriteFile;
    std::function<void(const QString &name, QIODevice &destination)> QueueReadFile;
    std::function<void()> WaitQueued;

    bool IsPacketProtocol() const;

    // Send-thread operations.
    TDelivery ClearSignMemory();
    TDelivery SetSignTime(const QDateTime &time);
    // The time the clock dialog asked for, or now (registry "\Config"
    // "UseSystemTime" and "Time"; written by StoreAdjustTime alone).
    static QDateTime AdjustTimeValue();
    // The stored choice: whether the computer's clock is used (default yes),
    // and the fixed time, when one is stored and valid.
    static bool UseSystemTime();
    static std::optional<QDateTime> StoredAdjustTime();
    static void StoreAdjustTime(bool useSystemTime, const QDateTime &time);
    TDelivery AdjustTime() { return SetSignTime(AdjustTimeValue()); }
    // Lower-cases f's name unless f.KeepName, then writes f to the sign; on
    // a pipelined link it may only be queued (Sent).
    TDelivery PutFile(TKQFile &f);
    // Waits until every queued file reached the sign; at once without a
    // pipelined transfer. Raises why a queued file did not get there.
    void WaitTransfers();
    // name is kept as it stands; data is borrowed, not copied.
    TDelivery PutData(const QString &name, const QByteArray &data);
    TDelivery PutData(const QString &name, const char *data, uint32_t length);
    // The sign file's bytes, appended to destination. false when the sign
    // has no such file (letter protocol: an answer without an entry; the
    // packet protocol fails to open it instead).
    bool GetFile(const QString &name, QIODevice &destination);
    QStringList ReadSignInfo();
    QImage ReadSnapshot();
    // The first 159 bytes of "$BRIGHT$"; nothing on the letter protocol.
    std::optional<QByteArray> ReadBrightness();
    // "z" when the job sent something, else "y"; from version 3 five times.
    void EndSession(bool sentSomething);

    // Maintenance operations.
    // A configuration text: "$CFG$" on the packet protocol; on the letter
    // protocol 'D', its length (low 16 bits) and the text, and, when
    // awaitAnswer, the sign's status (AwaitLetterStatus).
    void PutConfigText(const QByteArray &text, bool awaitAnswer);
    // The letter protocol's baud change: '9' and the rate (u32), sent alone,
    // so that the local side can switch before the answer comes.
    void SendBaudLetter(int32_t baud);
    // The echo of letter, one status byte (0 fails with "Communication
    // timeout.") and the ready byte.
    void AwaitLetterStatus(char letter);
    // word ("^clear", "^restart") and the link's group and sign address as
    // two upper-case hex digits each, raw on the medium, outside frames.
    void SendRawCommand(const QByteArray &word);
    static QByteArray RawCommand(const QByteArray &word, int32_t group, int32_t address);

    // The protocols underneath.
    TDelivery PutFileLetter(TKQFile &f);
    void PutFilePacket(TKQFile &f);
    bool GetFileLetter(const QString &name, QIODevice &destination);
    // One letter request: the request state reset, the bytes sent.
    void SendLetter(const QByteArray &request);
    // count reply bytes (the link's time-out when they do not come).
    QByteArray ReadReply(int32_t count);
    void GetFilePacket(const QString &name, QIODevice &destination);

    // The name in the 12 zero-padded bytes of a read request.
    static QByteArray NameField(const QString &name);
    // The message of a request on the file name that the sign answered with a
    // failure status: the letter protocol's write '3', or the packet
    // protocol's 'E' (open), 'H', 'G' (blocks) or 'F' (close). It names the
    // file, since a pipelined refusal may be told while the job is at another
    // file.
    static QString RefusalMessage(char letter, bool reading, const QString &name);
    // "settime " and year, month, day, hour, minute, second, weekday (Sunday 0).
    static QByteArray ClockCommand(const QDateTime &time);
    // The 8 bytes after "B": second, minute, hour, weekday, day, month, year byte, 0.
    static QByteArray ClockBytes(const QDateTime &time);

private:
    void Activity(const QString &text);
    void Progress(int64_t position, int64_t maximum);

    // One packet request, sent until the reply with its id arrives; the
    // status is returned and readRest, when given, reads the rest of a reply
    // with status 0 while the request may still be repeated.
    uint32_t Request(uint8_t letter, const QByteArray &arguments, const std::function<void()> &readRest = {});
    // Closes handle after a failure, while the link still answers; any
    // failure of the close itself is dropped for the first one.
    void CloseAfterFailure(uint32_t handle);
    bool FReplied = false;
};
