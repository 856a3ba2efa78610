#pragma once
// The request servers of the simulated sign: the letter protocol (versions 0
// to 2) and the packet protocol (version 3 and up) over a file store that
// checks each written file's CRC-32, the virtual files, and named faults.
// It plugs into TSimSign's OnData and OnControl hooks and runs wherever the
// sign runs (in memory, behind a pseudo-terminal or TCP); take Sign.Lock()
// before reading its state while a runner thread drives the sign.
//
// Requests are parsed here from the byte layout alone; nothing is shared with
// the program's encoders.
#include "tests/support/sim/simsign.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <tuple>

namespace sim {

// CRC-32 (zlib, PNG), bit by bit.
uint32_t Crc32(const QByteArray &bytes);

enum class TRequestFault {
    StaleId,     // the next replies carry the id before the request's (a late reply)
    BadStatus,   // the next request with the given letter fails (status 1; letter protocol: status byte 0)
    LongBlock,   // the next read-block reply carries one byte more than asked
    ShortBlock,  // the next read-block reply carries half of what was asked (at least 1)
    EmptyBlock,  // the next read-block reply has length 0
    ShortEntry,  // the next file read answers with a 20-byte directory entry
    HugeSize,    // the next file read announces 0xFFFFFF00 bytes
    Reorder,     // the next reply is held back and goes out after the reply that follows it
    NoReply,     // the next packet requests are taken (and done) but never answered
};

// Whether a fault can be aimed at one request letter and file (badstatus and
// noreply); the others strike the next request that can take them.
bool AimedFault(TRequestFault fault);

struct TStoredFile {
    QByteArray Header;  // the 28 header bytes as written
    QByteArray Data;
};

class TSimRequestServer {
public:
    // Installs the server on sign's hooks; sign must outlive it.
    explicit TSimRequestServer(TSimSign &sign);
    TSimRequestServer(const TSimRequestServer &) = delete;
    TSimRequestServer &operator=(const TSimRequestServer &) = delete;

    TSimSign &Sign;

    // The file store, by name (the header's name bytes up to the first 0).
    std::map<QByteArray, TStoredFile> Files;
    // Stores a file as if it had been written (header built here).
    void Store(const QByteArray &name, const QByteArray &data, uint8_t attr = 0);
    // Names of the files that requests stored, in the order they were stored.
    QList<QByteArray> StoredOrder;
    // Called (with the sign locked) after a request changed Files.
    std::function<void()> OnFilesChanged;

    // Virtual files and commands.
    QList<QByteArray> InfoLines{"Mainboard=QS-1", "OS=KQOS v1.52", "Display Size=128x32", "Memory Size=1048576", "Protocol=4"};
    // When set, the sign information answers these bytes as they stand.
    QByteArray InfoRaw;
    QByteArray Brightness;
    QByteArray Screen;
    uint32_t LastError = 0;
    // Bytes of "$ERROR$" (a sign may answer fewer than 4).
    int ErrorBytes = 4;
    // A sign whose store takes the blocks of a file in any order, anywhere
    // within the size the file was opened with; otherwise a block that would
    // leave a gap (past the end of what the file holds) is refused.
    bool BlocksInAnyOrder = false;
    // The disk: a file that does not fit is refused (packet: when it is
    // opened for writing; letter: its write fails).
    uint32_t DiskTotal = 1 << 20;
    uint64_t UsedBytes() const;
    uint32_t FreeBytes() const;  // never below 0, even when the files hold more than the disk
    // The directory: entries of the letter listing ('0') are this long (a
    // shorter one is cut, a longer one padded with zeros); when RootRaw is
    // set, "$ROOT$" answers those bytes as they stand.
    int ListEntrySize = 32;
    QByteArray RootRaw;
    QList<QByteArray> Commands;  // texts written to "$CMD$"
    QByteArray Config;           // last text written to "$CFG$"
    QByteArray ClockBytes;       // the 8 bytes of the last letter "B"
    QList<uint32_t> BaudRates;   // the rates of every letter "9"
    // Raw texts outside frames that the sign took: "^clear" or "^restart"
    // and the group and address as two hex digits each, in order. The sign
    // acts on one for its group (or 0) and its address (or 0).
    QList<QByteArray> RawCommands;
    int Restarts = 0;
    QByteArray EndBytes;         // every end-of-session byte, in order
    int Clears = 0;

    // Log: every request as its letter (packet requests once per id).
    QByteArray Requests;
    int RepeatedRequests = 0;  // packet requests that came again with an id already answered
    int MaxOpenHandles = 0;    // most handles open at one time
    int CrcMismatches = 0;
    int OpenHandles() const { return int(FHandles.size()); }

    // A fault with a letter strikes only requests of that letter, one with
    // a file name only packet requests on that file (its open, blocks and
    // close); see AimedFault.
    void AddFault(TRequestFault fault, int count = 1, char letter = 0, const QByteArray &name = {});
    int FaultsLeft(TRequestFault fault, char letter = 0, const QByteArray &name = {}) const;

private:
    struct THandle {
        bool Write = false;
        QByteArray Name;
        QByteArray Header;
        QByteArray Data;
    };
    // Takes a fault aimed at this letter and file, else one at the letter alone.
    bool TakeFault(TRequestFault fault, char letter = 0, const QByteArray &name = {});
    void OnData(const TSimFrame &frame);
    void OnControl(uint8_t control);
    void OnRawByte(uint8_t b);
    // A restarted sign forgets its open files and the request in hand.
    void ForgetSession();
    QByteArray FRaw;
    // Letter protocol
    void LetterData(const TSimFrame &frame);
    bool LetterRequest(QByteArray &reply, bool &readyAfter);
    void Answer(const QByteArray &reply, bool readyAfter);
    // Packet protocol
    void PacketData(const QByteArray &data);
    QByteArray PacketReply(uint8_t letter, const QByteArray &arguments, const QByteArray &name);
    // The file a packet request is about (empty when it names none).
    QByteArray PacketFileName(uint8_t letter, const QByteArray &arguments) const;
    QByteArray OpenForReading(const QByteArray &name);
    QByteArray CloseHandle(uint32_t handle);
    // Readable files: stored ones and the readable virtual files.
    bool Readable(const QByteArray &name, QByteArray &header, QByteArray &data) const;
    QByteArray RootListing() const;
    QByteArray LetterListing() const;
    // Whether a file of that size has room (a file of that name is replaced;
    // commands to "$" files always have room).
    bool Fits(const QByteArray &name, uint32_t size) const;
    // The "$CMD$" file commands: "rename a b" sets LastError (0, or 2 when a
    // is missing or b exists), "remove a b " removes the names it finds.
    void FileCommand(const QByteArray &command);
    bool Rename(const QByteArray &from, const QByteArray &to);
    // The sign information lines, each ended by CR LF, up to "END".
    QByteArray InfoText() const;
    QByteArray MakeHeader(const QByteArray &name, const QByteArray &data, uint8_t attr) const;

    std::map<std::tuple<TRequestFault, char, QByteArray>, int> FFaults;
    std::map<uint32_t, THandle> FHandles;
    uint32_t FNextHandle = 0x100;
    // Packet: the replies to the last requests, sent again for a repeat (a
    // pipelining program sends a whole batch again); oldest first. Forgotten
    // when a new peer connects.
    struct TRemembered {
        uint32_t Id;
        QByteArray Request;
        QByteArray Reply;
    };
    static constexpr int RememberedReplies = 64;
    std::deque<TRemembered> FReplies;
    // A reply held back by the Reorder fault.
    QList<QByteArray> FHeld;
    void SendReply(const QByteArray &reply);
    void FilesChanged();
    // Letter: bytes of the request being collected; at version 1 the reply
    // waits for the ready control, and the ready byte for the last ACK.
    QByteArray FLetter;
    QByteArray FDeferred;
    bool FDeferredReady = false;
    bool FReadyDue = false;
};

}  // namespace sim
