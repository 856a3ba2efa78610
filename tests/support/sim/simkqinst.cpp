/*
 * Stands in for the sign's storage during installation by taking over the sign's data hook. It
 * answers the size, sector-write and boot-block requests itself, records each sector it keeps, and
 * passes every other frame to the handler that was there before. Image() then lays the recorded
 * sectors out as a flat byte image for checks.
 */
#include "tests/support/sim/simkqinst.h"

namespace sim {

namespace {
// Low byte first: le32(0x00080000) gives the bytes 00 00 08 00.
QByteArray le32(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * i));
    return b;
}
}  // namespace

// FNext copies the previous handler before the body replaces it, so unmatched frames still reach
// it; the new handler captures this, so the object must not move.
TSimDiskInstaller::TSimDiskInstaller(TSimSign &sign) : Sign(sign), FNext(sign.OnData)
{
    Sign.OnData = [this](TSimSign &s, const TSimFrame &frame) { OnData(s, frame); };
}

QByteArray TSimDiskInstaller::Image(uint32_t sectors) const
{
    // Unwritten space stays 0xFF, and sectors at or beyond the count are left out: Image(2) with
    // sectors 0 and 5 stored gives 1024 bytes holding only sector 0.
    QByteArray image(qsizetype(sectors) * 512, char(0xFF));
    for (const auto &[n, data] : Sectors)
        if (n < sectors)
            image.replace(qsizetype(n) * 512, 512, data);
    return image;
}

void TSimDiskInstaller::OnData(TSimSign &sign, const TSimFrame &frame)
{
    const QByteArray &d = frame.Data;
    const char letter = d.isEmpty() ? 0 : d[0];
    if (letter == '@' && d.size() == 1) {
        Letters += letter;
        sign.SendData("/@" + le32(DiskSize));
    } else if (letter == '7' && d.size() == 3 + 512) {
        Letters += letter;
        // The sector number is a little-endian u16 in bytes 1 and 2, so the bytes 0x05 0x01 give
        // 261.
        const uint32_t sector = uint8_t(d[1]) | uint32_t(uint8_t(d[2])) << 8;
        ++SectorWrites;
        // A refusal happens once: RefuseSector goes back to -1, the data is not kept, and
        // SectorWrites still counts the write.
        const bool refused = int(sector) == RefuseSector;
        if (refused)
            RefuseSector = -1;
        else
            Sectors[sector] = d.mid(3);
        sign.SendData(QByteArray("/7") + char(refused ? 0 : 1));
    } else if (letter == '6' && d.size() == 3 && d[1] == 0 && d[2] == 0) {
        Letters += letter;
        // leftJustified with truncation pads a short boot block with 0xFF or cuts a long one, so
        // the reply always carries 512 bytes.
        sign.SendData("/6" + BootBlock.leftJustified(512, char(0xFF), true));
    } else if (FNext) {
        FNext(sign, frame);
    }
}

}  // namespace sim
