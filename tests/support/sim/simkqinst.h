#pragma once
// The sign's side of the installation without the boot loader, on the letter
// protocol: the installer program's '@' (storage size) and '7' (one sector),
// and the firmware's '6' (its boot block). Other requests go on to the handler
// that was installed before (the request servers).
//
// '@'            -> "/@" + u32 storage size in bytes
// '7' u16 sector + 512 bytes -> "/7" + 1 (0 when refused)
// '6' 0 0        -> "/6" + the 512-byte boot block
#include "tests/support/sim/simsign.h"

#include <QByteArray>
#include <map>

namespace sim {

class TSimDiskInstaller {
public:
    // Chains itself before sign's OnData; sign must outlive it.
    explicit TSimDiskInstaller(TSimSign &sign);
    TSimDiskInstaller(const TSimDiskInstaller &) = delete;
    TSimDiskInstaller &operator=(const TSimDiskInstaller &) = delete;

    TSimSign &Sign;
    uint32_t DiskSize = 512 * 1024;
    QByteArray BootBlock = QByteArray(512, char(0xFF));
    // The sector written by '7', by number; rewrites replace.
    std::map<uint32_t, QByteArray> Sectors;
    int SectorWrites = 0;
    // The next '7' with this sector number is refused (-1: none).
    int RefuseSector = -1;
    QByteArray Letters;  // every request letter taken here

    // The image as the sign holds it: sector n at n * 512, 0xFF where unwritten.
    QByteArray Image(uint32_t sectors) const;

private:
    void OnData(TSimSign &sign, const TSimFrame &frame);
    std::function<void(TSimSign &, const TSimFrame &)> FNext;
};

}  // namespace sim
