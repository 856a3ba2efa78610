/*
 * Carries out the sign file jobs over one of two wire protocols, which each job tests with
 * IsPacketProtocol. The packet protocol reads and writes named virtual files (the root listing, a
 * command file, an error file). The letter protocol sends a one-letter request, waits for its
 * echo, reads a fixed-length reply and waits for the ready signal before the next request. Every
 * listing count the sign reports is checked against the bytes it sent before any entry is read,
 * and every damaged listing raises the same message.
 */
#include "maintenance/filejobs.h"

#include "foundation/kqstream.h"
#include "foundation/resstrings.h"
#include "foundation/utilit.h"
#include "maintenance/instos.h"
#include "maintenance/kqfontfile.h"
#include "platform/codepage.h"
#include "platform/safefile.h"
#include "signlink/comm.h"
#include "signlink/requests.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>

namespace {

// One message for every malformed listing; since it never returns, callers need no value after it.
[[noreturn]] void raiseDamagedListing()
{
    throw Exception(QStringLiteral("The sign's directory listing is damaged."));
}

// The whole sign file goes into a memory buffer. found receives GetFile's answer, and the buffer's
// bytes are returned whether or not the file was found.
QByteArray readAll(TSignRequests &requests, const QString &name, bool *found = nullptr)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    const bool had = requests.GetFile(name, buffer);
    if (found)
        *found = had;
    return buffer.data();
}

uint32_t replyU32(TSignRequests &requests)
{
    // Asks the link for exactly four reply bytes and decodes them as one number.
    return TBoundedReader(requests.ReadReply(4)).ReadU32();
}

// The packed time read as one little-endian number: its fields run from the
// second up to the year, so it sorts in the order of the calendar.
uint64_t TimeOrder(const TKQFileTime &t)
{
    // The last packed byte ends up the most significant; for example, bytes {5, 1} give 1 x 256 +
    // 5 = 261.
    uint64_t packed = 0;
    for (int i = TKQFileTime::PackedSize - 1; i >= 0; --i)
        packed = packed << 8 | t.Packed[i];
    return packed;
}

}  // namespace

// ---- Listing texts ------------------------------------------------------------------

QString DiskTotalText(uint32_t total, uint32_t free)
{
    // Both numbers are plain decimal strings filled into the catalogue text.
    return FormatCatalogue(LoadResString(STotalBytesFree), {QString::number(total), QString::number(free)});
}

TListingRow LetterListingRow(const TKQDirEntry &entry)
{
    TKQFile file;
    entry.ToFile(file);
    // Total stays empty, which marks this as a file row and not the totals row.
    return {file.Name, file.Time.AsString(), FormatInt(-1, file.Size), {}, TimeOrder(file.Time), file.Size};
}

TListingRow DirectoryRow(const TKQFile &file)
{
    const TKQFileTime &t = file.Time;
    // Year, month and day are not padded, while the clock fields are: month 3 and minute 7 show as
    // 3 and 07.
    const QString time = QStringLiteral("%1.%2.%3 %4:%5:%6")
                             .arg(t.Year())
                             .arg(t.Month())
                             .arg(t.Day())
                             .arg(t.Hour(), 2, 10, QLatin1Char('0'))
                             .arg(t.Minute(), 2, 10, QLatin1Char('0'))
                             .arg(t.Second(), 2, 10, QLatin1Char('0'));
    return {file.Name, time, QString::number(file.Size), {}, TimeOrder(t), file.Size};
}

// Any stream error from a short header or entry is turned into the damaged-listing exception.
TSignDirectory ParseRootListing(const QByteArray &bytes)
{
    try {
        TBoundedReader reader(bytes);
        const uint32_t headerLength = reader.ReadU32();
        // Checked before Sub so the header never claims bytes past the end of the listing.
        if (headerLength > uint32_t(reader.Remaining()))
            raiseDamagedListing();
        TBoundedReader header = reader.Sub(qsizetype(headerLength));
        // Each word is read only while four header bytes remain, so a short header leaves the
        // later words at 0.
        uint32_t words[4] = {};
        for (uint32_t &w : words)
            if (header.Remaining() >= 4)
                w = header.ReadU32();
        TSignDirectory dir;
        dir.EntryCount = words[0];
        dir.EntrySize = words[1];
        dir.DiskTotal = words[2];
        dir.DiskFree = words[3];
        // Entries of no length would make any count fit the bytes.
        if (dir.EntryCount > 0 && dir.EntrySize == 0)
            raiseDamagedListing();
        // The product is taken in 64 bits: 65536 entries of 65536 bytes would wrap to 0 in 32 bits
        // and pass the check.
        if (dir.EntryCount > 0 && uint64_t(dir.EntryCount) * dir.EntrySize > uint64_t(reader.Remaining()))
            raiseDamagedListing();
        for (uint32_t i = 0; i < dir.EntryCount; ++i) {
            TKQFile file;
            // Each entry is read with the length the header declares, whatever the entry structure
            // itself occupies.
            TKQDirEntry::Read(reader, qsizetype(dir.EntrySize)).ToFile(file);
            dir.Files.append(file);
        }
        return dir;
    } catch (const EStreamError &) {
        raiseDamagedListing();
    }
}

// ---- Upload and download ---------------------------------------------------------------

void UploadFile(const TInstallContext &context, TSignRequests &requests, const QString &sourcePath,
                const QString &signName, uint8_t attr)
{
    const QFileInfo source(sourcePath);
    // The sign name is chosen first so that the activity text shows the name that will be sent.
    const QString name = signName.isEmpty() ? source.fileName() : signName;
    context.Activity(LoadResString(STransfering, name));
    // The activity text is already shown, so a rejected name is on screen when the exception ends
    // the job.
    CheckSignName(name);
    TKQFile f;
    f.Name = name;
    // The read is capped at the largest file the request layer can send.
    f.Data = TBoundedReader::ReadFile(sourcePath, qsizetype(TSignRequests::MaxFileSize));
    f.Size = uint32_t(f.Data.size());
    // A ".sys" name gets the system attribute even when attr asks for something else.
    f.Attr = name.endsWith(QLatin1String(".sys"), Qt::CaseInsensitive) ? SystemFileAttribute : attr;
    f.Time.SetDateTime(source.lastModified());
    f.KeepName = true;
    requests.PutFile(f);
}

void UploadFiles(const TInstallContext &context, TSignRequests &requests, const QStringList &paths)
{
    for (const QString &path : paths) {
        // Cancelling is checked between files and not within one transfer.
        context.CheckTerminated();
        UploadFile(context, requests, path, QString(), 0);
        // One file at a time, as on every other link: a file the sign
        // refuses ends the job there, while its own name is shown.
        requests.WaitTransfers();
    }
}

bool DownloadFile(const TInstallContext &context, TSignRequests &requests, const QString &name,
                  const QString &targetFolder)
{
    (void)context;
    // The name becomes part of a local path.
    CheckSignName(name);
    bool found = false;
    const QByteArray data = readAll(requests, name, &found);
    // A file the sign lacks returns here, before anything is written locally.
    if (!found)
        return false;
    WriteWholeFile(QDir(targetFolder).filePath(name), data);
    return true;
}

void DownloadFiles(const TInstallContext &context, TSignRequests &requests, const QStringList &names,
                   const QString &targetFolder)
{
    // Missing names are collected so the remaining names are still read before the single
    // exception.
    QStringList missing;
    for (const QString &name : names) {
        context.CheckTerminated();
        if (!DownloadFile(context, requests, name, targetFolder))
            missing.append(name);
    }
    if (!missing.isEmpty())
        throw Exception(QStringLiteral("Not on the sign: %1").arg(missing.join(QStringLiteral(", "))));
}

// ---- Listing, rename, remove -------------------------------------------------------------

TSignDirectory ListDirectory(const TInstallContext &context, TSignRequests &requests,
                             const std::function<void(const TListingRow &row)> &showRow)
{
    context.Activity(LoadResString(SReading, LoadResString(SDirectory)));
    // The packet protocol returns the parsed listing, and showRow is never called on this path.
    if (requests.IsPacketProtocol())
        return ParseRootListing(readAll(requests, VirtualFile::Root));

    TCommunication &link = requests.Link;
    // Letter '0' opens the listing; the 3-byte head gives the entry count (u16) and the length of
    // each entry (u8).
    requests.SendLetter("0");
    link.WaitEcho('0');
    TBoundedReader head(requests.ReadReply(3));
    const uint16_t count = head.ReadU16();
    const uint8_t length = head.ReadU8();
    // A zero length with entries would read nothing per entry, so it counts as damaged.
    if (count > 0 && length == 0)
        raiseDamagedListing();
    // Resets the progress total to the entry count, so Progress(i + 1) reaches count on the last
    // entry.
    context.Activity(LoadResString(SReading, LoadResString(SDirectory)), count);
    for (int i = 0; i < count; ++i) {
        TBoundedReader entry(requests.ReadReply(length));
        const TListingRow row = LetterListingRow(TKQDirEntry::Read(entry, length));
        context.Progress(i + 1);
        if (showRow)
            showRow(row);
    }
    // The listing must end with the ready signal before the next letter request is sent.
    link.WaitReady();

    requests.SendLetter("1");
    link.WaitEcho('1');
    // Letter '1' answers with the free bytes, and '@' below answers with the total.
    const uint32_t free = replyU32(requests);
    link.WaitReady();

    requests.SendLetter("@");
    link.WaitEcho('@');
    const uint32_t total = replyU32(requests);
    link.WaitReady();

    // The totals row has only Total set, after every file row.
    if (showRow)
        showRow({{}, {}, {}, DiskTotalText(total, free)});
    // The letter protocol builds no directory, so callers get the empty default.
    return {};
}

int32_t RenameFile(const TInstallContext &context, TSignRequests &requests, const QString &oldName,
                   const QString &newName)
{
    context.Activity(FormatCatalogue(LoadResString(SRenamingTo), {oldName, newName}));
    CheckSignName(oldName);
    CheckSignName(newName);
    if (!requests.IsPacketProtocol()) {
        // Letter '5' carries both names as fields; a nonzero reply byte means success (0), and
        // zero gives -1.
        requests.SendLetter("5" + TSignRequests::NameField(oldName) + TSignRequests::NameField(newName));
        requests.Link.WaitEcho('5');
        return uint8_t(requests.ReadReply(1)[0]) != 0 ? 0 : -1;
    }
    // The packet protocol writes the command as text and then reads the sign's last error code
    // from the error file.
    requests.PutData(VirtualFile::Command, ToAnsi(QStringLiteral("rename ") + oldName + u' ' + newName));
    const QByteArray code = readAll(requests, VirtualFile::Error);
    // Fewer than four bytes cannot hold the 32-bit code.
    if (code.size() < 4)
        throw Exception(QStringLiteral("failed to get last error code."));
    return TBoundedReader(code).ReadI32();
}

void RemoveFiles(const TInstallContext &context, TSignRequests &requests, const QStringList &names)
{
    context.Activity(LoadResString(SRemovingFiles));
    // All names are checked before any request, so a bad name leaves every file in place.
    for (const QString &name : names)
        CheckSignName(name);
    if (requests.IsPacketProtocol()) {
        // Each name is followed by a blank, the last one too: "remove a b ".
        QString command = QStringLiteral("remove ");
        for (const QString &name : names)
            command += name + u' ';
        requests.PutData(VirtualFile::Command, ToAnsi(command));
        return;
    }
    // The letter protocol sends one request per name, with a cancel check before each one.
    for (const QString &name : names) {
        context.CheckTerminated();
        requests.SendLetter("4" + TSignRequests::NameField(name));
        requests.Link.WaitEcho('4');
        requests.ReadReply(1);  // the sign's answer is not evaluated
        requests.Link.WaitReady();
    }
}

void SendRestart(TSignRequests &requests)
{
    TCommunication &link = requests.Link;
    // The session is reset before the single byte is sent; the packet protocol also turns off
    // acknowledgement first.
    link.ResetSession();
    if (requests.IsPacketProtocol())
        link.SetNoAck();
    link.PutByte('z');
    link.SendData();
}

// ---- Font list ------------------------------------------------------------------------

void SendFontList(const TInstallContext &context, TSignRequests &requests, const QStringList &names,
                  const QString &dataFolder)
{
    const QString name = QStringLiteral("fonts.lst");
    context.Activity(LoadResString(STransfering, name));
    TKQFile list;
    list.Name = name;
    list.Attr = FontsLstAttribute;
    // The list is dated with the last change of the local fontlist.txt, not with the time it is
    // sent.
    list.Time.SetDateTime(QFileInfo(QDir(dataFolder).filePath(QStringLiteral("fontlist.txt"))).lastModified());
    list.Data = MakeFontsLst(names);
    list.Size = uint32_t(list.Data.size());
    list.KeepName = true;
    requests.PutFile(list);
}
