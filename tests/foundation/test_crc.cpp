/*
 * Checks TCRC16 and TCRC32 against the standard check values for "123456789", against zlib's
 * crc32_z and Qt's ISO 3309 checksum on random buffers, and on creation, Reset, split updates and
 * non-positive lengths. Each object keeps a running register that Update advances. Value reads
 * that register without changing it, and Reset returns it to the state of a new object. Data fed
 * in pieces must therefore give the same result as one call.
 */
#include "foundation/crc.h"

#include <QByteArray>
#include <QByteArrayView>
#include <gtest/gtest.h>
#include <random>
#include <zlib.h>

namespace {
// Nine ASCII digits; the terminating zero byte is never fed, since every Update passes an explicit
// length of 9 or part of it.
const char CheckInput[] = "123456789";

// Keeps the low byte of each draw. Taking the generator by reference makes successive calls give
// different buffers from one fixed seed, so any failure repeats on the next run.
QByteArray RandomBytes(std::mt19937 &rng, int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (char &c : data)
        c = char(rng() & 0xFF);
    return data;
}
}

TEST(Crc, PublishedCheckValues)
{
    TCRC16 crc16;
    crc16.Update(CheckInput, 9);
    EXPECT_EQ(crc16.Value(), 0x906E);

    TCRC32 crc32;
    crc32.Update(CheckInput, 9);
    EXPECT_EQ(crc32.Value(), 0xCBF43926u);
}

TEST(Crc, ValueAfterCreationAndResetIsZero)
{
    TCRC16 crc16;
    TCRC32 crc32;
    EXPECT_EQ(crc16.Value(), 0);
    EXPECT_EQ(crc32.Value(), 0u);

    crc16.Update(CheckInput, 9);
    crc32.Update(CheckInput, 9);
    crc16.Reset();
    crc32.Reset();
    EXPECT_EQ(crc16.Value(), 0);
    EXPECT_EQ(crc32.Value(), 0u);
}

TEST(Crc, SplitUpdatesEqualOneUpdate)
{
    TCRC16 crc16;
    TCRC32 crc32;
    crc16.Update(CheckInput, 4);
    crc32.Update(CheckInput, 4);
    // Reading the value between updates must not disturb the register.
    (void)crc16.Value();
    (void)crc32.Value();
    crc16.Update(CheckInput + 4, 5);
    crc32.Update(CheckInput + 4, 5);
    EXPECT_EQ(crc16.Value(), 0x906E);
    EXPECT_EQ(crc32.Value(), 0xCBF43926u);
}

TEST(Crc, LengthZeroOrNegativeDoesNothing)
{
    // INT32_MIN, the most negative length, is included alongside small negatives and zero.
    for (int32_t length : {0, -1, -9, INT32_MIN}) {
        TCRC16 crc16;
        TCRC32 crc32;
        crc16.Update(CheckInput, 4);
        crc32.Update(CheckInput, 4);
        const uint16_t before16 = crc16.Value();
        const uint32_t before32 = crc32.Value();
        crc16.Update(CheckInput + 4, length);
        crc32.Update(CheckInput + 4, length);
        EXPECT_EQ(crc16.Value(), before16) << length;
        EXPECT_EQ(crc32.Value(), before32) << length;
    }
}

// The CRCs must agree with zlib's crc32 and Qt's ISO 3309 checksum
// (the same CRC-16/X-25) on arbitrary data, fed whole or in two pieces.
TEST(Crc, MatchesZlibAndQtOnRandomBuffers)
{
    std::mt19937 rng(20240501);
    for (int size : {1, 2, 3, 7, 8, 63, 64, 255, 256, 1000, 4097}) {
        const QByteArray data = RandomBytes(rng, size);
        // The split runs over 0..size inclusive, so either piece may be empty and a zero-length
        // Update is also exercised.
        const int32_t split = int32_t(rng() % uint32_t(size + 1));

        TCRC32 crc32;
        crc32.Update(data.constData(), split);
        crc32.Update(data.constData() + split, size - split);
        // zlib's crc32_z started from 0 gives the CRC of this data alone, matching a newly created
        // TCRC32.
        const uLong zlibCrc = crc32_z(0L, reinterpret_cast<const Bytef *>(data.constData()), size_t(size));
        EXPECT_EQ(crc32.Value(), uint32_t(zlibCrc)) << "size " << size;

        TCRC16 crc16;
        crc16.Update(data.constData(), split);
        crc16.Update(data.constData() + split, size - split);
        EXPECT_EQ(crc16.Value(), qChecksum(QByteArrayView(data), Qt::ChecksumIso3309)) << "size " << size;
    }
}
