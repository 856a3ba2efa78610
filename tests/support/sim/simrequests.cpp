/*
 * Answers file requests sent to a simulated sign through its data, control, raw-byte, restart and
 * new-peer hooks. Below version 3, frames collect in FLetter and LetterRequest takes whole letter
 * requests off the front. From version 3, each frame is one packet with a letter and a u32 id,
 * answered by PacketReply and remembered so that a repeat gets the same reply without acting
 * twice. Both paths share the Files store, the fault counters that tests arm with AddFault, and
 * the counters tests read afterwards; packet writes open a handle with E, fill it with H and
 * commit it with F.
 */
#include "tests/support/sim/simrequests.h"

#include <algorithm>

namespace sim {

namespace {

// Little-endian u32 at the offset; a read that runs short yields 0, so a truncated request reads
// as size or handle 0.
uint32_t le32(const QByteArray &b, qsizetype at)
{
    if (at < 0 || at + 4 > b.size())
        return 0;
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

QByteArray u32(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * i));
    return b;
}

// The name bytes of a 12-byte field, up to the first 0.
QByteArray nameOf(const QByteArray &field)
{
    // A name of exactly 12 bytes has no terminator and is taken whole.
    const QByteArray f = field.left(12);
    const qsizetype zero = f.indexOf('\0');
    return zero < 0 ? f : f.left(zero);
}

const QByteArray CommandFile("$CMD$");
const QByteArray ConfigFile("$CFG$");

}  // namespace

uint32_t Crc32(const QByteArray &bytes)
{
    // Bitwise reflected CRC-32 with polynomial 0xEDB88320, starting from all ones and inverted at
    // the end, one byte at a time.
    uint32_t crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= uint8_t(c);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

TSimRequestServer::TSimRequestServer(TSimSign &sign) : Sign(sign)
{
    // The hooks are replaced while Sign.Lock() is held; any earlier handlers are overwritten, so a
    // TSimDiskInstaller made afterwards chains in front of this server.
    auto lock = Sign.Lock();
    Sign.OnData = [this](TSimSign &, const TSimFrame &frame) { OnData(frame); };
    Sign.OnControl = [this](TSimSign &, uint8_t control) { OnControl(control); };
    Sign.OnRawByte = [this](TSimSign &, uint8_t b) { OnRawByte(b); };
    Sign.OnRestart = [this](TSimSign &) { ForgetSession(); };
    // A new peer numbers its requests afresh: its ids are not repeats.
    Sign.OnNewPeer = [this](TSimSign &) { FReplies.clear(); };
}

void TSimRequestServer::ForgetSession()
{
    // A restart drops every session-bound state: handles, remembered and held replies, partial raw
    // and letter input, and a deferred version 1 answer. Stored Files stay.
    FHandles.clear();  // a file open for writing is lost with what it had
    FReplies.clear();
    FHeld.clear();
    FRaw.clear();
    FLetter.clear();
    FDeferred.clear();
    FDeferredReady = false;
    FReadyDue = false;
}

void TSimRequestServer::OnRawByte(uint8_t b)
{
    // '^' always starts a new raw word, even in the middle of one.
    if (b == '^')
        FRaw.clear();
    // Only printable bytes after a '^' are collected, and collection stops after 17 bytes, so
    // stray data never grows FRaw.
    if (b < 0x20 || b >= 0x7F || FRaw.size() > 16 || (FRaw.isEmpty() && b != '^'))
        return;
    FRaw.append(char(b));
    for (const char *name : {"^clear", "^restart"}) {
        const QByteArray word(name);
        // The word must be followed by exactly four characters, two hex digits of group and two of
        // address: "^clear0105" is group 1, address 5.
        if (FRaw.size() != word.size() + 4 || !FRaw.startsWith(word))
            continue;
        bool groupOk = false, addressOk = false;
        const int group = FRaw.mid(word.size(), 2).toInt(&groupOk, 16);
        const int address = FRaw.mid(word.size() + 2, 2).toInt(&addressOk, 16);
        // Recorded before the address check, so words meant for other signs still appear in
        // RawCommands; a group or address of 0 matches any sign.
        RawCommands.append(FRaw);
        FRaw.clear();
        if (!groupOk || !addressOk || (group != 0 && group != Sign.Group) ||
            (address != 0 && address != Sign.Address))
            return;
        if (word == "^clear") {
            Files.clear();
            ++Clears;
            FilesChanged();
        } else {
            ++Restarts;
        }
        return;
    }
}

bool AimedFault(TRequestFault fault)
{
    // BadStatus and NoReply are the two kinds taken below with a letter and a name; the other
    // kinds are taken with neither.
    return fault == TRequestFault::BadStatus || fault == TRequestFault::NoReply;
}

void TSimRequestServer::AddFault(TRequestFault fault, int count, char letter, const QByteArray &name)
{
    auto lock = Sign.Lock();
    // Counts add up: arming the same fault with 2 and then 3 leaves 5.
    FFaults[{fault, letter, name}] += count;
}

int TSimRequestServer::FaultsLeft(TRequestFault fault, char letter, const QByteArray &name) const
{
    auto it = FFaults.find({fault, letter, name});
    return it == FFaults.end() ? 0 : it->second;
}

bool TSimRequestServer::TakeFault(TRequestFault fault, char letter, const QByteArray &name)
{
    // A fault aimed at this name wins; otherwise one armed for the letter with no name applies.
    // With an empty name only the unnamed entry is tried.
    for (const QByteArray &aim : {name, QByteArray()}) {
        auto it = FFaults.find({fault, letter, aim});
        if (it != FFaults.end() && it->second > 0) {
            --it->second;
            return true;
        }
        if (name.isEmpty())
            break;
    }
    return false;
}

QByteArray TSimRequestServer::MakeHeader(const QByteArray &name, const QByteArray &data, uint8_t attr) const
{
    // 28-byte header: a 12-byte zero-padded name, the attribute byte, 5 zero time bytes, 2 zero
    // cluster bytes, then the u32 size at offset 20 and the u32 CRC at 24.
    QByteArray h = name.left(12);
    h.resize(12, '\0');
    h.append(char(attr));
    h.append(QByteArray(5, '\0'));  // time
    h.append(QByteArray(2, '\0'));  // first cluster
    h.append(u32(uint32_t(data.size())));
    h.append(u32(Crc32(data)));
    return h;
}

void TSimRequestServer::FilesChanged()
{
    if (OnFilesChanged)
        OnFilesChanged();
}

void TSimRequestServer::Store(const QByteArray &name, const QByteArray &data, uint8_t attr)
{
    auto lock = Sign.Lock();
    // Files stored by hand skip the space check and do not call OnFilesChanged.
    Files[name] = {MakeHeader(name, data, attr), data};
}

bool TSimRequestServer::Readable(const QByteArray &name, QByteArray &header, QByteArray &data) const
{
    // Special names are built on each read and get a generated header with attribute 0; $ERROR$
    // gives the first ErrorBytes bytes of LastError, low byte first.
    if (name == "$INF$") {
        data = InfoText();
    } else if (name == "$BRIGHT$") {
        data = Brightness;
    } else if (name == "$ROOT$") {
        data = RootListing();
    } else if (name == "$ERROR$") {
        data = u32(LastError).left(ErrorBytes);
    } else if (name == "screen.bmp" && !Screen.isEmpty()) {
        data = Screen;
    } else {
        auto it = Files.find(name);
        if (it == Files.end())
            return false;
        header = it->second.Header;
        data = it->second.Data;
        return true;
    }
    header = MakeHeader(name, data, 0);
    return true;
}

QByteArray TSimRequestServer::InfoText() const
{
    // InfoRaw, when set, is returned as it is instead of the CRLF lines and the END line.
    if (!InfoRaw.isEmpty())
        return InfoRaw;
    QByteArray text;
    for (const QByteArray &line : InfoLines)
        text += line + "\r\n";
    return text + "END\r\n";
}

uint64_t TSimRequestServer::UsedBytes() const
{
    uint64_t used = 0;
    for (const auto &[name, file] : Files)
        used += uint64_t(file.Data.size());
    return used;
}

uint32_t TSimRequestServer::FreeBytes() const
{
    // Files put into the store by hand may hold more than the disk: no room.
    const uint64_t used = UsedBytes();
    return used >= DiskTotal ? 0 : uint32_t(DiskTotal - used);
}

bool TSimRequestServer::Fits(const QByteArray &name, uint32_t size) const
{
    // Names starting with '$' are never refused for space.
    if (name.startsWith('$'))
        return true;
    auto it = Files.find(name);
    // A rewrite needs room only for its growth: with DiskTotal 1000 and 900 used, 400 of it by the
    // old copy, a new 500-byte copy fits (900 - 400 + 500 = 1000).
    const uint64_t replaced = it == Files.end() ? 0 : uint64_t(it->second.Data.size());
    return UsedBytes() - replaced + size <= DiskTotal;
}

QByteArray TSimRequestServer::RootListing() const
{
    if (!RootRaw.isEmpty())
        return RootRaw;
    QByteArray entries;
    for (const auto &[name, file] : Files)
        entries += file.Header + QByteArray(4, '\0');
    // u32 16, the file count, u32 32, the total and free bytes, then for each file its 28-byte
    // header padded with 4 zeros.
    return u32(16) + u32(uint32_t(Files.size())) + u32(32) + u32(DiskTotal) + u32(FreeBytes()) + entries;
}

QByteArray TSimRequestServer::LetterListing() const
{
    QByteArray reply = "/0";
    // The count goes as a little-endian u16, then the entry size; each 32-byte entry is padded or
    // cut to ListEntrySize.
    const uint16_t count = uint16_t(Files.size());
    reply += char(count & 0xFF);
    reply += char(count >> 8);
    reply += char(ListEntrySize);
    for (const auto &[name, file] : Files) {
        QByteArray entry = file.Header + QByteArray(4, '\0');
        entry.resize(ListEntrySize, '\0');
        reply += entry;
    }
    return reply;
}

bool TSimRequestServer::Rename(const QByteArray &from, const QByteArray &to)
{
    auto it = Files.find(from);
    // Fails when the source is missing, the target exists, or the new name is empty or longer than
    // 12 bytes; only the header's name field changes, and its size and CRC stay.
    if (it == Files.end() || Files.count(to) || to.isEmpty() || to.size() > 12)
        return false;
    TStoredFile file = it->second;
    Files.erase(it);
    QByteArray field = to;
    field.resize(12, '\0');
    file.Header.replace(0, 12, field);
    Files[to] = file;
    FilesChanged();
    return true;
}

void TSimRequestServer::FileCommand(const QByteArray &command)
{
    // Space-separated words: "rename a b" sets LastError to 0 or 2, and "remove a b c" erases each
    // named file and notifies once if any went. Other commands are ignored.
    const QList<QByteArray> words = command.split(' ');
    if (words.value(0) == "rename" && words.size() == 3) {
        LastError = Rename(words[1], words[2]) ? 0 : 2;
    } else if (words.value(0) == "remove") {
        bool removed = false;
        for (qsizetype i = 1; i < words.size(); ++i)
            removed = Files.erase(words[i]) > 0 || removed;
        if (removed)
            FilesChanged();
    }
}

void TSimRequestServer::OnData(const TSimFrame &frame)
{
    // The sign's protocol version picks the parser: packets from version 3, letters below it.
    if (Sign.Version >= 3)
        PacketData(frame.Data);
    else
        LetterData(frame);
}

void TSimRequestServer::OnControl(uint8_t control)
{
    if (control == TSimSign::Ready && !FDeferred.isEmpty()) {
        // Version 1: the program asks for the answer with the ready control.
        Sign.SendData(FDeferred);
        FDeferred.clear();
        // The ready bytes are owed only when that answer asked for them; they follow an Ack once
        // the sign has nothing pending.
        FReadyDue = FDeferredReady;
    } else if (control == TSimSign::Ack && FReadyDue && !Sign.HasPending()) {
        // The whole answer arrived: the sign is ready for the next request
        // (three copies, as every control byte below version 2).
        FReadyDue = false;
        Sign.SendRaw(QByteArray(3, char(TSimSign::Ready)));
    }
}

// Letter protocol --------------------------------------------------------------

void TSimRequestServer::LetterData(const TSimFrame &frame)
{
    // The first frame of a request starts collecting again.
    if (!(frame.Flags() & 0x20))
        FLetter.clear();
    FLetter.append(frame.Data);
    // A zero in header byte 1 marks a broadcast: the requests still run, but no reply is sent.
    const bool broadcast = uint8_t(frame.Header[1]) == 0;
    QByteArray reply;
    bool readyAfter = false;
    // Several requests in one frame are handled in turn, and a partial one stays in FLetter for
    // the next frame.
    while (LetterRequest(reply, readyAfter)) {
        if (!broadcast && !reply.isEmpty())
            Answer(reply, readyAfter);
        reply.clear();
        readyAfter = false;
    }
}

void TSimRequestServer::Answer(const QByteArray &reply, bool readyAfter)
{
    if (Sign.Version == 1) {
        // Only the latest reply is kept; the ready control sends it, and a second reply before
        // that replaces the first.
        FDeferred = reply;
        FDeferredReady = readyAfter;
        return;
    }
    Sign.SendData(reply);
}

// Takes one complete request off the collected bytes; false while incomplete.
bool TSimRequestServer::LetterRequest(QByteArray &reply, bool &readyAfter)
{
    if (FLetter.isEmpty())
        return false;
    const char letter = FLetter[0];
    switch (letter) {
    case 'A': {
        FLetter.remove(0, 1);
        Requests += 'A';
        // Clears every file unless a BadStatus fault is armed for 'A'; the status is 1 on success
        // and 0 on the fault.
        const bool bad = TakeFault(TRequestFault::BadStatus, 'A');
        if (!bad) {
            Files.clear();
            ++Clears;
            FilesChanged();
        }
        reply = "/A" + QByteArray(1, bad ? '\0' : '\1');
        readyAfter = true;
        return true;
    }
    case 'B':
        if (FLetter.size() < 9)
            return false;
        Requests += 'B';
        // Takes 8 clock bytes; the reply carries no status.
        ClockBytes = FLetter.mid(1, 8);
        FLetter.remove(0, 9);
        reply = "/B";
        readyAfter = true;
        return true;
    case '3': {
        // Letter, a header-length byte, the 28-byte header, then as many data bytes as the
        // header's size at offset 20: a 100-byte file needs 130 bytes collected.
        if (FLetter.size() < 30)
            return false;
        const QByteArray header = FLetter.mid(2, 28);
        const qsizetype size = le32(header, 20);
        if (FLetter.size() < 30 + size)
            return false;
        Requests += '3';
        const QByteArray data = FLetter.mid(30, size);
        // A length byte other than 28 still consumes the request but fails it.
        const bool lengthOk = uint8_t(FLetter[1]) == 28;
        FLetter.remove(0, 30 + size);
        const bool crcOk = Crc32(data) == le32(header, 24);
        if (!crcOk)
            ++CrcMismatches;
        const QByteArray name = nameOf(header);
        // The fault counter is consumed only when the length, CRC and space checks have passed.
        const bool ok = lengthOk && crcOk && Fits(name, uint32_t(size)) && !TakeFault(TRequestFault::BadStatus, '3', name);
        if (ok) {
            Files[name] = {header, data};
            // StoredOrder records every successful write in arrival order, repeated names
            // included.
            StoredOrder.append(name);
            FilesChanged();
        }
        reply = "/3" + QByteArray(1, ok ? '\1' : '\0');
        readyAfter = true;
        return true;
    }
    case '2': {
        if (FLetter.size() < 13)
            return false;
        Requests += '2';
        const QByteArray name = nameOf(FLetter.mid(1, 12));
        FLetter.remove(0, 13);
        QByteArray header, data;
        reply = "/2";
        if (!Readable(name, header, data)) {
            reply += '\0';
            return true;
        }
        QByteArray entry = header + QByteArray(4, '\0');
        // HugeSize overwrites the entry's size field while the real data is still sent.
        if (TakeFault(TRequestFault::HugeSize))
            entry.replace(20, 4, u32(0xFFFFFF00u));
        // ShortEntry cuts the entry to 20 bytes, dropping its size and CRC, and sends no data.
        if (TakeFault(TRequestFault::ShortEntry)) {
            entry = entry.left(20);
            data.clear();
        }
        // Found: "/2", an entry-length byte (32, or 20 when cut), the entry and the data; not
        // found: "/2" and a 0.
        reply += char(entry.size()) + entry + data;
        return true;
    }
    case 'D': {
        // Configuration text: its length (u16) and the text; status 1 = taken.
        if (FLetter.size() < 3)
            return false;
        // Little-endian u16: the bytes 0x10 0x00 give 16, so 19 bytes must be collected.
        const int length = uint8_t(FLetter[1]) | uint8_t(FLetter[2]) << 8;
        if (FLetter.size() < 3 + length)
            return false;
        Requests += 'D';
        const bool bad = TakeFault(TRequestFault::BadStatus, 'D');
        if (!bad)
            Config = FLetter.mid(3, length);
        FLetter.remove(0, 3 + length);
        reply = "/D" + QByteArray(1, bad ? '\0' : '\1');
        readyAfter = true;
        return true;
    }
    case '9': {
        // Baud rate (u32); status 1 = the sign switches.
        if (FLetter.size() < 5)
            return false;
        Requests += '9';
        const bool bad = TakeFault(TRequestFault::BadStatus, '9');
        if (!bad)
            BaudRates.append(le32(FLetter, 1));
        FLetter.remove(0, 5);
        reply = "/9" + QByteArray(1, bad ? '\0' : '\1');
        readyAfter = true;
        return true;
    }
    case '0':
    case '1':
    case '@':
        FLetter.remove(0, 1);
        Requests += letter;
        reply = letter == '0'   ? LetterListing()
                : letter == '1' ? "/1" + u32(FreeBytes())
                                : "/@" + u32(DiskTotal);
        readyAfter = true;
        return true;
    case '4': {
        if (FLetter.size() < 13)
            return false;
        Requests += '4';
        const QByteArray name = nameOf(FLetter.mid(1, 12));
        FLetter.remove(0, 13);
        const bool removed = Files.erase(name) > 0;
        if (removed)
            FilesChanged();
        // Removing a file that is not there answers 0.
        reply = "/4" + QByteArray(1, removed ? '\1' : '\0');
        readyAfter = true;
        return true;
    }
    case '5': {
        if (FLetter.size() < 25)
            return false;
        Requests += '5';
        const QByteArray from = nameOf(FLetter.mid(1, 12));
        const QByteArray to = nameOf(FLetter.mid(13, 12));
        FLetter.remove(0, 25);
        const bool ok = !TakeFault(TRequestFault::BadStatus, '5') && Rename(from, to);
        // Like letter 2, this leaves readyAfter false, so a version 1 answer is not followed by
        // the ready bytes.
        reply = "/5" + QByteArray(1, ok ? '\1' : '\0');
        return true;
    }
    case 'C':
        FLetter.remove(0, 1);
        Requests += 'C';
        reply = "/C" + InfoText();
        readyAfter = true;
        return true;
    case 'z':
    case 'y':
        FLetter.remove(0, 1);
        // End bytes get no reply and are only recorded in EndBytes.
        EndBytes += letter;
        return true;
    default:
        // An unknown letter drops everything collected, including any requests behind it.
        FLetter.clear();
        return false;
    }
}

// Packet protocol -------------------------------------------------------------

void TSimRequestServer::PacketData(const QByteArray &data)
{
    // A single z or y is an end marker, not a packet.
    if (data.size() == 1 && (data[0] == 'z' || data[0] == 'y')) {
        EndBytes += data[0];
        return;
    }
    // Shorter than a letter and a u32 id: ignored without a reply.
    if (data.size() < 5)
        return;
    const uint8_t letter = uint8_t(data[0]);
    const uint32_t id = le32(data, 1);
    // A repeat carries the same id and the same request.
    auto known = std::find_if(FReplies.begin(), FReplies.end(),
                              [&](const TRemembered &r) { return r.Id == id && r.Request == data; });
    QByteArray reply;
    QByteArray name;
    if (known != FReplies.end()) {
        // A repeat: the reply may have been lost; send it again, do nothing again.
        ++RepeatedRequests;
        reply = known->Reply;
    } else {
        Requests += char(letter);
        name = PacketFileName(letter, data.mid(5));
        reply = PacketReply(letter, data.mid(5), name);
        FReplies.push_back({id, data, reply});
        // Only the last RememberedReplies replies are kept; an older repeat runs again.
        if (FReplies.size() > RememberedReplies)
            FReplies.pop_front();
        // Peak number of open handles, taken after each new request.
        MaxOpenHandles = std::max(MaxOpenHandles, OpenHandles());
    }
    // The reply is dropped after the request took effect, but it is remembered, so a repeat
    // receives it.
    if (TakeFault(TRequestFault::NoReply) || TakeFault(TRequestFault::NoReply, char(letter), name))
        return;
    // StaleId answers with the previous id: 41 for request 42.
    const uint32_t replyId = TakeFault(TRequestFault::StaleId) ? id - 1 : id;
    SendReply(u32(replyId) + reply);
}

void TSimRequestServer::SendReply(const QByteArray &reply)
{
    // Reorder holds one reply back and sends it after the next one, swapping their order; the held
    // reply waits until another reply is sent.
    if (!FHeld.isEmpty()) {
        Sign.SendData(reply);
        Sign.SendData(FHeld.takeFirst());
    } else if (TakeFault(TRequestFault::Reorder)) {
        FHeld.append(reply);
    } else {
        Sign.SendData(reply);
    }
}

QByteArray TSimRequestServer::PacketFileName(uint8_t letter, const QByteArray &a) const
{
    // For E the name is in the request: 'W' carries a length byte and a header, 'R' a 12-byte
    // name. Other letters start with a handle.
    if (letter == 'E')
        return a.startsWith('W') ? nameOf(a.mid(2, 28)) : nameOf(a.mid(1, 12));
    auto it = FHandles.find(le32(a, 0));
    return it == FHandles.end() ? QByteArray() : it->second.Name;
}

QByteArray TSimRequestServer::PacketReply(uint8_t letter, const QByteArray &a, const QByteArray &name)
{
    // Status 1 is the general failure.
    const QByteArray failed = u32(1);
    switch (letter) {
    case 'E':
        if (a.startsWith('W')) {
            if (a.size() < 30 || uint8_t(a[1]) != 28 || TakeFault(TRequestFault::BadStatus, 'E', name))
                return failed;
            THandle h;
            h.Write = true;
            h.Header = a.mid(2, 28);
            h.Name = nameOf(h.Header);
            // Space is checked against the size announced at open time.
            if (!Fits(h.Name, le32(h.Header, 20)))
                return failed;
            // Handles count up; ForgetSession clears the map but not FNextHandle, so numbers go on
            // rising.
            const uint32_t handle = FNextHandle++;
            FHandles[handle] = h;
            return u32(0) + u32(handle);
        }
        if (a.startsWith('R') && a.size() >= 13) {
            if (TakeFault(TRequestFault::BadStatus, 'E', name))
                return failed;
            return OpenForReading(nameOf(a.mid(1, 12)));
        }
        return failed;
    case 'H': {
        auto it = FHandles.find(le32(a, 0));
        const uint32_t offset = le32(a, 4);
        const uint32_t length = le32(a, 8);
        const QByteArray data = a.mid(12);
        // Handle, offset, length, then exactly length bytes of data, at most 512.
        if (it == FHandles.end() || !it->second.Write || length > 512 || length != data.size() ||
            TakeFault(TRequestFault::BadStatus, 'H', name))
            return failed;
        // By default a block must continue or overwrite the data: its offset may equal the current
        // size but not exceed it. With BlocksInAnyOrder, any block inside the declared size is
        // taken: size 1000 allows offset 600 with length 400, not 500.
        const uint64_t end = BlocksInAnyOrder ? le32(it->second.Header, 20) : uint64_t(it->second.Data.size());
        if (BlocksInAnyOrder ? uint64_t(offset) + length > end : offset > end)
            return failed;
        QByteArray &file = it->second.Data;
        if (file.size() < qsizetype(offset + length))
            file.resize(offset + length);
        file.replace(offset, length, data);
        return u32(0);
    }
    case 'G': {
        auto it = FHandles.find(le32(a, 0));
        const uint32_t offset = le32(a, 4);
        const uint32_t length = le32(a, 8);
        if (it == FHandles.end() || it->second.Write || length > 512 || TakeFault(TRequestFault::BadStatus, 'G', name))
            return failed;
        // mid clips at the end, so a read past the end gives a shorter or empty block.
        QByteArray block = it->second.Data.mid(offset, length);
        // At most one block fault applies per read, tried as long, short, then empty; ShortBlock
        // keeps at least one byte.
        if (TakeFault(TRequestFault::LongBlock))
            block += "!";
        else if (TakeFault(TRequestFault::ShortBlock))
            block = block.left(std::max<qsizetype>(1, block.size() / 2));
        else if (TakeFault(TRequestFault::EmptyBlock))
            block.clear();
        return u32(0) + u32(uint32_t(block.size())) + block;
    }
    case 'F':
        return CloseHandle(le32(a, 0));
    default:
        return failed;
    }
}

QByteArray TSimRequestServer::OpenForReading(const QByteArray &name)
{
    THandle h;
    if (!Readable(name, h.Header, h.Data))
        return u32(2);
    h.Name = name;
    QByteArray entry = h.Header + QByteArray(4, '\0');
    if (TakeFault(TRequestFault::HugeSize))
        entry.replace(20, 4, u32(0xFFFFFF00u));
    if (TakeFault(TRequestFault::ShortEntry))
        entry = entry.left(20);
    const uint32_t handle = FNextHandle++;
    FHandles[handle] = h;
    // Status 0, the handle, an entry-length byte and the entry, altered by the same faults as
    // letter 2.
    return u32(0) + u32(handle) + char(entry.size()) + entry;
}

QByteArray TSimRequestServer::CloseHandle(uint32_t handle)
{
    auto it = FHandles.find(handle);
    if (it == FHandles.end())
        return u32(1);
    const THandle h = it->second;
    // The handle closes even when a fault then fails the close.
    FHandles.erase(it);
    if (TakeFault(TRequestFault::BadStatus, 'F', h.Name))
        return u32(1);
    if (!h.Write)
        return u32(0);
    // A written file is committed only when its byte count and CRC match the header; otherwise
    // status 3 and nothing is stored.
    if (le32(h.Header, 20) != uint32_t(h.Data.size()) || Crc32(h.Data) != le32(h.Header, 24)) {
        ++CrcMismatches;
        return u32(3);
    }
    if (h.Name == CommandFile) {
        Commands.append(h.Data);
        // Exactly "clear " with its trailing space clears the store; any other content goes to
        // FileCommand.
        if (h.Data == "clear ") {
            Files.clear();
            ++Clears;
            FilesChanged();
        } else {
            FileCommand(h.Data);
        }
    } else if (h.Name == ConfigFile) {
        Config = h.Data;
    } else {
        Files[h.Name] = {h.Header, h.Data};
        StoredOrder.append(h.Name);
        FilesChanged();
    }
    // A successful close of a written file also reports the sign's frame count and its
    // bad-checksum count.
    return u32(0) + u32(uint32_t(Sign.Frames.size())) + u32(uint32_t(Sign.BadChecksums));
}

}  // namespace sim
