/*
 * Runs the sign jobs' operations (files, clock, memory clear, information, snapshot, brightness,
 * configuration) over Link in one of two protocols. Below protocol version 3 the letter protocol
 * is used: a command letter and its bytes, then, on a nonzero address, an echo, a status byte and
 * a ready wait. From version 3 on, each packet request is a letter, a 32-bit id and arguments. The
 * reply must repeat the id and add a 32-bit status. Files are opened with 'E', written with 'H',
 * read with 'G' in blocks and closed with 'F'. From version 4, outside half-duplex mode, file
 * transfers go to the queue callbacks when these are set.
 */
#include "signlink/requests.h"

#include "foundation/common.h"
#include "foundation/kqexception.h"
#include "foundation/kqstream.h"
#include "foundation/resstrings.h"
#include "platform/codepage.h"
#include "platform/settings.h"
#include "signlink/comm.h"

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <cstdlib>

namespace {

// Limits of the sign information text, which the sign ends with "END".
constexpr int MaxInfoLineLength = 4096;
// Both limits apply only to the letter path of ReadSignInfo. A sign that never sends END then
// raises a protocol error instead of filling memory.
constexpr int MaxInfoLines = 10000;

[[noreturn]] void raiseProtocolUnmatched()
{
    throw EKqappException(EKqappException::ecProtocolUnmatched);
}

// A short write, such as on a full disk, raises the device's error text instead of dropping bytes
// silently.
void writeTo(QIODevice &destination, const QByteArray &bytes)
{
    if (destination.write(bytes) != bytes.size())
        throw Exception(destination.errorString());
}

// Restores the link's repeat count however the end of session ends.
struct TRepeatRestore {
    TCommunication &Link;
    // The count goes back to 0, not to whatever value it held before.
    ~TRepeatRestore() { Link.RepeatCount = 0; }
};

}  // namespace

// Lock-free increment. When another thread changed PacketId, compare_exchange_weak reloads current
// and the loop computes again. Ids run from 1 to 0xFFFFFFFE: after 0xFFFFFFFE the next value would
// be 0xFFFFFFFF, so it becomes 1.
uint32_t NextPacketId()
{
    uint32_t current = PacketId.load();
    uint32_t next;
    do {
        next = current + 1;
        if (next == 0 || next == 0xFFFFFFFFu)
            next = 1;
    } while (!PacketId.compare_exchange_weak(current, next));
    return next;
}

bool TSignRequests::IsPacketProtocol() const
{
    return Link.ProtocolVersion >= 3;
}

void TSignRequests::Activity(const QString &text)
{
    if (OnActivity)
        OnActivity(text);
}

void TSignRequests::Progress(int64_t position, int64_t maximum)
{
    if (OnProgress)
        OnProgress(position, maximum);
}

// Exactly count bytes are read; ReadBytes raises on a failed read, so no short array is returned.
QByteArray TSignRequests::ReadReply(int32_t count)
{
    QByteArray bytes(count, '\0');
    Link.ReadBytes(bytes.data(), count);
    return bytes;
}

// Request texts -------------------------------------------------------------

QString TSignRequests::RefusalMessage(char letter, bool reading, const QString &name)
{
    // The text is chosen by request letter; any letter not listed, 'F' included, gets the
    // close-failure text.
    const QString text = [&] {
        switch (letter) {
        case '3': return LoadResString(SErrWritingDiskFailed);
        case 'E': return reading ? QStringLiteral("Failed to open file.") : QStringLiteral("Fail to create file.");
        case 'H': return QStringLiteral("Fail to write file.");
        case 'G': return QStringLiteral("Fail to read file.");
        default: return QStringLiteral("Fail to close file.");
        }
    }();
    return name + QStringLiteral(": ") + text;
}

QByteArray TSignRequests::NameField(const QString &name)
{
    // Resize both pads with zero bytes and cuts, so the field is always exactly NameSize bytes.
    QByteArray field = ToAnsi(name, TKQDirEntry::NameSize);
    field.resize(TKQDirEntry::NameSize, '\0');
    return field;
}

QByteArray TSignRequests::ClockCommand(const QDateTime &time)
{
    const QDate d = time.date();
    const QTime t = time.time();
    // Fixed-width digit fields: year 4, month, day, hour, minute and second 2 each, weekday 1. Qt
    // numbers Monday 1 to Sunday 7, so % 7 makes Sunday 0.
    return "settime " + (FormatInt(4, d.year()) + FormatInt(2, d.month()) + FormatInt(2, d.day()) +
                         FormatInt(2, t.hour()) + FormatInt(2, t.minute()) + FormatInt(2, t.second()) +
                         FormatInt(1, d.dayOfWeek() % 7))
                            .toLatin1();
}

QByteArray TSignRequests::ClockBytes(const QDateTime &time)
{
    const QDate d = time.date();
    const QTime t = time.time();
    // Eight bytes, seconds first, then the same weekday as ClockCommand. The year is stored as
    // (year + 48) mod 256, so 2000 gives 2048 mod 256 = 0, and each later year one more. A zero
    // byte ends the record.
    QByteArray b;
    b.append(char(t.second()));
    b.append(char(t.minute()));
    b.append(char(t.hour()));
    b.append(char(d.dayOfWeek() % 7));
    b.append(char(d.day()));
    b.append(char(d.month()));
    b.append(char((d.year() + 48) % 256));
    b.append('\0');
    return b;
}

// Letter protocol -----------------------------------------------------------

void TSignRequests::SendLetter(const QByteArray &request)
{
    // The reset comes first so that nothing left from an earlier exchange goes out with the
    // request.
    Link.ResetSession();
    Link.WriteBytes(request.constData(), int32_t(request.size()));
    Link.SendData();
}

TDelivery TSignRequests::PutFileLetter(TKQFile &f)
{
    const QByteArray header = MakeFileHeader(f).HeaderBytes();
    const int64_t size = f.Size;
    int64_t position = 0;
    Link.ResetSession();
    // One frame: '3', the header length, the header, then the data in LetterPiece chunks, all
    // collected before the single SendData.
    Link.PutByte('3');
    Link.PutByte(TKQDirEntry::HeaderSize);
    Link.WriteBytes(header.constData(), TKQDirEntry::HeaderSize);
    while (position < size) {
        Progress(position, size);
        const int32_t n = int32_t(std::min<int64_t>(LetterPiece, size - position));
        Link.WriteBytes(f.Data.constData() + position, n);
        position += n;
    }
    Link.SendData();
    TDelivery result = TDelivery::Sent;
    // Address 0 gets no answer, so the file only counts as Sent. Otherwise a status byte of 0
    // after the echo means the sign refused it.
    if (Link.Address != 0) {
        Link.WaitEcho('3');
        if (uint8_t(ReadReply(1)[0]) == 0)
            throw Exception(RefusalMessage('3', false, f.Name));
        Link.WaitReady();
        result = TDelivery::Confirmed;
    }
    Progress(position, size);
    return result;
}

bool TSignRequests::GetFileLetter(const QString &name, QIODevice &destination)
{
    SendLetter("2" + NameField(name));
    Link.WaitEcho('2');
    // The answer's first byte is the entry length; 0 means the sign has no such file, and the
    // caller gets false instead of an exception.
    const int32_t n = uint8_t(ReadReply(1)[0]);
    if (n == 0)
        return false;  // no such file
    // The size lies at bytes 20 to 23 of the entry: a shorter one has none.
    if (n < TKQDirEntry::MinSizedEntry)
        raiseProtocolUnmatched();
    TBoundedReader entryBytes(ReadReply(n));
    const uint32_t size = TKQDirEntry::Read(entryBytes, n).FileSize;
    // The size is checked before any data is read, so a damaged entry cannot start an overlong
    // transfer.
    if (size > MaxFileSize)
        throw EKqappException(EKqappException::ecFileTooLarge);
    int64_t position = 0;
    // Each BlockSize piece is written out as soon as it arrives, so only one piece is held in
    // memory.
    while (position < size) {
        const int32_t count = int32_t(std::min<int64_t>(BlockSize, size - position));
        writeTo(destination, ReadReply(count));
        position += count;
        Progress(position, size);
    }
    return true;
}

// Packet protocol -----------------------------------------------------------

uint32_t TSignRequests::Request(uint8_t letter, const QByteArray &arguments, const std::function<void()> &readRest)
{
    const uint32_t id = NextPacketId();
    const QByteArray request = char(letter) + U32Bytes(id) + arguments;
    int tries = Tries;
    int strays = 0;
    for (;;) {
        // The transmit buffer is cleared before each try, so a resend carries only this request.
        Link.ClearTransmit();
        Link.WriteBytes(request.constData(), int32_t(request.size()));
        Link.SendData();
        // Bytes that arrived before this send are dropped, so only an answer to this try is
        // matched against the id.
        Link.ClearReceive();
        FReplied = false;
        bool lost = false;
        try {
            // A reply with another id is a stray, taken as another request's answer. A read
            // failure is a lost reply.
            if (TBoundedReader(ReadReply(4)).ReadU32() == id) {
                // The sign answers: a malformed rest still leaves a link to close on.
                FReplied = true;
                const uint32_t status = TBoundedReader(ReadReply(4)).ReadU32();
                // The rest of the reply is read only on status 0; a nonzero status returns without
                // it.
                if (status == 0 && readRest)
                    readRest();
                return status;
            }
        } catch (const EKqappException &e) {
            // These two codes end the request at once instead of spending the remaining tries.
            if (e.Code == EKqappException::ecProtocolUnmatched || e.Code == EKqappException::ecPortNotOpen)
                throw;
            qCDebug(lcLink) << "request lost:" << e.Message() << "- tries left" << tries - 1;
            lost = true;
            FReplied = false;  // only a whole reply shows the link still works
        }
        if (lost) {
            // A peer whose version is below ours is taken as not speaking this protocol, so the
            // first lost reply is raised as a mismatch.
            if (Link.PeerVersion < Link.ProtocolVersion)
                raiseProtocolUnmatched();
            strays = 0;
        } else if (++strays <= FreeStrayReplies) {
            continue;  // another request's reply: ask again at once
        }
        // Out of tries: both lost replies and strays beyond the free ones end here as a time-out.
        if (--tries <= 0) {
            qCDebug(lcLink) << "time-out: the request got no reply";
            throw EKqappException(EKqappException::ecTimeout);
        }
    }
}

void TSignRequests::CloseAfterFailure(uint32_t handle)
{
    // FReplied is only set by a reply that carried the right id. The close is also swallowed, so
    // the caller's rethrow reports the first failure.
    if (!FReplied)
        return;  // the link no longer answers: a close would only wait again
    try {
        Request('F', U32Bytes(handle));
    } catch (const std::exception &) {
        // The first failure is the one to report.
    }
}

void TSignRequests::PutFilePacket(TKQFile &f)
{
    const QByteArray header = MakeFileHeader(f).HeaderBytes();
    const int64_t size = f.Size;
    int64_t position = 0;
    Progress(position, size);
    Link.SetNoAck();

    uint32_t handle = 0;
    // The open carries "W", the header length byte and the header; a status 0 reply carries the
    // 4-byte handle as its rest.
    const uint32_t openStatus = Request('E', "W" + QByteArray(1, char(TKQDirEntry::HeaderSize)) + header, [&] {
        handle = TBoundedReader(ReadReply(4)).ReadU32();
    });
    if (openStatus != 0)
        throw Exception(RefusalMessage('E', false, f.Name));

    try {
        while (position < size) {
            Progress(position, size);
            const int32_t length = int32_t(std::min<int64_t>(BlockSize, size - position));
            // Each 'H' request carries handle, offset and length as 32-bit fields, then at most
            // BlockSize data bytes.
            const QByteArray block =
                U32Bytes(handle) + U32Bytes(uint32_t(position)) + U32Bytes(uint32_t(length)) + f.Data.mid(position, length);
            if (Request('H', block) != 0)
                throw Exception(RefusalMessage('H', false, f.Name));
            position += length;
        }
        Progress(position, size);
    } catch (...) {
        // On any failure while writing, the handle is closed if the link still answers; then the
        // same exception goes on.
        CloseAfterFailure(handle);
        throw;
    }

    uint32_t total = 0, bad = 0;
    // A successful close returns two counters, which are kept in SignFramesTotal and
    // SignFramesBad.
    const uint32_t closeStatus = Request('F', U32Bytes(handle), [&] {
        TBoundedReader counters(ReadReply(8));
        total = counters.ReadU32();
        bad = counters.ReadU32();
    });
    if (closeStatus != 0)
        throw Exception(RefusalMessage('F', false, f.Name));
    SignFramesTotal = total;
    SignFramesBad = bad;
}

void TSignRequests::GetFilePacket(const QString &name, QIODevice &destination)
{
    Link.SetNoAck();
    uint32_t handle = 0;
    uint32_t size = 0;
    bool entryTooShort = false;
    // The read open's rest is the 4-byte handle, a one-byte entry length n, and n entry bytes.
    const uint32_t openStatus = Request('E', "R" + NameField(name), [&] {
        TBoundedReader head(ReadReply(5));
        handle = head.ReadU32();
        const int32_t n = head.ReadU8();
        TBoundedReader entry(ReadReply(n));
        // A short entry is only noted inside the open. It is raised later, inside the try, so that
        // the open handle still gets closed.
        entryTooShort = n < TKQDirEntry::MinSizedEntry;
        size = TKQDirEntry::Read(entry, n).FileSize;
    });
    if (openStatus != 0)
        throw Exception(RefusalMessage('E', true, name));

    QByteArray block;
    int64_t position = 0;
    try {
        // The size lies at bytes 20 to 23 of the entry: a shorter one has none.
        if (entryTooShort)
            raiseProtocolUnmatched();
        if (size > MaxFileSize)
            throw EKqappException(EKqappException::ecFileTooLarge);
        while (position < size) {
            Progress(position, size);
            // The sign may return fewer bytes than asked. The position advances by what came, and
            // the next request starts there.
            const uint32_t asked = uint32_t(std::min<int64_t>(BlockSize, size - position));
            const uint32_t status =
                Request('G', U32Bytes(handle) + U32Bytes(uint32_t(position)) + U32Bytes(asked), [&] {
                    const uint32_t length = TBoundedReader(ReadReply(4)).ReadU32();
                    // More than asked would overrun the block; nothing makes no progress.
                    if (length == 0 || length > asked)
                        raiseProtocolUnmatched();
                    block = ReadReply(int32_t(length));
                });
            if (status != 0)
                throw Exception(RefusalMessage('G', true, name));
            writeTo(destination, block);
            position += block.size();
        }
        Progress(position, size);
    } catch (...) {
        CloseAfterFailure(handle);
        throw;
    }
    // The close is still checked, so a sign that fails to close the file turns a complete read
    // into an error.
    if (Request('F', U32Bytes(handle)) != 0)
        throw Exception(RefusalMessage('F', true, name));
}

// Operations of the sign jobs -------------------------------------------------

TDelivery TSignRequests::ClearSignMemory()
{
    Activity(LoadResString(SClearingMemory));
    // Packet signs get a "clear " command file. Letter signs get 'A', and on a nonzero address a
    // status byte of 0 raises an unknown error.
    if (IsPacketProtocol())
        return PutData(VirtualFile::Command, QByteArrayLiteral("clear "));
    SendLetter("A");
    if (Link.Address == 0)
        return TDelivery::Sent;
    Link.WaitEcho('A');
    if (uint8_t(ReadReply(1)[0]) == 0)
        throw EKqappException(EKqappException::ecUnknownError);
    Link.WaitReady();
    return TDelivery::Confirmed;
}

TDelivery TSignRequests::SetSignTime(const QDateTime &time)
{
    Activity(LoadResString(SAdjustingTime));
    // Packet signs take the time as a "settime" command file, letter signs as 'B' with the eight
    // clock bytes.
    if (IsPacketProtocol())
        return PutData(VirtualFile::Command, ClockCommand(time));
    SendLetter("B" + ClockBytes(time));
    if (Link.Address == 0)
        return TDelivery::Sent;
    Link.WaitEcho('B');
    Link.WaitReady();
    return TDelivery::Confirmed;
}

namespace {
const QString ConfigKey = QStringLiteral("\\Config");
const QString UseSystemTimeValue = QStringLiteral("UseSystemTime");
const QString TimeValue = QStringLiteral("Time");
}  // namespace

bool TSignRequests::UseSystemTime()
{
    // With no stored value, the system time is used.
    return RegistryKey(ConfigKey).ReadBool(UseSystemTimeValue, true);
}

std::optional<QDateTime> TSignRequests::StoredAdjustTime()
{
    // Nothing is returned when the value is missing or its stored number gives no valid time.
    RegistryKey key(ConfigKey);
    if (!key.ValueExists(TimeValue))
        return std::nullopt;
    const QDateTime chosen = DateTimeToQDateTime(key.ReadFloat(TimeValue, 0));
    if (!chosen.isValid())
        return std::nullopt;
    return chosen;
}

void TSignRequests::StoreAdjustTime(bool useSystemTime, const QDateTime &time)
{
    RegistryKey key(ConfigKey);
    key.WriteBool(UseSystemTimeValue, useSystemTime);
    // The time is written only when a fixed time is chosen; an earlier stored time is left in
    // place otherwise.
    if (!useSystemTime)
        key.WriteFloat(TimeValue, DateTimeFromQDateTime(time));
    key.Flush();
}

QDateTime TSignRequests::AdjustTimeValue()
{
    if (UseSystemTime())
        return QDateTime::currentDateTime();
    // A fixed time that is missing or invalid falls back to the current time.
    return StoredAdjustTime().value_or(QDateTime::currentDateTime());
}

TDelivery TSignRequests::PutFile(TKQFile &f)
{
    if (StripPath && !f.KeepName) {
        // The cut is after the last '/' or '\', whichever comes later: "dir\a.txt" gives "a.txt".
        // With no separator, lastIndexOf gives -1 and mid(0) keeps the whole name.
        const qsizetype cut = std::max(f.Name.lastIndexOf(u'/'), f.Name.lastIndexOf(u'\\'));
        f.Name = f.Name.mid(cut + 1);
    }
    f.Name = SignFileName(f.Name, f.KeepName);
    // Names starting with '$' are sent without an activity text.
    if (!f.Name.startsWith(u'$'))
        Activity(LoadResString(SSendingFile, f.Name));
    // Letter signs below version 3 use one frame. From version 4 in full duplex with a queue
    // callback, the file is queued and the callback decides the delivery. Otherwise it is written
    // inline and counts as Confirmed.
    if (!IsPacketProtocol())
        return PutFileLetter(f);
    if (Link.ProtocolVersion >= 4 && !HalfDuplexMode && QueueWriteFile)
        return QueueWriteFile(f);
    PutFilePacket(f);
    return TDelivery::Confirmed;
}

void TSignRequests::WaitTransfers()
{
    if (WaitQueued)
        WaitQueued();
}

TDelivery TSignRequests::PutData(const QString &name, const char *data, uint32_t length)
{
    TKQFile f;
    f.Name = name;
    // KeepName is set, so the name is neither stripped nor changed by SignFileName's KeepName
    // handling.
    f.KeepName = true;
    f.Size = length;
    // fromRawData does not copy, so data must stay valid while PutFile uses the file.
    f.Data = QByteArray::fromRawData(data, qsizetype(length));
    return PutFile(f);
}

TDelivery TSignRequests::PutData(const QString &name, const QByteArray &data)
{
    return PutData(name, data.constData(), uint32_t(data.size()));
}

bool TSignRequests::GetFile(const QString &name, QIODevice &destination)
{
    if (!name.startsWith(u'$'))
        Activity(LoadResString(SReading, name));
    if (!IsPacketProtocol())
        return GetFileLetter(name, destination);
    // On the packet path a missing file raises a refusal instead of returning false, so the result
    // is always true there.
    if (Link.ProtocolVersion >= 4 && !HalfDuplexMode && QueueReadFile)
        QueueReadFile(name, destination);
    else
        GetFilePacket(name, destination);
    return true;
}

QStringList TSignRequests::ReadSignInfo()
{
    Activity(LoadResString(SReading, LoadResString(SSignInfo)));
    QStringList lines;
    // Packet signs deliver the information as a virtual file, read whole into memory and split
    // into lines up to END.
    if (IsPacketProtocol()) {
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        GetFile(VirtualFile::Info, buffer);
        TBoundedReader reader(buffer.data());
        QString line;
        while (!reader.AtEnd()) {
            try {
                ReadTextLine(reader, line);
            } catch (const EStreamError &) {
                break;  // a last line without its carriage return is dropped
            }
            if (line == QLatin1String("END"))
                break;
            lines.append(line);
        }
        return lines;
    }

    SendLetter("C");
    Link.WaitEcho('C');
    QByteArray line;
    for (;;) {
        // Letter signs send the text byte by byte. A line feed ends a line; bytes below 32, such
        // as carriage returns, are dropped.
        const uint8_t b = uint8_t(ReadReply(1)[0]);
        if (b != 10) {
            if (b >= 32 && line.size() >= MaxInfoLineLength)
                raiseProtocolUnmatched();
            if (b >= 32)
                line.append(char(b));
            continue;
        }
        if (line == "END")
            break;
        if (lines.size() >= MaxInfoLines)
            raiseProtocolUnmatched();
        // A line is kept only after its line feed; END itself is not kept.
        lines.append(FromAnsi(line));
        line.clear();
    }
    Link.WaitReady();
    return lines;
}

QImage TSignRequests::ReadSnapshot()
{
    Activity(LoadResString(SReading, LoadResString(SSignSnapshot)));
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    GetFile(VirtualFile::Screen, buffer);
    // The size is checked before anything is decoded: a damaged header must
    // not make the decoder allocate without bound.
    const QByteArray &bytes = buffer.data();
    // Width and height are 32-bit values at bytes 18 to 25, hence the 26-byte minimum. A negative
    // height, a bottom-up image in BMP, passes; zero does not.
    bool sane = bytes.size() >= 26 && bytes.startsWith("BM");
    if (sane) {
        TBoundedReader header(bytes);
        header.Seek(18);
        const int64_t width = header.ReadI32();
        const int64_t height = header.ReadI32();
        sane = width > 0 && width <= MaxSnapshotSide && height != 0 && std::abs(height) <= MaxSnapshotSide;
    }
    QImage image;
    if (!sane || !image.loadFromData(bytes, "BMP"))
        throw Exception(QStringLiteral("Bitmap image is not valid"));
    return image;
}

std::optional<QByteArray> TSignRequests::ReadBrightness()
{
    Activity(LoadResString(SReading, LoadResString(SBrightness)));
    // Letter signs are not asked, so the result is empty.
    if (!IsPacketProtocol())
        return std::nullopt;
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    GetFile(VirtualFile::Brightness, buffer);
    // The result is cut to BrightnessRecordSize bytes and may be shorter when the sign sent less.
    return buffer.data().left(BrightnessRecordSize);
}

void TSignRequests::EndSession(bool sentSomething)
{
    // The guard resets RepeatCount even when the send throws.
    TRepeatRestore restore{Link};
    Link.SetNoAck();
    if (Link.ProtocolVersion >= 3)
        Link.RepeatCount = 5;
    Link.ClearTransmit();
    // 'z' ends a session that sent something, 'y' one that did not.
    Link.PutByte(sentSomething ? 'z' : 'y');
    Link.SendData();
}

void TSignRequests::PutConfigText(const QByteArray &text, bool awaitAnswer)
{
    if (IsPacketProtocol()) {
        PutData(VirtualFile::Config, text);
        return;
    }
    // The length goes as two bytes, low byte first, before the text.
    const uint16_t length = uint16_t(text.size());
    SendLetter("D" + QByteArray(1, char(length & 0xFF)) + QByteArray(1, char(length >> 8)) + text);
    if (awaitAnswer)
        AwaitLetterStatus('D');
}

void TSignRequests::SendBaudLetter(int32_t baud)
{
    // The baud rate goes as four bytes from U32Bytes, after the letter '9'.
    SendLetter("9" + U32Bytes(uint32_t(baud)));
}

void TSignRequests::AwaitLetterStatus(char letter)
{
    Link.WaitEcho(letter);
    // A status byte of 0 is raised as a time-out.
    if (uint8_t(ReadReply(1)[0]) == 0)
        throw EKqappException(EKqappException::ecTimeout);
    Link.WaitReady();
}

QByteArray TSignRequests::RawCommand(const QByteArray &word, int32_t group, int32_t address)
{
    // Only the low byte of each number is used, as two uppercase hex digits: group 1 and address
    // 26 give word + "011A".
    const auto hex = [](int32_t v) { return QByteArray::number(v & 0xFF, 16).toUpper().rightJustified(2, '0'); };
    return word + hex(group) + hex(address);
}

void TSignRequests::SendRawCommand(const QByteArray &word)
{
    // The text carries one byte of each: a larger number would reach another sign.
    if (const QString fault = AddressingFault(Link.Address, Link.Group); !fault.isEmpty())
        throw Exception(fault);
    // The reset keeps earlier output out of the command, and the flush sends it at once.
    Link.ResetSession();
    Link.WriteText(RawCommand(word, Link.Group, Link.Address));
    Link.Flush();
}
