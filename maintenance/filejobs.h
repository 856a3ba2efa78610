#pragma once
// The sign file jobs of the maintenance thread: upload, download, listing,
// rename and remove in the sign's file store, and the font list. They run on
// the job's thread over the link it holds, through the request layer, whose
// PutFile, PutData and GetFile they use as they stand; progress and cancel
// come through TInstallContext.
//
// Every sign file name passes CheckSignName before it is sent or becomes part
// of a local path, and every count and length the sign reports is held
// against the bytes it sent.
#include "foundation/kqfile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

struct TInstallContext;
class TSignRequests;

// The attribute of system files (extension ".sys").
constexpr uint8_t SystemFileAttribute = 32;

// One row of the file manager's list, or (Total not empty) its totals text.
// The texts are what the list shows; the list sorts by the values.
struct TListingRow {
    QString Name;
    QString Time;
    QString Size;
    QString Total;
    // The packed time as one number, in the order of the calendar.
    uint64_t TimeOrder = 0;
    uint32_t Bytes = 0;
};

// The listing of the packet protocol: the four header words of "$ROOT$" and
// its entries (no data).
struct TSignDirectory {
    uint32_t EntryCount = 0;
    uint32_t EntrySize = 0;
    uint32_t DiskTotal = 0;
    uint32_t DiskFree = 0;
    QList<TKQFile> Files;
};

// "$ROOT$": u32 header length, the header (entry count, entry length, total
// and free bytes; missing words 0, extra bytes skipped), then the entries,
// each read as a directory entry. A listing whose counts do not fit its bytes
// raises Exception with a clear message.
TSignDirectory ParseRootListing(const QByteArray &bytes);

// "Total %d bytes (%d bytes free)".
QString DiskTotalText(uint32_t total, uint32_t free);
// A letter-protocol row: the packed time as text and the size grouped by three.
TListingRow LetterListingRow(const TKQDirEntry &entry);
// A packet-protocol row: "year.month.day hh:mm:ss" and the size in plain decimal.
TListingRow DirectoryRow(const TKQFile &file);

// Writes the local file sourcePath as signName (empty: the source's own file
// name) with attribute attr, or 32 for a ".sys" name in any case; the time is
// the source's last change, the name is sent as it stands.
void UploadFile(const TInstallContext &context, TSignRequests &requests, const QString &sourcePath,
                const QString &signName, uint8_t attr);
// Job 8: each path under its own file name.
void UploadFiles(const TInstallContext &context, TSignRequests &requests, const QStringList &paths);

// Reads the sign file name into targetFolder/name, written whole through the
// safe writer. false, and the local file untouched, when the sign reports no
// such file (letter protocol).
bool DownloadFile(const TInstallContext &context, TSignRequests &requests, const QString &name,
                  const QString &targetFolder);
// Job 9: each name in turn; the names the sign did not have are reported
// together at the end, after the others were read.
void DownloadFiles(const TInstallContext &context, TSignRequests &requests, const QStringList &names,
                   const QString &targetFolder);

// Job 10. Letter protocol: each row goes to showRow as it arrives, the totals
// row last, and the result is empty. Packet protocol: the parsed "$ROOT$".
TSignDirectory ListDirectory(const TInstallContext &context, TSignRequests &requests,
                             const std::function<void(const TListingRow &row)> &showRow);

// Job 11: the sign's error code, 0 when it confirmed; -1 when a letter-protocol
// sign answered 0.
int32_t RenameFile(const TInstallContext &context, TSignRequests &requests, const QString &oldName,
                   const QString &newName);

// Job 12: letter protocol, one request per name; packet protocol, one command
// "remove " with every name followed by a blank. Every name is checked first.
void RemoveFiles(const TInstallContext &context, TSignRequests &requests, const QStringList &names);

// The file manager's restart: one 'z' as one data frame, without
// acknowledgement from protocol version 3.
void SendRestart(TSignRequests &requests);

// "fonts.lst" (attribute 32) with the names, dated as "fontlist.txt" in dataFolder.
void SendFontList(const TInstallContext &context, TSignRequests &requests, const QStringList &names,
                  const QString &dataFolder);
