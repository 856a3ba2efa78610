// The sign disk image built in memory, checked field by field from the image
// layout, and its installation by '@' and '7' (and the firmware by '6')
// against the simulated sign.
#include "foundation/common.h"
#include "foundation/kqexception.h"
#include "maintenance/instos.h"
#include "maintenance/kqosfile.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/portio.h"
#include "signlink/armjtag.h"
#include "platform/privateprofile.h"
#include "signlink/requests.h"
#include "tests/support/sim/memlink.h"
#include "tests/support/sim/simjtag.h"
#include "tests/support/sim/simkqinst.h"
#include "tests/support/sim/simrequests.h"
#include "tests/support/sim/simsettings.h"
#include "tests/maintenance/installtest.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using installtest::firmware;
using installtest::messageOf;

namespace {

// Little-endian reads matching how the image stores its fields. u32At takes the low half from the
// first two bytes.
uint16_t u16At(const QByteArray &b, int at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }
uint32_t u32At(const QByteArray &b, int at) { return uint32_t(u16At(b, at)) | uint32_t(u16At(b, at + 2)) << 16; }

// Deterministic filler: byte i is (i * 31 + seed) mod 256, so seed 1 gives 01 20 3F and so on.
QByteArray bytesOf(int size, int seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 31 + seed) & 0xFF);
    return b;
}


// Returns the Code of a thrown EKqappException, -2 for any other exception, and -1 when nothing is
// thrown.
template <class F>
int codeOf(F f)
{
    try {
        f();
    } catch (const EKqappException &e) {
        return e.Code;
    } catch (...) {
        return -2;
    }
    return -1;
}

// The program's folder with boot.bin and kqos.sys and no config.ini.
class DiskImageTest : public ::testing::Test {
protected:
    // config.ini points into the temporary folder but is not written here, so the image uses its
    // defaults unless a test writes one. boot.bin is 100 bytes of 0xAB, and kqos.sys is 1000 bytes
    // of firmware.
    void SetUp() override
    {
        HalfDuplexMode = true;
        PrivateProfile::SetConfigIniPath(path("config.ini"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("data"));
        testsupport::writeFile(path("boot.bin"), QByteArray(100, char(0xAB)));
        testsupport::writeFile(path("kqos.sys"), firmware(1000));
    }
    // Resets the config path so that later tests do not read from this deleted folder.
    void TearDown() override { PrivateProfile::SetConfigIniPath(QString()); }
    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }
    QString data() const { return path("data"); }
    QString file(const QString &name, const QByteArray &bytes) const
    {
        testsupport::writeFile(path(name), bytes);
        return path(name);
    }
    // The clusters of a file's chain.
    static int clustersOf(const TKQFileManager &fm, const char *name)
    {
        const QByteArray entry = fm.EntryAt(fm.FindFile(name));
        int n = 0;
        // The chain starts at the cluster stored at entry offset 18 and ends at FAT value 0. The
        // 4096 bound stops the count if a chain loops.
        for (uint16_t c = u16At(entry, 18); c != 0 && n < 4096; c = fm.GetFAT(c))
            ++n;
        return n;
    }
    QTemporaryDir dir;
    TVirtualClock clock;
    // Declared after clock, so it is built after the clock and destroyed before it.
    TScopedClock scoped{clock};
};

}  // namespace

TEST_F(DiskImageTest, DefaultImage)
{
    TKQFileManager fm(data());
    // 524288 / 512 gives the 1024 sectors checked next. The boot block spans sectors 0 to 7, 4096
    // bytes.
    EXPECT_EQ(fm.DiskSize, 524288u);
    EXPECT_EQ(fm.SectorCount(), 1024u);
    QByteArray boot;
    for (uint32_t s = 0; s < 8; ++s)
        boot += fm.ReadSector(s);
    EXPECT_EQ(boot.left(4), QByteArray(4, char(0xAB)));
    EXPECT_EQ(u16At(boot, 4), 256);
    EXPECT_EQ(u16At(boot, 6), 8);
    EXPECT_EQ(u32At(boot, 8), 1024u);
    EXPECT_EQ(u32At(boot, 12), 0x20000000u);
    // Nine words at offsets 16 to 51, compared as they stand.
    const uint32_t maps[9] = {0x10002125, 0x20003101, 0x30002125, 0x40002125, 0x50000025,
                              0x60000025, 0x70000025, 0x80000025, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(u32At(boot, 16 + 4 * i), maps[i]) << i;
    EXPECT_EQ(boot.mid(52, 12), QByteArray("kqos.sys\0\0\0\0", 12));
    EXPECT_EQ(u16At(boot, 66), 16);
    // QByteArray(4, 0xAB).fill(0xFF) is four 0xFF bytes: the padding after the 100-byte boot file.
    EXPECT_EQ(boot.mid(100, 4), QByteArray(4, char(0xAB)).fill(char(0xFF)));  // past the boot file
    EXPECT_EQ(boot.size(), 4096);

    EXPECT_EQ(fm.GetFAT(0), 24);
    for (uint32_t c = 1; c <= 24; ++c)
        EXPECT_EQ(fm.GetFAT(c), c == 7 ? fm.GetFAT(7) : 0) << c;
    const uint32_t pos = fm.FindFile("kqos.sys");
    ASSERT_EQ(pos, 24u);  // sector 24, slot 0
    const QByteArray entry = fm.EntryAt(pos);
    // Entry byte 12 is the attribute, 18 the first cluster, 20 the size and 24 the CRC-32 of the
    // data.
    EXPECT_EQ(uint8_t(entry[12]), 0x20);
    EXPECT_EQ(u16At(entry, 18), 25);
    EXPECT_EQ(u32At(entry, 20), 1000u);
    EXPECT_EQ(u32At(entry, 24), sim::Crc32(firmware(1000)));
    // 1000 bytes take two 512-byte clusters, 25 then 26, with 512 + 488 = 1000.
    EXPECT_EQ(fm.GetFAT(25), 26);
    EXPECT_EQ(fm.GetFAT(26), 0);
    EXPECT_EQ(fm.ReadSector(25) + fm.ReadSector(26).left(488), firmware(1000));

    // The 16-bit sum of all 1024 FAT entries must wrap to zero.
    uint16_t sum = 0;
    for (uint32_t c = 0; c < 1024; ++c)
        sum = uint16_t(sum + fm.GetFAT(c));
    EXPECT_EQ(sum, 0);
    // Sectors 16 to 23 repeat sectors 8 to 15.
    for (uint32_t s = 0; s < 8; ++s)
        EXPECT_EQ(fm.ReadSector(16 + s), fm.ReadSector(8 + s)) << s;
    // Sectors no file uses read as 0xFF.
    EXPECT_EQ(fm.ReadSector(1000), QByteArray(512, char(0xFF)));
    EXPECT_EQ(fm.FindFile("fonts.lst"), 0u);  // no fonts chosen
}

TEST_F(DiskImageTest, ConfigIniValuesGoIntoTheBootBlock)
{
    testsupport::writeFile(path("config.ini"), "[KQOSInstaller]\r\nDiskMedia=0x200\r\nTargetOSFile=firmware.bin\r\n"
                                               "EBIMemMaps3=0x12345678\r\nSectorCount=512\r\nBootAddress=0x30000000\r\n");
    TKQFileManager fm(data());
    const QByteArray boot = fm.ReadSector(0);
    // SectorCount=512 gives 512 * 512 = 262144 bytes.
    EXPECT_EQ(fm.DiskSize, 262144u);
    EXPECT_EQ(u16At(boot, 4), 0x200);
    EXPECT_EQ(u32At(boot, 8), 512u);
    EXPECT_EQ(u32At(boot, 12), 0x30000000u);
    EXPECT_EQ(u32At(boot, 16 + 12), 0x12345678u);
    // The target name is cut to 11 bytes plus a zero, and the firmware is stored under that cut
    // name.
    EXPECT_EQ(boot.mid(52, 12), QByteArray("firmware.bin", 12).left(11) + QByteArray(1, '\0'));
    EXPECT_NE(fm.FindFile("firmware.bi"), 0u);
}

TEST_F(DiskImageTest, FilesTakeWholeClusters)
{
    TKQFileManager fm(data());
    const struct {
        const char *name;
        int size, clusters;
    } cases[] = {{"one", 1, 1}, {"full", 512, 1}, {"over", 513, 2}, {"empty", 0, 1}, {"three", 1500, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = bytesOf(c.size, c.size);
        fm.AddFile(file(c.name, bytes), c.name);
        EXPECT_EQ(clustersOf(fm, c.name), c.clusters);
        const QByteArray entry = fm.EntryAt(fm.FindFile(c.name));
        EXPECT_EQ(u32At(entry, 20), uint32_t(c.size));
        EXPECT_EQ(u32At(entry, 24), sim::Crc32(bytes));
    }
    EXPECT_EQ(messageOf([&] { fm.AddFile(path("one"), "one"); }), "File already exists.");
    EXPECT_EQ(messageOf([&] { fm.OpenFile("nothing", 0); }), "Can not open. nothing does not exists.");
}

TEST_F(DiskImageTest, TheSeventeenthRootFileGrowsTheDirectory)
{
    TKQFileManager fm(data());
    const QString source = file("tiny", "x");
    // With kqos.sys, f2 to f16 make 16 entries, filling the single root sector.
    for (int i = 2; i <= 16; ++i)
        fm.AddFile(source, QStringLiteral("f%1").arg(i));
    EXPECT_EQ(fm.GetFAT(24), 0);  // one sector of 16 entries, full
    // The seventeenth entry links a new cluster after root cluster 24 in the FAT.
    fm.AddFile(source, "f17");
    const uint16_t next = fm.GetFAT(24);
    ASSERT_NE(next, 0);
    EXPECT_EQ(fm.FindFile("f17"), uint32_t(next));  // slot 0 of the new cluster
    EXPECT_EQ(fm.GetFAT(next), 0);
    EXPECT_NE(fm.FindFile("f2"), 0u);
}

TEST_F(DiskImageTest, AFullDiskGivesCode21AndOversizeStoragesAreRefused)
{
    testsupport::writeFile(path("config.ini"), "[KQOSInstaller]\r\nSectorCount=40\r\n");
    TKQFileManager fm(data());  // clusters 25 to 39: two for the firmware
    // Clusters 25 to 39 are 15, and the firmware takes two, leaving 13. A file of 20 sectors
    // cannot fit.
    EXPECT_EQ(codeOf([&] { fm.AddFile(file("big", bytesOf(20 * 512, 1)), "big"); }),
              EKqappException::ecWritingDiskFailed);

    TKQFileManager sized(data());
    sized.DiskSize = 2 * 1024 * 1024;
    // Init refuses a size above what the image takes, names the size in its message and builds no
    // buffers.
    EXPECT_TRUE(messageOf([&] { sized.Init(QString()); }).contains("2097152"));
    EXPECT_EQ(sized.Buffers.Count(), 0);
}

TEST_F(DiskImageTest, FontsAndTheirListGoIntoTheImage)
{
    // The hand-built font is 44 bytes, and fontlist.txt names it. The constructor then stores both
    // SS7.kqf and a fonts.lst holding "SS7\r\n".
    const QByteArray font = QByteArray("\x89KQF\r\n\x1a\n", 8) + QByteArray("\x0c\0\0\0tEXtFontName\0SS7\0\0\0\0", 24) +
                            QByteArray("\0\0\0\0FEND\0\0\0\0", 12);
    testsupport::writeFile(QDir(data()).filePath("SS7.kqf"), font);
    testsupport::writeFile(QDir(data()).filePath("fontlist.txt"), "SS7\r\n");
    TKQFileManager fm(data());
    const TKQOSFileHandle h = fm.OpenFile("SS7.kqf", 0);
    EXPECT_EQ(h.Size, uint32_t(font.size()));
    // The font fits in one sector, so its first cluster's sector holds all of it.
    EXPECT_EQ(fm.ReadSector(h.FirstCluster).left(font.size()), font);
    const TKQOSFileHandle list = fm.OpenFile("fonts.lst", 0);
    EXPECT_EQ(fm.ReadSector(list.FirstCluster).left(list.Size), "SS7\r\n");
}

// Installation over the link ------------------------------------------------------------

namespace {
struct InstallerRig {
    // Members are built in declaration order: the sign, then the server, the installer and the
    // link that use it, then requests over the link.
    InstallerRig() : sign(2), server(sign), installer(sign), link(sign), requests(link)
    {
        sim::setProtocol(2);
        link.Open(true);
        context.Link = &link;
        context.OnActivity = [this](const QString &text, int64_t) { activities << text; };
    }
    sim::TSimSign sign;
    sim::TSimRequestServer server;
    sim::TSimDiskInstaller installer;
    sim::TSimMemoryLink link;
    TSignRequests requests;
    TInstallContext context;
    QStringList activities;
};
}  // namespace

TEST_F(DiskImageTest, ImageGoesSectorBySectorAfterTheSizeQuestion)
{
    InstallerRig rig;
    // 256 KiB is 512 sectors. The image built locally below uses the same size and OS file, so the
    // two can be compared sector by sector.
    rig.installer.DiskSize = 256 * 1024;
    const QString os = file("new.sys", firmware(700));
    InstallDiskImage(rig.context, rig.requests, os, data());
    EXPECT_EQ(rig.installer.Letters.left(1), "@");
    TKQFileManager expected(data());
    expected.DiskSize = 256 * 1024;
    expected.Init(os);
    // Each buffer goes to the sign as eight sector writes.
    EXPECT_EQ(rig.installer.SectorWrites, expected.Buffers.Count() * 8);
    const QByteArray image = rig.installer.Image(512);
    EXPECT_EQ(u32At(image, 8), 512u);
    // The new firmware starts at sector 25, as in the default layout.
    EXPECT_EQ(image.mid(25 * 512, 700), firmware(700));
    for (uint32_t s = 0; s < 512; ++s)
        ASSERT_EQ(image.mid(s * 512, 512), expected.ReadSector(s)) << s;
    EXPECT_TRUE(rig.activities.contains("Installing KQOS on the sign..."));
}

TEST_F(DiskImageTest, RefusedSectorAndOversizeStorage)
{
    {
        InstallerRig rig;
        // A sector the sign refuses turns into ecUnknownError.
        rig.installer.RefuseSector = 9;
        EXPECT_EQ(codeOf([&] { InstallDiskImage(rig.context, rig.requests, QString(), data()); }),
                  EKqappException::ecUnknownError);
    }
    InstallerRig rig;
    // A sign reporting 4 MiB is refused before any sector is written.
    rig.installer.DiskSize = 4 * 1024 * 1024;
    EXPECT_NE(messageOf([&] { InstallDiskImage(rig.context, rig.requests, QString(), data()); }), "<no failure>");
    EXPECT_EQ(rig.installer.SectorWrites, 0);
}

TEST_F(DiskImageTest, FirmwareGoesUnderTheSignsOwnName)
{
    InstallerRig rig;
    // The upload name comes from offset 52 of the sign's own boot block, not from the local file
    // name.
    rig.installer.BootBlock.replace(52, 12, QByteArray("os2.sys\0\0\0\0\0", 12));
    const QString os = file("new.sys", firmware(600));
    UploadOSFile(rig.context, rig.requests, os);
    ASSERT_TRUE(rig.server.Files.count("os2.sys"));
    EXPECT_EQ(rig.server.Files["os2.sys"].Data, firmware(600));
    EXPECT_EQ(uint8_t(rig.server.Files["os2.sys"].Header[12]), 32);

    // A parent-directory part, a slash, a control byte or an empty name is refused, and nothing
    // reaches the sign's files.
    for (const char *bad : {"../x.sys", "a/b", "\x01x", ""}) {
        SCOPED_TRACE(bad);
        InstallerRig other;
        other.installer.BootBlock.replace(52, 12, QByteArray(bad).leftJustified(12, '\0'));
        EXPECT_NE(messageOf([&] { UploadOSFile(other.context, other.requests, os); }), "<no failure>");
        EXPECT_TRUE(other.server.Files.empty());
    }
}

TEST_F(DiskImageTest, InstallWithoutTheBootLoaderTakesTheImagePaths)
{
    InstallerRig rig;
    TInstallSettings settings;
    settings.UseBootLoader = false;
    settings.FormatDisk = true;
    settings.OSFile = file("new.sys", firmware(300));
    settings.DataFolder = data();
    Install(rig.context, rig.requests, settings);
    // Formatting without the boot loader takes the image path, '@' then '7', and uploads no
    // separate file.
    EXPECT_EQ(rig.installer.Letters.left(2), "@7");
    EXPECT_TRUE(rig.server.Files.empty());

    InstallerRig upload;
    upload.installer.BootBlock.replace(52, 12, QByteArray("kqos.sys\0\0\0\0", 12));
    settings.FormatDisk = false;
    settings.UpdateOS = true;
    Install(upload.context, upload.requests, settings);
    // Updating the OS alone sends only '6' and uploads the firmware under the boot-block name.
    EXPECT_EQ(upload.installer.Letters, "6");
    EXPECT_EQ(upload.server.Files["kqos.sys"].Data, firmware(300));
}

TEST_F(DiskImageTest, OverJtagTheInstallerIsLoadedAndRunFirst)
{
    sim::setProtocol(2);
    sim::TSimJtagTarget target;
    // Port I/O for the JTAG link is created from the simulated target for this test's scope.
    TScopedPortIoFactory factory{[&] { return target.MakePortIo(); }};
    sim::TSimSign sign(2);
    sim::TSimDiskInstaller installer(sign);
    // 32 sectors still leave sector 25 for the default 1000-byte firmware.
    installer.DiskSize = 32 * 512;
    target.Sign = &sign;
    const QByteArray program = bytesOf(600, 9);
    file("kqinst.bin", program);

    TICEComms link;
    link.Open(true);
    TSignRequests requests(link);
    TInstallContext context;
    context.Link = &link;
    QStringList activities;
    context.OnActivity = [&](const QString &text, int64_t) { activities << text; };
    InstallDiskImage(context, requests, QString(), data());

    EXPECT_EQ(target.PeekWord(0xFFFFF124), 0xFFFFFFFFu);
    EXPECT_EQ(target.PeekWord(0xFFE00024), 0u);
    // These words match the first and eighth memory-map values of the default boot block.
    EXPECT_EQ(target.PeekWord(0xFFE00000), 0x10002125u);
    EXPECT_EQ(target.PeekWord(0xFFE0001C), 0x80000025u);
    EXPECT_EQ(target.PeekWord(0xFFE00020), 1u);
    QByteArray loaded;
    // kqinst.bin must be copied byte for byte to 0x20000000, and the target must then run from
    // that address.
    for (uint32_t i = 0; i < 600; ++i)
        loaded += char(target.Peek(0x20000000 + i));
    EXPECT_EQ(loaded, program);
    EXPECT_EQ(target.RunAddress, 0x20000000u);
    EXPECT_TRUE(activities.contains("Preparing the OS installer..."));
    EXPECT_EQ(installer.Letters.left(2), "@7");
    EXPECT_EQ(installer.Image(32).mid(25 * 512, 1000), firmware(1000));
    link.Close();
    // sign is declared after target, so it is destroyed first. Clearing the pointer keeps target
    // from holding a destroyed sign.
    target.Sign = nullptr;
}
