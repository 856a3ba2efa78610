#pragma once
// The sign's storage as an image in memory: a boot block, a FAT and its copy,
// a root directory, the firmware file, the chosen fonts and "fonts.lst". The
// installation without the boot loader writes it sector by sector onto a
// sign through an installer program loaded over JTAG.
//
// A sector (512 bytes) is also the unit of allocation: cluster = sector.
// Sector n lives at 0x10000000 + n * 512; pages of 4096 bytes hold what was
// written, and a sector never written reads as 0xFF.
//
//   sectors 0-7    boot block
//   sectors 8-15   FAT: u16 per cluster (0xFFFF free, 0 end of chain, else next)
//   sectors 16-23  copy of the FAT
//   sector 24      first cluster of the root directory (16 entries of 32 bytes)
//
// The FAT has 2048 entries, so an image holds at most 2048 sectors (1 MiB).
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct TInstallContext;
class TSignRequests;

struct TKQOSBuffer {
    uint32_t Address = 0;  // a multiple of 4096
    QByteArray Data;       // 4096 bytes
};

// The written pages in creation order.
class TKQOSBuffers {
public:
    // The page holding address, or -1.
    int IndexOf(uint32_t address) const;
    TKQOSBuffer &Add(uint32_t pageAddress);
    void Clear() { FItems.clear(); }
    int Count() const { return int(FItems.size()); }
    TKQOSBuffer &operator[](int i) { return *FItems[size_t(i)]; }
    const TKQOSBuffer &operator[](int i) const { return *FItems[size_t(i)]; }

private:
    std::vector<std::unique_ptr<TKQOSBuffer>> FItems;
};

struct TKQOSFileHandle {
    uint32_t EntryPos = 0;  // directory sector + slot * 65536
    uint32_t Size = 0;
    uint16_t FirstCluster = 0;
    uint16_t CurrentCluster = 0;
    uint16_t BufferPos = 0;
    uint16_t Mode = 0;  // 1: writing a new file
    uint16_t Dirty = 0;
    uint16_t ClustersPassed = 0;
    uint16_t PreviousCluster = 0;
    std::array<uint8_t, 512> Buffer{};
};

// config.ini [KQOSInstaller], with its defaults (files in the program's folder,
// the folder of config.ini).
struct TKQOSInstallerSettings {
    QString BootSector;
    QString SourceOSFile;
    QString OSInstaller;
    QString TargetOSFile = QStringLiteral("kqos.sys");
    uint16_t DiskMedia = 256;
    uint32_t BootAddress = 0x20000000;
    uint32_t SectorCount = 1024;
    std::array<uint32_t, 9> MemMaps{0x10002125, 0x20003101, 0x30002125, 0x40002125, 0x50000025,
                                    0x60000025, 0x70000025, 0x80000025, 0};
    static TKQOSInstallerSettings Read();
};

class TKQFileManager {
public:
    static constexpr uint32_t SectorSize = 512;
    static constexpr uint32_t PageSize = 4096;
    static constexpr uint32_t ImageBase = 0x10000000;
    static constexpr uint32_t MaxClusters = 2048;
    static constexpr uint8_t FreeEntry = 0xFF;

    // Builds the default image (Init with no firmware file). dataFolder holds
    // "fontlist.txt" and the fonts.
    explicit TKQFileManager(const QString &dataFolder);

    uint32_t DiskSize = 0;
    uint32_t FATSector = 8;
    uint32_t FATCopySector = 16;
    uint32_t RootSector = 24;
    TKQOSBuffers Buffers;
    QString DataFolder;
    // What Init read from config.ini; the memory-map words go to the board.
    TKQOSInstallerSettings Settings;

    uint32_t SectorCount() const { return (DiskSize + SectorSize - 1) / SectorSize; }

    // A fresh image; disk sizes over 1 MiB are refused before anything is built.
    void Init(const QString &osFile);
    void AddFile(const QString &sourcePath, const QString &name);
    void AddFonts();
    void AddFontList(const QStringList &names);

    QByteArray ReadSector(uint32_t sector) const;
    void WriteSector(uint32_t sector, const QByteArray &data);
    uint16_t GetFAT(uint32_t cluster) const;
    void SetFAT(uint32_t cluster, uint16_t value);
    // Code 21 ("Writing disk failed.") when the image is full.
    uint16_t AllocCluster(uint16_t previous);
    void FreeCluster(uint16_t cluster);
    void FreeChain(uint16_t cluster);
    // The entry position of name, or 0.
    uint32_t FindFile(const QByteArray &name) const;
    // "File already exists." for a name in use.
    void CreateFile(const QByteArray &header);
    // "Can not open. %s does not exists." for a missing name.
    TKQOSFileHandle OpenFile(const QByteArray &name, uint16_t mode) const;
    void WriteFile(TKQOSFileHandle &h, const char *data, qsizetype count);
    void FlushBuffer(TKQOSFileHandle &h);
    static bool IsEndOfFile(const TKQOSFileHandle &h);
    void CloseFile(TKQOSFileHandle &h);
    void UpdateFileCRC(TKQOSFileHandle &h);
    void SealFAT();
    void CopyFAT();

    // The directory entry at a position (32 bytes).
    QByteArray EntryAt(uint32_t position) const;

private:
    uint8_t *SectorData(uint32_t sector);
    const uint8_t *SectorData(uint32_t sector) const;
    void AddFileBytes(const QByteArray &name, const QByteArray &bytes, const QDateTime &time);
};

// Job 1 with FormatDisk, without the boot loader: the installer loaded over
// JTAG (when the link is a JTAG link), the disk size by '@', the image by '7'.
void InstallDiskImage(const TInstallContext &context, TSignRequests &requests, const QString &osFile,
                      const QString &dataFolder);

// The sign's firmware file name from its boot block (letter '6'), checked
// like every name that comes from a sign.
QString ReadSignOSFileName(const TInstallContext &context, TSignRequests &requests);
// Job 1 with UpdateOS, without the boot loader: the firmware sent under the
// sign's own firmware file name with attribute 32.
void UploadOSFile(const TInstallContext &context, TSignRequests &requests, const QString &osFile);
