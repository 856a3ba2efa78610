/*
 * Carries out the installation jobs: the firmware and the storage format go to the sign's boot
 * loader, and fonts go to the running firmware as sign files. TInstallContext passes reports to
 * the job's callbacks, and the link's user break cancels each step. TBootLoader builds each frame,
 * sends it and feeds the reply bytes one at a time to TBootReplyParser until it sets Accepted,
 * retrying where needed. Install sets the order: the firmware file is checked, programming mode is
 * requested, the boot loader is synchronised, the image is written, programming is started, and
 * then the fonts are sent.
 */
#include "maintenance/instos.h"

#include "foundation/crc.h"
#include "foundation/kqexception.h"
#include "foundation/kqfile.h"
#include "foundation/kqstream.h"
#include "foundation/resstrings.h"
#include "foundation/streamstr.h"
#include "foundation/utilit.h"
#include "maintenance/filejobs.h"
#include "maintenance/kqfontfile.h"
#include "maintenance/kqosfile.h"
#include "signlink/comm.h"
#include "signlink/requests.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>

namespace {

// Each frame CRC is taken over the bytes of its part's text exactly as sent, "^" letters included.
uint32_t crc32Of(const QByteArray &bytes)
{
    TCRC32 crc;
    crc.Update(bytes.constData(), int32_t(bytes.size()));
    return crc.Value();
}

// Yields the eight hex digits a frame carries, as Latin-1 bytes ready to append.
QByteArray hex8(uint32_t value)
{
    return DWordToHex(value, false).toLatin1();
}

// Only a time-out raised as EKqappException counts; any other Exception, even one that reads like
// a time-out, is false.
bool isTimeout(const Exception &e)
{
    const auto *k = dynamic_cast<const EKqappException *>(&e);
    return k && k->Code == EKqappException::ecTimeout;
}

// The raw control bytes that "^A" to "^D" also stand for.
constexpr uint8_t CtrlA = 1, CtrlB = 2, CtrlC = 3, CtrlD = 4;
}  // namespace

// ---- TInstallContext --------------------------------------------------------------

bool TInstallContext::Terminated() const
{
    // With no link there is nothing to break, so a context without Link never reports a cancel.
    return Link && Link->UserBreak();
}

void TInstallContext::CheckTerminated() const
{
    if (Terminated())
        RaiseUserBreak();
}

void TInstallContext::Activity(const QString &text, int64_t total) const
{
    if (OnActivity)
        OnActivity(text, total);
}

void TInstallContext::Progress(int64_t done) const
{
    if (OnProgress)
        OnProgress(done);
}

void TInstallContext::Log(const QString &line) const
{
    if (OnLog)
        OnLog(line);
}

// ---- TBootReplyParser -------------------------------------------------------------

void TBootReplyParser::Begin(const QByteArray &keyword, uint32_t a, uint32_t b)
{
    ExpectedKeyword = keyword;
    ExpectedA = a;
    ExpectedB = b;
    Accepted = false;
    Resend = false;
    State = Idle;
    BootReply.clear();
    LastChar = 0;
}

// The part's text restarts with the code that opened it, in the form it arrived: "^A" as two
// characters when escaped, else the raw byte. This keeps BootReply equal to the text the sender
// ran its CRC over.
void TBootReplyParser::Restart(uint8_t code, bool escaped)
{
    if (escaped)
        BootReply = QByteArray("^") + char('A' + code - 1);
    else
        BootReply = QByteArray(1, char(code));
}

// With no hex digit read, an Accumulator of 0 must not match, so an empty CRC field never passes.
bool TBootReplyParser::CrcMatches() const
{
    return DigitSeen && crc32Of(BootReply) == Accumulator;
}

// ^B starts a new address anywhere and drops any partial reply. A lone '^' is kept as a possible
// escape prefix. ^A and ^C check what has been collected so far, and ^D opens the command's CRC
// field.
bool TBootReplyParser::ControlRule(uint8_t b, bool escaped)
{
    switch (b) {
    case CtrlB:
        AddressValid = false;
        DigitSeen = false;
        Accumulator = 0;
        State = InAddress;
        Restart(CtrlB, escaped);
        return true;
    case '^':
        return true;
    case CtrlA:
        CheckBootReply();
        BootReply.clear();
        State = InCommand;
        return true;
    case CtrlC:
        CheckBootReply();
        State = Idle;
        return true;
    case CtrlD:
        State = InCommandCrc;
        DigitSeen = false;
        Accumulator = 0;
        return true;
    default:
        return false;
    }
}

void TBootReplyParser::ParseBootByte(uint8_t received)
{
    // Only the two text states collect bytes. They keep them raw, as received, so an escaped code
    // stays two characters there, and the CRC fields are never collected.
    if (State == InAddress || State == InCommand) {
        if (BootReply.size() >= MaxReply) {
            // The whole reply is dropped, so that a ^C in state 0 cannot
            // accept its first 4096 bytes.
            State = Idle;
            BootReply.clear();
            return;
        }
        BootReply.append(char(received));
    }
    uint8_t b = received;
    bool escaped = false;
    // '^' followed by a capital letter becomes that control code: "^D" gives 4. LastChar holds the
    // decoded byte, so the '^' that opened an escape was decoded as itself.
    if (LastChar == '^' && b >= 'A' && b <= 'Z') {
        b = uint8_t(b - 'A' + 1);
        escaped = true;
    }
    const int digit = HexDigitValue(QChar(b));
    switch (State) {
    case InAddress:
        // The address text is only collected, not compared here. It ends at ^A (no CRC), at ^D (a
        // CRC follows) or at a delimiter, which leaves the state unchanged.
        if (b == CtrlA || b == CtrlD || IsTokenDelimiter(b)) {
            AddressValid = true;
            DigitSeen = false;
            Accumulator = 0;
            if (b == CtrlD) {
                State = InAddressCrc;
            } else if (b == CtrlA) {
                Restart(CtrlA, escaped);
                State = InCommand;
            }
        }
        break;
    case InAddressCrc:
    case InCommandCrc: {
        // The address CRC must be followed by ^A, since a command has to come next. The command
        // CRC may end with ^A (another command follows) or with ^C.
        const bool ends = State == InAddressCrc ? b == CtrlA : (b == CtrlA || b == CtrlC);
        if (ends) {
            const bool good = CrcMatches();
            if (State == InAddressCrc) {
                AddressValid = AddressValid && good;
            } else if (good) {
                // A command whose CRC does not match is neither checked nor accepted; the wait
                // goes on for a later reply.
                CheckBootReply();
            }
            // After the address only a valid one goes on to the command part.
            if (b == CtrlA && (State == InCommandCrc || AddressValid)) {
                Restart(CtrlA, escaped);
                State = InCommand;
            } else {
                State = Idle;
            }
        } else if (digit >= 0) {
            // Hex digits build the value most significant first, so "1F" gives 31. Digits past the
            // eighth push the high ones out of the 32 bits.
            Accumulator = Accumulator * 16 + uint32_t(digit);
            DigitSeen = true;
        } else if (!ControlRule(b, escaped)) {
            // Any byte that is neither a hex digit nor a control abandons the frame.
            State = Idle;
        }
        break;
    }
    default:
        ControlRule(b, escaped);
        break;
    }
    LastChar = b;
}

// The first token, up to 16 characters, decides the outcome. A "write" reply must echo the
// expected word offset and count. "resend" is accepted with Resend set so that Exchange sends the
// command again. Any other token leaves Accepted as it was.
void TBootReplyParser::CheckBootReply()
{
    Resend = false;
    TBoundedReader reader(BootReply);
    SkipControlPrefix(reader);
    const QString token = ReadToken(reader, 16);
    if (token == QLatin1String(ExpectedKeyword)) {
        if (ExpectedKeyword == "write") {
            uint32_t a = 0, b = 0;
            if (ReadNumber(reader, a) && ReadNumber(reader, b) && a == ExpectedA && b == ExpectedB)
                Accepted = true;
        } else {
            Accepted = true;
        }
    } else if (token == QLatin1String("resend")) {
        Accepted = true;
        Resend = true;
    }
}

// ---- Frames and files ---------------------------------------------------------------

const QByteArray FirmwareSignature("\x89PE5S\x0A\x1A\x0A", 8);

QByteArray BuildBootFrame(int address, const QByteArray &command)
{
    // For address 5 and "restart" this gives "^B5^D" and its CRC, then "^Arestart^D" and its CRC,
    // then "^C".
    const QByteArray head = "^B" + QByteArray::number(address) + "^D";
    const QByteArray body = "^A" + command + "^D";
    return head + hex8(crc32Of(head)) + body + hex8(crc32Of(body)) + "^C";
}

QByteArray BootWriteCommand(uint32_t byteOffset, const QByteArray &piece)
{
    TBoundedReader source(piece);
    TStreamWriter text;
    Base64EncodeStream(source, text);
    // Offset and count are in 4-byte words. Byte offset 1024 with a 512-byte piece gives "write
    // 256 128 " followed by the Base64 text.
    return "write " + QByteArray::number(byteOffset / 4) + " " + QByteArray::number(piece.size() / 4) + " " +
           text.Data();
}

QByteArray ReadFirmwareFile(const QString &path)
{
    // The read is limited to MaxFirmwareSize. A short file, an empty one included, fails the
    // signature check.
    QByteArray image = TBoundedReader::ReadFile(path, MaxFirmwareSize);
    if (!image.startsWith(FirmwareSignature))
        throw Exception(LoadResString(SKQOSV140OrLater));
    return image;
}

// ---- TBootLoader ---------------------------------------------------------------------

TBootLoader::TBootLoader(const TInstallContext &context) : Context(context), Link(*context.Link) {}

void TBootLoader::SendFrame(const QByteArray &command)
{
    const QByteArray frame = BuildBootFrame(Link.Address, command);
    // Flushed at once, because the boot loader answers only after it has the whole frame.
    Link.Write(frame.constData(), int32_t(frame.size()));
    Link.Flush();
}

void TBootLoader::WaitBootReply()
{
    // The count runs over every byte read in this wait, whether accepted or not. Each Read can
    // still time out on its own under the link's current time-out.
    for (int32_t read = 0; !Parser.Accepted; ++read) {
        Context.CheckTerminated();
        // A line that only chatters ends the wait as a silent one does.
        if (read >= MaxNoiseBytes)
            throw EKqappException(EKqappException::ecTimeout);
        uint8_t b = 0;
        Link.Read(&b, 1);
        Parser.ParseBootByte(b);
    }
}

void TBootLoader::BootSynchronize()
{
    Context.Activity(LoadResString(SPleasePowerOnResetThe));
    Link.ResetSession();
    // With the short SyncTimeoutMs, an empty read times out quickly and the 32 '?' go out again.
    // Only time-outs are retried, and the link time-out is restored on both paths.
    Link.SetTimeout(SyncTimeoutMs);
    try {
        // Begin is called once, before the loop, so a reply that arrives split across two bursts
        // of '?' is still parsed whole.
        Parser.Begin("synchronize");
        const QByteArray questions(32, '?');
        // No limit of tries: the user resets the board or cancels.
        while (!Parser.Accepted) {
            Context.CheckTerminated();
            Link.Write(questions.constData(), int32_t(questions.size()));
            Link.Flush();
            try {
                WaitBootReply();
            } catch (const Exception &e) {
                if (!isTimeout(e))
                    throw;
            }
        }
    } catch (...) {
        Link.SetTimeout(DefaultLinkTimeout);
        throw;
    }
    Link.SetTimeout(DefaultLinkTimeout);
}

void TBootLoader::Exchange(const QByteArray &command, const QByteArray &keyword, uint32_t a, uint32_t b)
{
    for (int attempt = 0; attempt < BootTries; ++attempt) {
        Context.CheckTerminated();
        try {
            // Begin runs before every send, so a reply left over from an earlier try cannot accept
            // this one.
            Parser.Begin(keyword, a, b);
            SendFrame(command);
            WaitBootReply();
            if (!Parser.Resend)
                return;
        } catch (const Exception &) {
            // A time-out or a failing line costs the try; a cancel ends all.
            Context.CheckTerminated();
        }
    }
    throw Exception(LoadResString(SFailedAfterRetrying10Times));
}

void TBootLoader::BootWriteImage(const QString &fileName, const QByteArray &image)
{
    const qsizetype size = image.size();
    Context.Activity(LoadResString(SSendingFile, QFileInfo(fileName).fileName()), size);
    for (qsizetype done = 0; done < size;) {
        // A 1030-byte image goes out as pieces of 512, 512 and 6 bytes. The last piece is padded
        // with zeros to 8 bytes (2 words), which makes done 1032, so progress is clamped to 1030.
        QByteArray piece = image.mid(done, 512);
        const uint32_t words = uint32_t((piece.size() + 3) / 4);
        piece.resize(words * 4, '\0');
        Exchange(BootWriteCommand(uint32_t(done), piece), "write", uint32_t(done / 4), words);
        done += words * 4;
        Context.Progress(std::min(done, size));
    }
}

void TBootLoader::BootProgram(const QByteArray &image)
{
    // Pages are 256 bytes, rounded up: 1030 bytes give 5 pages.
    const qsizetype pages = (image.size() + 255) / 256;
    SendFrame("program " + QByteArray::number(pages));
    // The boot loader does not answer "program": it is sent, not confirmed.
    Context.Log(QStringLiteral("Firmware of %1 bytes (CRC-32 %2) sent for programming in %3 pages.")
                    .arg(image.size())
                    .arg(QString::fromLatin1(hex8(crc32Of(image))))
                    .arg(pages));
}

void TBootLoader::BootFormat()
{
    Context.Activity(LoadResString(SFormating));
    // The erase is confirmed by a reply whose first token is "nand"; the restart that follows is
    // sent without waiting for a reply.
    Exchange("nand erase 0 1", "nand", 0, 0);
    Context.Progress(100);
    SendFrame("restart");
}

// ---- The installation job -----------------------------------------------------------

void EnterProgrammingMode(const TInstallContext &context, TSignRequests &requests)
{
    context.Activity(LoadResString(STryingToEnterProgrammingMode));
    TCommunication &link = *context.Link;
    // Asked once: a board whose firmware does not answer goes on to the
    // reset prompt at once instead of after the normal tries.
    struct TOnce {
        TCommunication &Link;
        TSignRequests &Requests;
        TOnce(TCommunication &link, TSignRequests &requests) : Link(link), Requests(requests)
        {
            // These single tries hold for the whole request. The destructor then sets them to 0
            // and MaxTries on every exit, whatever they were before.
            Link.RepeatCount = Link.WaitTries = Requests.Tries = 1;
        }
        ~TOnce()
        {
            Link.RepeatCount = Link.WaitTries = 0;
            Requests.Tries = TSignRequests::MaxTries;
        }
    } once(link, requests);
    try {
        // The letter protocol sends '!', waits for its echo and then one answer byte, where 0
        // counts as a refusal. The packet protocol writes "iap" and a random key in hex to the
        // command file and ends the session.
        if (!requests.IsPacketProtocol()) {
            link.ResetSession();
            link.PutByte('!');
            link.SendData();
            link.WaitEcho('!');
            uint8_t answer = 0;
            link.ReadBytes(&answer, 1);
            if (answer == 0)
                throw EKqappException(EKqappException::ecUnknownError);
            link.WaitReady();
        } else {
            const uint32_t key = QRandomGenerator::global()->bounded(2147483647u);
            requests.PutData(VirtualFile::Command, QByteArray("iap ") + hex8(key));
            requests.EndSession(true);
        }
    } catch (const Exception &e) {
        // A board without running firmware is reset by hand at the next step.
        context.CheckTerminated();
        context.Log(QStringLiteral("Programming mode not confirmed: %1").arg(e.Message()));
    }
}

std::vector<TListedFont> LoadListedFonts(const QString &dataFolder)
{
    return LoadListedFonts(ReadFontList(QDir(dataFolder).filePath(QStringLiteral("fontlist.txt"))), dataFolder);
}

std::vector<TListedFont> LoadListedFonts(const QStringList &lines, const QString &dataFolder)
{
    std::vector<TListedFont> fonts;
    // Blank lines are skipped. The first bad line throws, so no partial list is ever returned.
    for (const QString &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        const TFontListEntry entry = ResolveFontListLine(line, dataFolder);
        const QString name = entry.Name.toUpper();
        if (name.size() > MaxFontNameLength)
            throw Exception(LoadResString(SFontNameTooLong));
        if (!QFileInfo::exists(entry.Path))
            throw Exception(LoadResString(SCanNotOpenDoesNot, entry.Path));
        TListedFont font{name, entry.Path, TBoundedReader::ReadFile(entry.Path, MaxFontFileSize), {}};
        TKQFontFile file;
        // The name stored inside the file must match the listed name, ignoring case; FontName
        // keeps the file's own spelling.
        if (!file.LoadFromBytes(font.Bytes) || file.FontName.compare(name, Qt::CaseInsensitive) != 0)
            throw Exception(QStringLiteral("The font %1 (%2) is not a valid sign font with that name.")
                                .arg(name, entry.Path));
        font.FontName = file.FontName;
        fonts.push_back(std::move(font));
    }
    return fonts;
}

QString EmptyFontListMessage()
{
    return QStringLiteral("No font is listed, and installing an empty list would remove every font from the "
                          "sign. Please add the fonts the sign should have.");
}

QStringList InstallFonts(const TInstallContext &context, TSignRequests &requests, const QString &dataFolder)
{
    context.Activity(LoadResString(SInstallingFonts));
    // Every font is checked before the first is sent.
    std::vector<TListedFont> fonts = LoadListedFonts(dataFolder);
    if (fonts.empty())
        throw Exception(EmptyFontListMessage());

    QStringList names;
    for (const TListedFont &font : fonts) {
        context.CheckTerminated();
        TKQFile f;
        // Each font becomes "<NAME>.kqf" with the font-list attribute and the local file's
        // modification time.
        f.Name = font.Name + QStringLiteral(".kqf");
        f.Attr = FontsLstAttribute;
        f.Time.SetDateTime(QFileInfo(font.Path).lastModified());
        f.Size = uint32_t(font.Bytes.size());
        f.Data = font.Bytes;
        f.KeepName = true;
        requests.PutFile(f);
        names.append(font.Name);
    }

    // "fonts.lst" goes only after every font has been queued, and the progress bar reaches 100
    // only once the transfers have finished.
    SendFontList(context, requests, names, dataFolder);
    // On a pipelined link the fonts may still be on their way.
    requests.WaitTransfers();
    context.Progress(100);
    return names;
}

void Install(const TInstallContext &context, TSignRequests &requests, const TInstallSettings &settings)
{
    TCommunication &link = *context.Link;
    // Without the boot loader, FormatDisk installs only the disk image and returns, so neither the
    // firmware nor the fonts are sent separately on that path.
    if (!settings.UseBootLoader) {
        if (settings.FormatDisk) {
            InstallDiskImage(context, requests, settings.OSFile, settings.DataFolder);
            return;
        }
        if (settings.UpdateOS)
            UploadOSFile(context, requests, settings.OSFile);
        if (settings.UpdateFonts)
            InstallFonts(context, requests, settings.DataFolder);
        return;
    }
    TBootLoader boot(context);
    if (settings.FormatDisk) {
        boot.BootSynchronize();
        // A cancel during synchronisation skips the erase and the restart.
        if (!context.Terminated())
            boot.BootFormat();
        return;
    }
    if (settings.UpdateOS) {
        // The file is checked before the board is touched.
        const QByteArray image = ReadFirmwareFile(settings.OSFile);
        EnterProgrammingMode(context, requests);
        boot.BootSynchronize();
        // Each 512-byte write waits up to ImageTimeoutMs per read. The normal link time-out comes
        // back even when the write fails.
        link.SetTimeout(ImageTimeoutMs);
        try {
            boot.BootWriteImage(settings.OSFile, image);
            boot.BootProgram(image);
        } catch (...) {
            link.SetTimeout(DefaultLinkTimeout);
            throw;
        }
        link.SetTimeout(DefaultLinkTimeout);
    }
    if (settings.UpdateFonts)
        InstallFonts(context, requests, settings.DataFolder);
}

char InstallEndSessionByte(const TInstallSettings &settings)
{
    // UseBootLoader set with UpdateFonts clear gives '\0'; every other combination, including any
    // job without the boot loader, gives 'z'.
    return settings.UseBootLoader && !settings.UpdateFonts ? '\0' : 'z';
}
