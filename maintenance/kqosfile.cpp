/*
 * Builds the sign's storage image in memory and sends it, or just the firmware, to a sign.
 * TKQFileManager keeps the image as 4096-byte pages that are created on the first write to one of
 * their sectors. The FAT, the directory and the file handles all work through sector reads and
 * writes on those pages, with cluster equal to sector. Init writes the boot block, clears the FAT
 * and reserves the sectors up to the root, then adds the firmware, the fonts and fonts.lst, and
 * finally balances the FAT and copies it, in that order. InstallDiskImage asks the sign for its
 * disk size before calling Init, then sends every page sector by sector.
 */
#include "maintenance/kqosfile.h"

#include "foundation/crc.h"
#include "foundation/kqexception.h"
#include "foundation/kqfile.h"
#include "foundation/kqstream.h"
#include "maintenance/instos.h"
#include "maintenance/kqfontfile.h"
#include "platform/codepage.h"
#include "platform/privateprofile.h"
#include "signlink/armjtag.h"
#include "signlink/comm.h"
#include "signlink/requests.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QtEndian>
#include <cstring>

namespace {
// Size cap for the boot block, the firmware, the installer and added source files.
constexpr qsizetype MaxSourceFile = 1024 * 1024;
constexpr int EntrySize = TKQDirEntry::EntrySize;
constexpr int SlotsPerSector = 16;

uint16_t getU16(const uint8_t *p) { return qFromLittleEndian<uint16_t>(p); }
uint32_t getU32(const uint8_t *p) { return qFromLittleEndian<uint32_t>(p); }
void putU16(uint8_t *p, uint16_t v) { qToLittleEndian(v, p); }
void putU32(uint8_t *p, uint32_t v) { qToLittleEndian(v, p); }
QByteArray le32(uint32_t v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// The name of a 12-byte field, up to its first 0.
QByteArray nameOf(const uint8_t *field)
{
    // Reads at most NameSize bytes, so a name that fills the field without a 0 is taken whole.
    int n = 0;
    while (n < TKQDirEntry::NameSize && field[n] != 0)
        ++n;
    return QByteArray(reinterpret_cast<const char *>(field), n);
}

// Storage that was never written reads as 0xFF, so new pages and blanked sectors use this value.
QByteArray fill(qsizetype size) { return QByteArray(size, char(0xFF)); }
}  // namespace

// ---- Pages -----------------------------------------------------------------------

int TKQOSBuffers::IndexOf(uint32_t address) const
{
    // Clears the low 12 bits to find the page start: 0x10001A00 falls in the page at 0x10001000.
    // The search is linear over the pages in creation order.
    const uint32_t page = address & ~uint32_t(TKQFileManager::PageSize - 1);
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->Address == page)
            return int(i);
    return -1;
}

TKQOSBuffer &TKQOSBuffers::Add(uint32_t pageAddress)
{
    auto page = std::make_unique<TKQOSBuffer>();
    page->Address = pageAddress;
    // A new page starts as all 0xFF, so its other seven sectors still read as never written.
    page->Data = fill(TKQFileManager::PageSize);
    FItems.push_back(std::move(page));
    return *FItems.back();
}

// ---- Settings --------------------------------------------------------------------------

TKQOSInstallerSettings TKQOSInstallerSettings::Read()
{
    using namespace PrivateProfile;
    const QString ini = ConfigIniPath();
    // The three file paths default to config.ini's own folder.
    const QString folder = QFileInfo(ini).absolutePath() + u'/';
    const QString section = QStringLiteral("KQOSInstaller");
    TKQOSInstallerSettings s;
    s.BootSector = ReadString(ini, section, QStringLiteral("BootSector"), folder + QStringLiteral("boot.bin"));
    s.SourceOSFile = ReadString(ini, section, QStringLiteral("SourceOSFile"), folder + QStringLiteral("kqos.sys"));
    s.OSInstaller = ReadString(ini, section, QStringLiteral("OSInstaller"), folder + QStringLiteral("kqinst.bin"));
    s.TargetOSFile = ReadString(ini, section, QStringLiteral("TargetOSFile"), s.TargetOSFile, 11);
    s.DiskMedia = uint16_t(ReadInteger(ini, section, QStringLiteral("DiskMedia"), s.DiskMedia));
    s.BootAddress = uint32_t(ReadInteger(ini, section, QStringLiteral("BootAddress"), int(s.BootAddress)));
    s.SectorCount = uint32_t(ReadInteger(ini, section, QStringLiteral("SectorCount"), int(s.SectorCount)));
    // The keys EBIMemMaps0 to EBIMemMaps8 override the nine memory-map words.
    for (int i = 0; i < 9; ++i)
        s.MemMaps[size_t(i)] = uint32_t(
            ReadInteger(ini, section, QStringLiteral("EBIMemMaps%1").arg(i), int(s.MemMaps[size_t(i)])));
    return s;
}

// ---- The image -------------------------------------------------------------------------

TKQFileManager::TKQFileManager(const QString &dataFolder) : DataFolder(dataFolder)
{
    // Init runs at once, so construction reads config.ini, the boot block and the firmware file,
    // and it can throw.
    Init(QString());
}

// Returns null for a sector that lies on no page. This const path never creates a page, so reads
// leave the image unchanged.
const uint8_t *TKQFileManager::SectorData(uint32_t sector) const
{
    // Sector 3 is at 0x10000600, offset 0x600 into the page at 0x10000000.
    const uint32_t address = ImageBase + sector * SectorSize;
    const int i = Buffers.IndexOf(address);
    if (i < 0)
        return nullptr;
    const TKQOSBuffer &page = Buffers[i];
    return reinterpret_cast<const uint8_t *>(page.Data.constData()) + (address - page.Address);
}

uint8_t *TKQFileManager::SectorData(uint32_t sector)
{
    // Sector numbers of 0x10000 and up throw before any page is made.
    if (sector >= 0x10000)
        throw EKqappException(EKqappException::ecWritingDiskFailed);
    const uint32_t address = ImageBase + sector * SectorSize;
    int i = Buffers.IndexOf(address);
    if (i < 0) {
        Buffers.Add(address & ~(PageSize - 1));
        i = Buffers.Count() - 1;
    }
    TKQOSBuffer &page = Buffers[i];
    return reinterpret_cast<uint8_t *>(page.Data.data()) + (address - page.Address);
}

QByteArray TKQFileManager::ReadSector(uint32_t sector) const
{
    const uint8_t *p = SectorData(sector);
    // A sector on no page reads as 512 bytes of 0xFF.
    return p ? QByteArray(reinterpret_cast<const char *>(p), SectorSize) : fill(SectorSize);
}

void TKQFileManager::WriteSector(uint32_t sector, const QByteArray &data)
{
    // Shorter data overwrites only its own length, and longer data is cut at 512 bytes.
    std::memcpy(SectorData(sector), data.constData(), std::min<qsizetype>(data.size(), SectorSize));
}

uint16_t TKQFileManager::GetFAT(uint32_t cluster) const
{
    if (cluster >= MaxClusters)
        throw EKqappException(EKqappException::ecWritingDiskFailed);
    // Each FAT sector holds 256 u16 entries, so cluster 300 is in sector FATSector + 1 at byte
    // (300 & 255) * 2 = 88. An unwritten FAT sector reads as free.
    const uint8_t *p = SectorData(FATSector + (cluster >> 8));
    return p ? getU16(p + (cluster & 255) * 2) : 0xFFFF;
}

void TKQFileManager::SetFAT(uint32_t cluster, uint16_t value)
{
    if (cluster >= MaxClusters)
        throw EKqappException(EKqappException::ecWritingDiskFailed);
    putU16(SectorData(FATSector + (cluster >> 8)) + (cluster & 255) * 2, value);
}

uint16_t TKQFileManager::AllocCluster(uint16_t previous)
{
    // First fit from cluster 0. Init sets clusters 0 to RootSector to non-free, so the boot block,
    // the FATs and the root are never taken. The new cluster becomes an end of chain, is linked
    // after previous when previous is not 0, and is blanked to 0xFF.
    for (uint32_t c = 0; c < SectorCount(); ++c) {
        if (GetFAT(c) != 0xFFFF)
            continue;
        SetFAT(c, 0);
        if (previous != 0)
            SetFAT(previous, uint16_t(c));
        WriteSector(c, fill(SectorSize));
        return uint16_t(c);
    }
    throw EKqappException(EKqappException::ecWritingDiskFailed);
}

void TKQFileManager::FreeCluster(uint16_t cluster)
{
    // Cluster 0 is never freed, since 0 also marks a chain's end.
    if (cluster > 0)
        SetFAT(cluster, 0xFFFF);
}

void TKQFileManager::FreeChain(uint16_t cluster)
{
    // The step limit stops a chain that loops, after MaxClusters links.
    for (uint32_t steps = 0; cluster != 0 && cluster != 0xFFFF && steps < MaxClusters; ++steps) {
        const uint16_t next = GetFAT(cluster);
        FreeCluster(cluster);
        cluster = next;
    }
}

QByteArray TKQFileManager::EntryAt(uint32_t position) const
{
    // The sector is in the low 16 bits and the slot in the high bits: 0x20018 is slot 2 of sector
    // 24, bytes 64 to 95.
    return ReadSector(position & 0xFFFF).mid((position >> 16) * EntrySize, EntrySize);
}

uint32_t TKQFileManager::FindFile(const QByteArray &name) const
{
    // The wanted name is padded with zeros and cut at its first 0, the same way nameOf reads
    // stored entries.
    const QByteArray wanted = nameOf(reinterpret_cast<const uint8_t *>(name.leftJustified(12, '\0').constData()));
    uint32_t sector = RootSector;
    // Follows the root chain through the FAT, 16 slots per sector. A match is never 0, because the
    // root starts at sector 24, so 0 can mean not found.
    for (uint32_t steps = 0; steps < MaxClusters; ++steps) {
        const QByteArray data = ReadSector(sector);
        for (int slot = 0; slot < SlotsPerSector; ++slot) {
            const auto *entry = reinterpret_cast<const uint8_t *>(data.constData()) + slot * EntrySize;
            if (nameOf(entry) == wanted)
                return sector + uint32_t(slot) * 65536;
        }
        const uint16_t next = GetFAT(sector);
        if (next == 0 || next == 0xFFFF)
            return 0;
        sector = next;
    }
    return 0;
}

void TKQFileManager::CreateFile(const QByteArray &header)
{
    // Only the header's first NameSize bytes name the file.
    if (FindFile(header.left(TKQDirEntry::NameSize)) != 0)
        throw Exception(LoadResString(SFileAlreadyExists));
    uint32_t sector = RootSector;
    int slot = -1;
    // Looks for the first slot whose byte 12 is FreeEntry. A full last sector, whose FAT value is
    // 0, gets a new linked cluster. That cluster is all 0xFF, so its slot 0 is free.
    for (uint32_t steps = 0; slot < 0; ++steps) {
        if (steps >= MaxClusters)
            throw EKqappException(EKqappException::ecWritingDiskFailed);
        const QByteArray data = ReadSector(sector);
        for (int s = 0; s < SlotsPerSector && slot < 0; ++s)
            if (uint8_t(data[s * EntrySize + 12]) == FreeEntry)
                slot = s;
        if (slot >= 0)
            break;
        const uint16_t next = GetFAT(sector);
        if (next == 0) {
            sector = AllocCluster(uint16_t(sector));
            slot = 0;
        } else {
            sector = next;
        }
    }
    // Size (offset 20) starts at 0, and the first data cluster (offset 18) is allocated now, so
    // every file owns a cluster even when it is empty.
    QByteArray entry = header.left(TKQDirEntry::HeaderSize).leftJustified(EntrySize, '\0');
    auto *e = reinterpret_cast<uint8_t *>(entry.data());
    putU32(e + 20, 0);
    putU16(e + 18, AllocCluster(0));
    QByteArray data = ReadSector(sector);
    data.replace(slot * EntrySize, EntrySize, entry);
    WriteSector(sector, data);
}

TKQOSFileHandle TKQFileManager::OpenFile(const QByteArray &name, uint16_t mode) const
{
    const uint32_t position = FindFile(name);
    if (position == 0)
        throw Exception(LoadResString(SCanNotOpenDoesNot, FromAnsi(name)));
    const QByteArray entry = EntryAt(position);
    const auto *e = reinterpret_cast<const uint8_t *>(entry.constData());
    TKQOSFileHandle h;
    h.EntryPos = position;
    h.FirstCluster = h.CurrentCluster = getU16(e + 18);
    // Mode 1 starts Size at 0 so WriteFile grows it from nothing. Other modes take the stored
    // size.
    h.Size = mode == 1 ? 0 : getU32(e + 20);
    h.Mode = mode;
    return h;
}

bool TKQFileManager::IsEndOfFile(const TKQOSFileHandle &h)
{
    // The position is sectors passed times 512 plus the buffer offset. With 1 sector passed,
    // offset 10 and Size 522, the handle is at the end.
    return uint32_t(h.ClustersPassed) * SectorSize + h.BufferPos >= h.Size;
}

void TKQFileManager::WriteFile(TKQOSFileHandle &h, const char *data, qsizetype count)
{
    // Bytes fill the 512-byte buffer, which is flushed when full before the next byte. Each byte
    // written at the end grows Size by one, so 1000 bytes into a new file give Size 1000.
    for (qsizetype i = 0; i < count; ++i) {
        if (h.BufferPos >= SectorSize)
            FlushBuffer(h);
        h.Buffer[h.BufferPos++] = uint8_t(data[i]);
        if (IsEndOfFile(h))
            ++h.Size;
        h.Dirty = 1;
    }
}

void TKQFileManager::FlushBuffer(TKQOSFileHandle &h)
{
    if (!h.Dirty)
        return;
    h.Dirty = 0;
    // The first flush writes to the cluster CreateFile allocated. After that, GetFAT yields 0 at
    // the chain's end, and a new cluster is linked after PreviousCluster.
    if (h.CurrentCluster == 0)
        h.CurrentCluster = AllocCluster(h.PreviousCluster);
    h.PreviousCluster = h.CurrentCluster;
    WriteSector(h.CurrentCluster, QByteArray(reinterpret_cast<const char *>(h.Buffer.data()), SectorSize));
    h.CurrentCluster = GetFAT(h.CurrentCluster);
    h.BufferPos = 0;
    ++h.ClustersPassed;
    // A linked next cluster is loaded into the buffer, so a partial write keeps its other bytes.
    if (h.CurrentCluster != 0) {
        const QByteArray next = ReadSector(h.CurrentCluster);
        std::memcpy(h.Buffer.data(), next.constData(), SectorSize);
    }
}

void TKQFileManager::UpdateFileCRC(TKQOSFileHandle &h)
{
    TCRC32 crc;
    uint32_t left = h.Size;
    uint16_t cluster = h.FirstCluster;
    // Only Size bytes are hashed, which covers just the used part of the last sector. The CRC goes
    // into the entry at offset 24.
    for (uint32_t steps = 0; left > 0 && cluster != 0 && cluster != 0xFFFF && steps < MaxClusters; ++steps) {
        const QByteArray data = ReadSector(cluster);
        const uint32_t n = std::min(left, SectorSize);
        crc.Update(data.constData(), int32_t(n));
        left -= n;
        cluster = GetFAT(cluster);
    }
    const uint32_t sector = h.EntryPos & 0xFFFF;
    QByteArray data = ReadSector(sector);
    putU32(reinterpret_cast<uint8_t *>(data.data()) + (h.EntryPos >> 16) * EntrySize + 24, crc.Value());
    WriteSector(sector, data);
}

void TKQFileManager::CloseFile(TKQOSFileHandle &h)
{
    // Only handles opened in mode 1 write anything. The flush comes first so the size and the CRC
    // include the last sector.
    if (h.Mode != 1)
        return;
    FlushBuffer(h);
    const uint32_t sector = h.EntryPos & 0xFFFF;
    QByteArray data = ReadSector(sector);
    putU32(reinterpret_cast<uint8_t *>(data.data()) + (h.EntryPos >> 16) * EntrySize + 20, h.Size);
    WriteSector(sector, data);
    UpdateFileCRC(h);
}

void TKQFileManager::SealFAT()
{
    // Sums every FAT entry in 16 bits and subtracts the total from entry 7, leaving a sum of 0
    // modulo 65536. With a sum of 0x1234 and entry 7 at 0, entry 7 becomes 0xEDCC. Any later FAT
    // change breaks this balance.
    uint16_t sum = 0;
    for (uint32_t c = 0; c < SectorCount(); ++c)
        sum = uint16_t(sum + GetFAT(c));
    SetFAT(7, uint16_t(GetFAT(7) - sum));
}

void TKQFileManager::CopyFAT()
{
    // Copies all eight FAT sectors. It must follow SealFAT so the copy holds the balanced table.
    for (uint32_t i = 0; i < 8; ++i)
        WriteSector(FATCopySector + i, ReadSector(FATSector + i));
}

void TKQFileManager::AddFileBytes(const QByteArray &name, const QByteArray &bytes, const QDateTime &time)
{
    if (name.isEmpty() || name.size() > TKQDirEntry::NameSize)
        throw Exception(QStringLiteral("The sign file name \"%1\" must have 1 to 12 characters.").arg(FromAnsi(name)));
    TKQDirEntry entry;
    std::memcpy(entry.Name, name.constData(), size_t(name.size()));
    entry.Attr = 0x20;
    TKQFileTime packed;
    packed.SetDateTime(time);
    packed.GetPacked(entry.Time);
    CreateFile(entry.HeaderBytes());
    // The file is created first, then reopened by name in mode 1 to write its bytes.
    TKQOSFileHandle h = OpenFile(name, 1);
    WriteFile(h, bytes.constData(), bytes.size());
    CloseFile(h);
}

void TKQFileManager::AddFile(const QString &sourcePath, const QString &name)
{
    const QByteArray bytes = TBoundedReader::ReadFile(sourcePath, MaxSourceFile);
    const QString target = name.isEmpty() ? QFileInfo(sourcePath).fileName() : name;
    AddFileBytes(ToAnsi(target), bytes, QFileInfo(sourcePath).lastModified());
}

void TKQFileManager::AddFonts()
{
    const QString listPath = QDir(DataFolder).filePath(QStringLiteral("fontlist.txt"));
    if (!QFileInfo::exists(listPath))
        return;  // no fonts chosen yet: an image without fonts
    QStringList names;
    // Each font is stored as its font name plus .kqf, whatever its source file is called, and
    // fonts.lst lists the names in the same order.
    for (const TListedFont &font : LoadListedFonts(DataFolder)) {
        names.append(font.FontName);
        AddFileBytes(ToAnsi(font.FontName + QStringLiteral(".kqf")), font.Bytes, QFileInfo(font.Path).lastModified());
    }
    AddFontList(names);
}

void TKQFileManager::AddFontList(const QStringList &names)
{
    const QString listPath = QDir(DataFolder).filePath(QStringLiteral("fontlist.txt"));
    // fonts.lst takes the modification time of fontlist.txt.
    AddFileBytes("fonts.lst", MakeFontsLst(names), QFileInfo(listPath).lastModified());
}

void TKQFileManager::Init(const QString &osFile)
{
    // Clearing the pages discards any earlier image. A DiskSize already set is kept, which lets
    // InstallDiskImage use the sign's own size.
    Buffers.Clear();
    Settings = TKQOSInstallerSettings::Read();
    if (DiskSize == 0)
        DiskSize = Settings.SectorCount * SectorSize;
    // The FAT runs into its copy beyond 2048 clusters; the directory and one
    // file need the sectors up to 25.
    if (SectorCount() > MaxClusters || SectorCount() <= RootSector + 1)
        throw Exception(QStringLiteral("A sign storage of %1 bytes cannot be written: the image holds 13 kB to 1 MiB.")
                            .arg(DiskSize));

    // The boot file is cut or padded with 0xFF to one page (8 sectors). Fields are then laid over
    // it: media at 4, FAT sector at 6, sector count at 8, boot address at 12, nine map words at
    // 16, target name at 52 and FAT copy sector at 66.
    QByteArray boot = TBoundedReader::ReadFile(Settings.BootSector, MaxSourceFile).left(PageSize);
    boot.append(fill(PageSize - boot.size()));
    auto *b = reinterpret_cast<uint8_t *>(boot.data());
    putU16(b + 4, Settings.DiskMedia);
    putU16(b + 6, uint16_t(FATSector));
    putU32(b + 8, SectorCount());
    putU32(b + 12, Settings.BootAddress);
    for (int i = 0; i < 9; ++i)
        putU32(b + 16 + 4 * i, Settings.MemMaps[size_t(i)]);
    const QByteArray target = ToAnsi(Settings.TargetOSFile, 11);
    // The 12-byte name field is zeroed first, so a shorter name ends with 0.
    std::memset(b + 52, 0, 12);
    std::memcpy(b + 52, target.constData(), size_t(target.size()));
    putU16(b + 66, uint16_t(FATCopySector));
    for (uint32_t i = 0; i < 8; ++i)
        WriteSector(i, boot.mid(i * SectorSize, SectorSize));

    // Marks the FAT sectors the disk needs as all free: 1024 sectors give FAT sectors 8 to 12.
    for (uint32_t s = FATSector; s <= FATSector + (SectorCount() >> 8); ++s)
        WriteSector(s, fill(SectorSize));
    // Cluster 0 points to the root, and clusters 1 to 24 are chain ends, so the root starts as a
    // one-sector chain.
    SetFAT(0, uint16_t(RootSector));
    for (uint32_t c = 1; c <= RootSector; ++c)
        SetFAT(c, 0);

    // The firmware goes in first, then the fonts. Sealing and copying the FAT come after every
    // allocation.
    AddFile(osFile.isEmpty() ? Settings.SourceOSFile : osFile, Settings.TargetOSFile);
    AddFonts();
    SealFAT();
    CopyFAT();
}

// ---- Installation without the boot loader ----------------------------------------------

void InstallDiskImage(const TInstallContext &context, TSignRequests &requests, const QString &osFile,
                      const QString &dataFolder)
{
    (void)requests;
    TCommunication &link = *context.Link;
    TKQFileManager image(dataFolder);
    context.Progress(0);

    // Only on a JTAG link with a controller: it writes the memory-map words to the board, loads
    // the installer at 0x20000000 and runs it. Other links go straight to the sign protocol.
    if (auto *ice = dynamic_cast<TICEComms *>(&link); ice && ice->Controller) {
        TICEController &board = *ice->Controller;
        board.EnterDebug();
        auto poke = [&](uint32_t address, const QByteArray &bytes) {
            board.WriteMemory(address, reinterpret_cast<const uint8_t *>(bytes.constData()), int32_t(bytes.size()));
        };
        const auto &maps = image.Settings.MemMaps;
        poke(0xFFFFF124, le32(0xFFFFFFFF));
        poke(0xFFE00024, le32(maps[8]));
        QByteArray words;
        for (int i = 0; i < 8; ++i)
            words += le32(maps[size_t(i)]);
        poke(0xFFE00000, words);
        poke(0xFFE00020, le32(1));
        const QByteArray installer = TBoundedReader::ReadFile(image.Settings.OSInstaller, MaxSourceFile);
        context.Activity(LoadResString(SPreparingTheOSInstaller), installer.size());
        // Cancellation is checked before each 256-byte write. Progress counts bytes and is capped
        // at the installer size.
        for (qsizetype done = 0; done < installer.size(); done += 256) {
            context.CheckTerminated();
            poke(uint32_t(0x20000000 + done), installer.mid(done, 256));
            context.Progress(std::min<qsizetype>(done + 256, installer.size()));
        }
        board.RunAt(0x20000000);
    }

    link.ResetSession();
    // '@' asks for the disk size, which comes back as four little-endian bytes after the echo.
    link.PutByte('@');
    link.SendData();
    link.WaitEcho('@');
    uint8_t size[4];
    link.ReadBytes(size, 4);
    // It is set before Init, so Init keeps it instead of the config value.
    image.DiskSize = getU32(size);
    // Refused here, before any sector reaches the sign.
    image.Init(osFile);

    // The total counts every page's 4096 bytes, including sectors never written, which are sent as
    // 0xFF.
    context.Activity(LoadResString(SInstallingKQOSOnTheSign), int64_t(image.Buffers.Count()) * TKQFileManager::PageSize);
    int64_t done = 0;
    // Pages go in creation order, not address order. Each sector goes as '7', its number low byte
    // first, then 512 bytes. A zero answer after the echo aborts the install.
    for (int p = 0; p < image.Buffers.Count(); ++p) {
        const TKQOSBuffer &page = image.Buffers[p];
        for (uint32_t s = 0; s < 8; ++s) {
            context.CheckTerminated();
            // The page at 0x10001000 holds sectors 8 to 15.
            const uint32_t sector = (page.Address - TKQFileManager::ImageBase) / TKQFileManager::SectorSize + s;
            link.ResetSession();
            link.PutByte('7');
            link.PutByte(uint8_t(sector));
            link.PutByte(uint8_t(sector >> 8));
            link.WriteBytes(page.Data.constData() + s * TKQFileManager::SectorSize, TKQFileManager::SectorSize);
            link.SendData();
            link.WaitEcho('7');
            uint8_t answer = 0;
            link.ReadBytes(&answer, 1);
            if (answer == 0)
                throw EKqappException(EKqappException::ecUnknownError);
            done += TKQFileManager::SectorSize;
        }
        context.Progress(done);
    }
    link.WaitReady();
}

QString ReadSignOSFileName(const TInstallContext &context, TSignRequests &requests)
{
    (void)requests;
    TCommunication &link = *context.Link;
    link.ResetSession();
    // '6' with sector 0 reads the boot block's first sector, which holds the firmware name at
    // offset 52, where Init writes it.
    link.PutByte('6');
    link.PutByte(0);
    link.PutByte(0);
    link.SendData();
    link.WaitEcho('6');
    uint8_t block[512];
    link.ReadBytes(block, 512);
    const QString name = FromAnsi(nameOf(block + 52));
    // The name goes back to the sign as a file name: the check of every
    // name from a sign.
    if (!IsPlainSignName(name))
        throw Exception(QStringLiteral("The sign reported an unusable firmware file name."));
    return name;
}

void UploadOSFile(const TInstallContext &context, TSignRequests &requests, const QString &osFile)
{
    const QString name = ReadSignOSFileName(context, requests);
    TKQFile f;
    f.Name = name;
    f.Attr = 32;
    f.Data = ReadFirmwareFile(osFile);
    f.Size = uint32_t(f.Data.size());
    f.Time.SetDateTime(QFileInfo(osFile).lastModified());
    f.KeepName = true;
    context.Log(QStringLiteral("Firmware of %1 bytes sent as %2.").arg(f.Size).arg(name));
    requests.PutFile(f);
}
