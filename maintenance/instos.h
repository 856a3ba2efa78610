#pragma once
// Firmware and font installation.
//
// The firmware and the format of the sign's storage go to the boot loader of
// the sign's controller board, which speaks plain text on the raw medium
// (outside the link frames):
//
//   "^B" address "^D" CRC "^A" command "^D" CRC "^C"
//
// '^' and a letter 'A'..'Z' stand for control code 1..26 (raw bytes 1..4 are
// taken in replies too); each CRC is the CRC-32 of its part as text ("^B"
// address "^D", "^A" command "^D") in eight upper-case hex digits. 32 '?' wake
// the boot loader, which answers "synchronize". Fonts go to the running
// firmware as ordinary sign files.
//
// The routines here run on the maintenance job's thread over the link it
// holds; progress and cancel come through TInstallContext.
#include "foundation/resstrings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

class TCommunication;
class TSignRequests;

// What an installation step reports and how it is cancelled.
struct TInstallContext {
    // The link; its break (the job's stop) cancels every step.
    TCommunication *Link = nullptr;
    // A new activity: text, total, done 0, shown.
    std::function<void(const QString &text, int64_t total)> OnActivity;
    std::function<void(int64_t done)> OnProgress;
    // Lines for the job's log (what was flashed).
    std::function<void(const QString &line)> OnLog;

    bool Terminated() const;
    // "User break." when cancelled.
    void CheckTerminated() const;
    void Activity(const QString &text, int64_t total = 100) const;
    void Progress(int64_t done) const;
    void Log(const QString &line) const;
};


// ---- The reply parser ---------------------------------------------------------

class TBootReplyParser {
public:
    static constexpr int MaxReply = 4096;
    enum TState { Idle = 0, InAddress = 1, InAddressCrc = 2, InCommand = 3, InCommandCrc = 4 };

    QByteArray BootReply;
    uint8_t LastChar = 0;
    int State = Idle;
    bool AddressValid = false;
    bool DigitSeen = false;
    uint32_t Accumulator = 0;
    QByteArray ExpectedKeyword;
    uint32_t ExpectedA = 0, ExpectedB = 0;
    bool Accepted = false;
    bool Resend = false;

    // A new wait: nothing accepted, state 0, and no reply left over from the
    // last wait that a stray ^C could accept again.
    void Begin(const QByteArray &keyword, uint32_t a = 0, uint32_t b = 0);
    void ParseBootByte(uint8_t b);
    void CheckBootReply();

private:
    // The control rule of states 0 and 3; false when b is not a control.
    bool ControlRule(uint8_t b, bool escaped);
    void Restart(uint8_t code, bool escaped);
    bool CrcMatches() const;
};

// ---- The protocol ---------------------------------------------------------------

// The firmware file's first 8 bytes.
extern const QByteArray FirmwareSignature;
// Largest firmware image taken (the boards hold a few hundred kilobytes).
constexpr qsizetype MaxFirmwareSize = 16 * 1024 * 1024;
// Tries of one write or erase.
constexpr int BootTries = 10;
constexpr int SyncTimeoutMs = 100;
constexpr int ImageTimeoutMs = 1000;

// The frame of a command for the sign at address.
QByteArray BuildBootFrame(int address, const QByteArray &command);
// "write <offset> <count> " + Base64 of the piece (a multiple of 4 bytes).
QByteArray BootWriteCommand(uint32_t byteOffset, const QByteArray &piece);
// The firmware file's bytes: the file system's message when it cannot be
// read, "KQOS v1.40 or later is required." without the signature (an empty
// file included).
QByteArray ReadFirmwareFile(const QString &path);

class TBootLoader {
public:
    explicit TBootLoader(const TInstallContext &context);

    const TInstallContext &Context;
    TBootReplyParser Parser;

    void SendFrame(const QByteArray &command);
    // Reads and parses until a reply is accepted; a time-out, or more than
    // MaxNoiseBytes without a reply, raises the link's time-out error.
    void WaitBootReply();
    void BootSynchronize();
    void BootWriteImage(const QString &fileName, const QByteArray &image);
    void BootProgram(const QByteArray &image);
    void BootFormat();

private:
    // One command sent and answered, up to BootTries times.
    void Exchange(const QByteArray &command, const QByteArray &keyword, uint32_t a, uint32_t b);
    TCommunication &Link;
};

// ---- The installation job ---------------------------------------------------------

struct TInstallSettings {
    bool FormatDisk = false;
    bool UpdateOS = false;
    bool UpdateFonts = false;
    bool UseBootLoader = true;
    QString OSFile;
    // The per-user data folder that holds "fontlist.txt" and the fonts.
    QString DataFolder;
};

// Asks the running firmware, once, to start its boot loader; every failure
// but a cancel is ignored (a board without firmware is reset by hand next).
void EnterProgrammingMode(const TInstallContext &context, TSignRequests &requests);

// The fonts of "fontlist.txt" in dataFolder: the line's name upper-cased, the
// file, its bytes and the name inside it. A line whose file does not load
// with that name, or a name over 8 characters, fails naming it.
struct TListedFont {
    QString Name;
    QString Path;
    QByteArray Bytes;
    QString FontName;
};
std::vector<TListedFont> LoadListedFonts(const QString &dataFolder);
// The same for the lines of a list not yet saved, files relative to dataFolder.
std::vector<TListedFont> LoadListedFonts(const QStringList &lines, const QString &dataFolder);

// Why an installation of fonts with an empty list is refused: "fonts.lst"
// would then tell the sign it has no fonts at all.
QString EmptyFontListMessage();

// Sends every font of "fontlist.txt" and then "fonts.lst". Every font is
// checked before anything is sent: a line whose file does not load with its
// name, or a name over 8 characters, fails naming it, so the sign's font list
// is never replaced by a shorter one; an empty list fails with
// EmptyFontListMessage. Returns the installed names.
QStringList InstallFonts(const TInstallContext &context, TSignRequests &requests, const QString &dataFolder);

// Job 1. With the boot loader: format, or firmware and then fonts. Without
// it (no command selects this): the disk image, or the firmware under the
// sign's own name and then fonts.
void Install(const TInstallContext &context, TSignRequests &requests, const TInstallSettings &settings);

// The end-of-session byte of job 1: none ('\0') with the boot loader and no
// fonts, else 'z'.
char InstallEndSessionByte(const TInstallSettings &settings);
