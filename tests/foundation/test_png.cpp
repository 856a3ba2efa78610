// PNG codec: our inflate against zlib, hand-made broken deflate and PNG
// streams, the reader against Qt's reader on every colour type and depth, and
// the writer read back by Qt, by our reader and by pngfix.
#include "foundation/png.h"
#include "tests/foundation/inflatecheck.h"
#include "foundation/resstrings.h"
#include "foundation/signcolor.h"
#include "foundation/utilit.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <zlib.h>

namespace {

// ---- Deflate helpers ------------------------------------------------------------

// All of data through a compressor that is set up and at its start.
QByteArray Deflate(z_stream &z, const QByteArray &data)
{
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(qsizetype(z.total_out));
    return out;
}

QByteArray ZlibDeflateRaw(const QByteArray &data, int level, int strategy)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    const QByteArray out = Deflate(z, data);
    deflateEnd(&z);
    return out;
}

// What compress2 at level 9 makes, from one compressor kept for the whole
// run: a compressor made for each small picture costs far more than the
// picture (its 256 KB taken from and given back to the system every time).
QByteArray ZlibCompress(const QByteArray &data)
{
    struct TDeflater {
        z_stream Stream{};
        TDeflater() { EXPECT_EQ(deflateInit(&Stream, 9), Z_OK); }
        ~TDeflater() { deflateEnd(&Stream); }
    };
    static TDeflater deflater;
    EXPECT_EQ(deflateReset(&deflater.Stream), Z_OK);
    return Deflate(deflater.Stream, data);
}

// Bits least significant first, as deflate packs them; Huffman codes most
// significant bit first.
class TBitWriter {
public:
    void Bits(uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i)
            Bit((value >> i) & 1);
    }
    void Code(uint32_t code, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            Bit((code >> i) & 1);
    }
    void AlignAndBytes(const QByteArray &bytes)
    {
        FBit = 0;
        FData.append(bytes);
    }
    QByteArray Data() const { return FData; }

    // Fixed-table codes.
    void FixedLiteral(int sym)
    {
        if (sym < 144)
            Code(0x30 + sym, 8);
        else if (sym < 256)
            Code(0x190 + sym - 144, 9);
        else if (sym < 280)
            Code(sym - 256, 7);
        else
            Code(0xC0 + sym - 280, 8);
    }
    void FixedDistance(int sym) { Code(uint32_t(sym), 5); }

private:
    void Bit(uint32_t b)
    {
        if (FBit == 0)
            FData.append('\0');
        if (b)
            FData[FData.size() - 1] = char(uint8_t(FData[FData.size() - 1]) | (1 << FBit));
        FBit = (FBit + 1) & 7;
    }
    QByteArray FData;
    int FBit = 0;
};

// Canonical codes of a list of code lengths.
std::vector<uint32_t> CanonicalCodes(const std::vector<int> &lengths)
{
    int count[16] = {};
    for (int l : lengths)
        ++count[l];
    count[0] = 0;
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (int len = 1; len < 16; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s])
            codes[s] = next[lengths[s]]++;
    return codes;
}

// A dynamic block header that spells every code length out with a code-length
// code of 19 symbols, 5 bits each (symbol value = code).
void DynamicHeader(TBitWriter &w, bool final, const std::vector<int> &lit, const std::vector<int> &dist)
{
    w.Bits(final ? 1 : 0, 1);
    w.Bits(2, 2);
    w.Bits(uint32_t(lit.size() - 257), 5);
    w.Bits(uint32_t(dist.size() - 1), 5);
    w.Bits(19 - 4, 4);
    for (int i = 0; i < 19; ++i)
        w.Bits(5, 3);
    for (int l : lit)
        w.Code(uint32_t(l), 5);
    for (int l : dist)
        w.Code(uint32_t(l), 5);
}

// 300 stored 'z's, then a final fixed block that copies 3 bytes from a
// distance given by its fixed distance symbol and that symbol's extra bits
// (symbol 15 covers 193..256 with 6 bits, 16 covers 257..384 with 7).
QByteArray CopyAfter300Stored(int distanceSymbol, uint32_t extra, int extraBits)
{
    TBitWriter w;
    w.Bits(0, 1);
    w.Bits(0, 2);
    w.AlignAndBytes(QByteArray::fromHex("2C01D3FE") + QByteArray(300, 'z'));
    w.Bits(1, 1);
    w.Bits(1, 2);
    w.FixedLiteral(257);  // length 3
    w.FixedDistance(distanceSymbol);
    w.Bits(extra, extraBits);
    w.FixedLiteral(256);
    return w.Data();
}

QString Message(ResStringId id) { return LoadResString(id); }

// Runs the inflate; returns true/false, or the message of an EPngError in *error.
bool RunInflate(const QByteArray &stream, QString *error = nullptr, int windowBits = 15,
                QByteArray *output = nullptr)
{
    const TInflateRun run = OurInflateRaw(stream, windowBits);
    if (output)
        *output = run.Output;
    if (error && !run.Message.isEmpty())
        *error = run.Message;
    return run.Ok;
}

QByteArray RandomBytes(qsizetype n, uint32_t seed)
{
    std::mt19937 rng(seed);
    QByteArray b(n, '\0');
    for (auto &c : b)
        c = char(rng());
    return b;
}

QByteArray RepetitiveBytes(qsizetype n, uint32_t seed)
{
    // Runs, repeated phrases near and far (beyond 32 KB) and some noise.
    std::mt19937 rng(seed);
    QByteArray b;
    const QByteArray words[] = {"LED ", "sign ", "QOR ", "brightness ", "\x00\x00\x00\x00", "scroll "};
    while (b.size() < n) {
        const int kind = int(rng() % 10);
        if (kind < 5)
            b.append(words[rng() % 6]);
        else if (kind < 7)
            b.append(QByteArray(int(rng() % 300), char(rng())));
        else if (kind < 9 && b.size() > 100)
            b.append(b.mid(qsizetype(rng() % uint32_t(b.size() - 50)), 50));
        else
            b.append(char(rng()));
    }
    b.truncate(n);
    return b;
}

} // namespace

// ---- Inflate against zlib ---------------------------------------------------------

TEST(Inflate, MatchesZlibForLevelsAndStrategies)
{
    struct Case {
        int level, strategy;
    };
    const Case cases[] = {{0, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY}, {9, Z_DEFAULT_STRATEGY},
                          {9, Z_FIXED},            {9, Z_HUFFMAN_ONLY},     {9, Z_RLE}};
    const QByteArray inputs[] = {RandomBytes(70000, 1), RepetitiveBytes(300000, 2), QByteArray(),
                                 QByteArray(1, 'x'), QByteArray(200000, '\0')};
    for (const Case &c : cases) {
        for (const QByteArray &input : inputs) {
            const QByteArray packed = ZlibDeflateRaw(input, c.level, c.strategy);
            for (qsizetype span : {qsizetype(0), qsizetype(1), qsizetype(7), qsizetype(4099)}) {
                if (span == 1 && input.size() > 100000)
                    continue;  // byte-by-byte spans on the big inputs add nothing but time
                TMemoryInflate inf(packed, span);
                ASSERT_TRUE(inf.Inflate()) << c.level << "/" << c.strategy << " size " << input.size();
                EXPECT_EQ(inf.Output, input) << c.level << "/" << c.strategy << " span " << span;
                EXPECT_EQ(inf.TotalOut(), input.size());
            }
        }
    }
}

TEST(Inflate, ZeroRunFromLiteralIntoDistanceLengths)
{
    // Literal/length alphabet of 259 symbols ('A' and end of block coded), two
    // distance symbols; one run of three zeros covers 257, 258 and distance 0.
    TBitWriter w;
    w.Bits(1, 1);
    w.Bits(2, 2);
    w.Bits(259 - 257, 5);
    w.Bits(2 - 1, 5);
    w.Bits(18 - 4, 4);
    // Code-length code: 0, 1, 17, 18 of length 2 (codes 00, 01, 10, 11).
    const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int i = 0; i < 18; ++i) {
        const int s = order[i];
        w.Bits((s == 0 || s == 1 || s == 17 || s == 18) ? 2 : 0, 3);
    }
    auto zeros = [&](int n) {
        w.Code(3, 2);
        w.Bits(uint32_t(n - 11), 7);
    };
    zeros(65);            // 0..64
    w.Code(1, 2);         // 'A' length 1
    zeros(138);           // 66..203
    zeros(52);            // 204..255
    w.Code(1, 2);         // 256 length 1
    w.Code(2, 2);         // 17: three zeros: 257, 258, distance 0
    w.Bits(0, 3);
    w.Code(1, 2);         // distance 1 length 1
    w.Code(0, 1);         // 'A'
    w.Code(0, 1);         // 'A'
    w.Code(1, 1);         // end of block
    QByteArray out;
    ASSERT_TRUE(RunInflate(w.Data(), nullptr, 15, &out));
    EXPECT_EQ(out, QByteArray("AA"));

    // zlib agrees that the stream is valid.
    z_stream z{};
    ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
    QByteArray zout(16, '\0');
    QByteArray in = w.Data();
    z.next_in = reinterpret_cast<Bytef *>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef *>(zout.data());
    z.avail_out = 16;
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.total_out, 2u);
    inflateEnd(&z);
}

TEST(Inflate, BrokenStreamsFailCleanly)
{
    struct Case {
        const char *name;
        QByteArray stream;
        QString error;  // empty: plain failure
        int windowBits;
    };
    std::vector<Case> cases;

    {   // block type 3
        TBitWriter w;
        w.Bits(1, 1);
        w.Bits(3, 2);
        cases.push_back({"block type 3", w.Data(), {}, 15});
    }
    {   // stored block whose NLEN is not the complement of LEN
        TBitWriter w;
        w.Bits(1, 1);
        w.Bits(0, 2);
        w.AlignAndBytes(QByteArray::fromHex("0500FAFE") + "hello");
        cases.push_back({"stored length check", w.Data(), {}, 15});
    }
    {   // a stored block longer than the input
        TBitWriter w;
        w.Bits(1, 1);
        w.Bits(0, 2);
        w.AlignAndBytes(QByteArray::fromHex("0500FAFF") + "hel");
        cases.push_back({"stored block cut short", w.Data(), {}, 15});
    }
    {   // a distance before the start of the output
        TBitWriter w;
        w.Bits(1, 1);
        w.Bits(1, 2);
        w.FixedLiteral('a');
        w.FixedLiteral(257);  // length 3
        w.FixedDistance(1);   // distance 2, only 1 byte written
        w.FixedLiteral(256);
        cases.push_back({"distance past the output", w.Data(), {}, 15});
    }
    // a distance inside the output but outside a 256-byte window
    cases.push_back({"distance past the window", CopyAfter300Stored(16, 290 - 257, 7), {}, 8});
    {   // code-length repeat with no previous length
        TBitWriter w;
        w.Bits(1, 1);
        w.Bits(2, 2);
        w.Bits(0, 5);
        w.Bits(0, 5);
        w.Bits(0, 4);            // 4 code-length lengths: 16, 17, 18, 0
        w.Bits(1, 3);            // 16: length 1 (code 1)
        w.Bits(0, 3);
        w.Bits(0, 3);
        w.Bits(1, 3);            // 0: length 1 (code 0)
        w.Code(1, 1);            // 16 first
        w.Bits(0, 2);
        cases.push_back({"repeat without previous", w.Data(), {}, 15});
    }
    {   // zero runs past HLIT + HDIST
        TBitWriter w;
        w.Bits(1, 1);
        w.Bits(2, 2);
        w.Bits(0, 5);
        w.Bits(0, 5);
        w.Bits(0, 4);
        w.Bits(0, 3);            // 16
        w.Bits(0, 3);            // 17
        w.Bits(1, 3);            // 18: code 1
        w.Bits(1, 3);            // 0: code 0
        for (int i = 0; i < 2; ++i) {
            w.Code(1, 1);
            w.Bits(127, 7);      // 138 zeros twice: 276 > 258
        }
        cases.push_back({"repeat past the alphabets", w.Data(), {}, 15});
    }
    {   // code lengths that over-subscribe the code space
        TBitWriter w;
        std::vector<int> lit(257, 0), dist(1, 1);
        lit[0] = lit[1] = lit[2] = 1;
        lit[256] = 1;
        DynamicHeader(w, true, lit, dist);
        cases.push_back({"over-subscribed code", w.Data(), {}, 15});
    }
    {   // literal/length symbol 286 of the fixed code
        TBitWriter w;
        w.Bits(1, 1);
        w.Bits(1, 2);
        w.FixedLiteral(286);
        cases.push_back({"fixed literal 286", w.Data(), Message(SPngHuffmanDecodeErrorInvalidLiteral), 15});
    }
    {   // distance symbol 30 of the fixed code
        TBitWriter w;
        w.Bits(1, 1);
        w.Bits(1, 2);
        w.FixedLiteral('a');
        w.FixedLiteral(257);
        w.FixedDistance(30);
        cases.push_back({"fixed distance 30", w.Data(), Message(SPngHuffmanDecodeErrorInvalidDistance), 15});
    }
    {   // a dynamic alphabet of 288 symbols coding 287
        TBitWriter w;
        std::vector<int> lit(288, 0), dist(1, 1);
        lit[256] = 1;
        lit[287] = 1;
        DynamicHeader(w, true, lit, dist);
        w.Code(1, 1);  // 287
        cases.push_back({"dynamic literal 287", w.Data(), Message(SPngHuffmanDecodeErrorInvalidLiteral), 15});
    }
    {   // a dynamic distance alphabet of 32 symbols coding 31
        TBitWriter w;
        std::vector<int> lit(258, 0), dist(32, 0);
        lit['a'] = 2;
        lit[256] = 2;
        lit[257] = 1;
        dist[31] = 1;
        DynamicHeader(w, true, lit, dist);
        const auto codes = CanonicalCodes(lit);
        w.Code(codes['a'], 2);
        w.Code(codes[257], 1);
        w.Code(0, 1);  // distance 31
        cases.push_back({"dynamic distance 31", w.Data(), Message(SPngHuffmanDecodeErrorInvalidDistance), 15});
    }
    {   // a bit string that matches no code of an incomplete code
        TBitWriter w;
        std::vector<int> lit(257, 0), dist(1, 0);
        lit['a'] = 2;
        lit[256] = 2;  // codes 00, 01; 1x is no code
        DynamicHeader(w, true, lit, dist);
        w.Code(3, 2);
        cases.push_back({"code not found", w.Data(), Message(SPngHuffmanDecodeErrorCodeNot), 15});
    }
    {   // a length code in a block without distance codes
        TBitWriter w;
        std::vector<int> lit(258, 0), dist(1, 0);
        lit[256] = 1;
        lit[257] = 1;
        DynamicHeader(w, true, lit, dist);
        w.Code(1, 1);
        w.Bits(0, 8);
        cases.push_back({"no distance code", w.Data(), Message(SPngHuffmanDecodeErrorCodeNot), 15});
    }
    {   // input ending inside a block
        const QByteArray full = ZlibDeflateRaw(RepetitiveBytes(5000, 9), 9, Z_DEFAULT_STRATEGY);
        cases.push_back({"truncated", full.left(full.size() / 2), {}, 15});
        cases.push_back({"empty input", QByteArray(), {}, 15});
    }

    for (const Case &c : cases) {
        QString error;
        EXPECT_FALSE(RunInflate(c.stream, &error, c.windowBits)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

TEST(Inflate, WindowFromHeaderAllowsDistancesInside)
{
    // The same shape as the window case above but with a distance of 250.
    QByteArray out;
    ASSERT_TRUE(RunInflate(CopyAfter300Stored(15, 250 - 193, 6), nullptr, 8, &out));
    EXPECT_EQ(out, QByteArray(303, 'z'));
}

// ---- Inflate: every write stays inside the window -----------------------------------
//
// Every write into the window, checked for a bound at the window's end:
// - stored blocks: the bytes still held in the bit buffer (a whole block of
//   up to 7 bytes) had none and ran on past the window, block after block;
//   they now flush at the limit as the bytes copied from the input do;
// - the literal fast path: flushes after the byte that reaches the limit;
// - matches at distance 1 (one fill), 2 to 7 (byte by byte), 8 to 15 (8-byte
//   copies, up to 7 bytes past the match) and 16 and more (16-byte copies,
//   up to 15 bytes past it): flush after the match.
// So every write starts below the limit, and at most the longest match plus
// a copy's overrun lands behind it, which the slack there holds. The cases
// below start each kind of write 1 to 8 bytes before the limit.

namespace {

// Deflate streams of stored and fixed-table blocks, written bit by bit.
class TDeflateWriter : public TBitWriter {
public:
    void Stored(const QByteArray &bytes, bool final = false)
    {
        Bits(final ? 1 : 0, 1);
        Bits(0, 2);
        const uint16_t len = uint16_t(bytes.size());
        QByteArray head;
        head.append(char(len & 0xFF)).append(char(len >> 8)).append(char(~len & 0xFF)).append(char((~len >> 8) & 0xFF));
        AlignAndBytes(head + bytes);
    }
    void BeginFixed(bool final = false)
    {
        Bits(final ? 1 : 0, 1);
        Bits(1, 2);
    }
    void EndFixed() { FixedLiteral(256); }
    void Match(int length, int distance)
    {
        int ls = 28;
        while (LengthBase[ls] > length)
            --ls;
        FixedLiteral(257 + ls);
        Bits(uint32_t(length - LengthBase[ls]), LengthExtra(ls));
        int ds = 29;
        while (DistanceBase(ds) > distance)
            --ds;
        FixedDistance(ds);
        Bits(uint32_t(distance - DistanceBase(ds)), DistanceExtra(ds));
    }

private:
    static constexpr int LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static int LengthExtra(int ls) { return ls < 8 || ls == 28 ? 0 : (ls - 4) / 4; }
    static int DistanceExtra(int ds) { return ds < 4 ? 0 : (ds - 2) / 2; }
    static int DistanceBase(int ds)
    {
        int base = 1;
        for (int i = 0; i < ds; ++i)
            base += 1 << DistanceExtra(i);
        return base;
    }
};

// Literal 0 and matches at distance 1 up to `total` bytes, in one fixed block.
void FillTo(TDeflateWriter &w, int total)
{
    w.BeginFixed();
    w.FixedLiteral(0);
    int left = total - 1;
    while (left >= 3) {
        int n = std::min(258, left);
        if (left - n > 0 && left - n < 3)
            n = left - 3;
        w.Match(n, 1);
        left -= n;
    }
    while (left-- > 0)
        w.FixedLiteral(0);
    w.EndFixed();
}

// For a 256-byte window: 65,791 bytes, one under the flush limit (window +
// 64 KB), then 200 stored blocks of 2 bytes, each served from the bit buffer.
QByteArray ShortStoredBlocksAtTheLimit()
{
    TDeflateWriter w;
    FillTo(w, 65791);
    for (int i = 0; i < 200; ++i)
        w.Stored(QByteArray(2, char('a' + i % 26)), i == 199);
    return w.Data();
}

// A random stream of stored blocks (mostly short), literals and matches of
// every distance class the window allows, in fixed blocks, over `total` bytes.
QByteArray MixedStream(int windowBits, qsizetype total, std::mt19937 &rng)
{
    TDeflateWriter w;
    QByteArray plain;
    const int window = 1 << windowBits;
    while (plain.size() < total) {
        if (rng() % 3 == 0) {
            // Now and then a long run of short blocks, all from the bit buffer.
            const int run = rng() % 8 ? 1 : 100 + int(rng() % 200);
            const int runLength = run > 1 && rng() % 2 ? int(rng() % 3) : -1;
            for (int r = 0; r < run; ++r) {
                const int len = runLength >= 0 ? runLength : rng() % 4 ? int(rng() % 4) : int(rng() % 400);
                QByteArray bytes(len, '\0');
                for (auto &c : bytes)
                    c = char(rng());
                w.Stored(bytes);
                plain.append(bytes);
            }
            continue;
        }
        w.BeginFixed();
        const int symbols = 1 + int(rng() % 40);
        for (int i = 0; i < symbols; ++i) {
            const int kind = int(rng() % 5);
            if (kind == 0 || plain.isEmpty()) {
                const char c = char(rng());
                w.FixedLiteral(uint8_t(c));
                plain.append(c);
                continue;
            }
            // Distances 1, 2..7, 8..15 and 16 and more, as often each.
            const int reach = int(std::min<qsizetype>(plain.size(), window));
            const int classes[4][2] = {{1, 1}, {2, 7}, {8, 15}, {16, reach}};
            const auto &range = classes[rng() % 4];
            if (range[0] > reach)
                continue;
            const int distance = range[0] + int(rng() % uint32_t(std::min(range[1], reach) - range[0] + 1));
            const int length = rng() % 2 ? 258 : 3 + int(rng() % 256);
            w.Match(length, distance);
            for (int n = 0; n < length; ++n)
                plain.append(plain.at(plain.size() - distance));
        }
        w.EndFixed();
    }
    w.Stored({}, true);
    return w.Data();
}

} // namespace

TEST(Inflate, StoredBlocksNearTheFlushLimitMatchZlib)
{
    struct Case {
        const char *name;
        QByteArray stream;
        int windowBits;
    };
    std::vector<Case> cases;
    {
        cases.push_back({"65791 bytes, then 2-byte stored blocks", ShortStoredBlocksAtTheLimit(), 8});
    }
    for (int bits : {8, 15}) {
        // Nothing but 1-byte stored blocks, well past 64 KB and the window.
        TDeflateWriter w;
        const int blocks = (1 << bits) + 64 * 1024 + 5000;
        for (int i = 0; i < blocks; ++i)
            w.Stored(QByteArray(1, char(i * 7)), i == blocks - 1);
        cases.push_back({"1-byte stored blocks only", w.Data(), bits});
    }
    for (int bits : {8, 15}) {
        // Each kind of write, starting 1 to 8 bytes before the flush limit:
        // stored blocks of every length the bit buffer can hold, literals,
        // and the longest match at each distance class.
        const int limit = (1 << bits) + 64 * 1024;
        for (int before = 1; before <= 8; ++before) {
            for (int kind = 0; kind < 8; ++kind) {
                TDeflateWriter w;
                FillTo(w, limit - before);
                if (kind == 0) {
                    for (int len = 0; len <= 8; ++len)
                        w.Stored(QByteArray(len, char('0' + len)));
                } else {
                    w.BeginFixed();
                    if (kind == 1) {
                        for (int i = 0; i < 20; ++i)
                            w.FixedLiteral('a' + i);
                    } else {
                        const int distances[] = {1, 3, 9, 16, 200, 256};
                        w.Match(258, distances[kind - 2]);
                    }
                    w.EndFixed();
                }
                w.Stored({}, true);
                cases.push_back({"a write from just before the limit", w.Data(), bits});
            }
        }
    }
    for (const Case &c : cases) {
        for (qsizetype span : {0, 1, 5, 4096}) {
            const QString diff = CompareInflateWithZlib(c.stream, c.windowBits, span);
            EXPECT_TRUE(diff.isEmpty()) << c.name << ": " << diff.toStdString();
        }
        EXPECT_TRUE(OurInflateRaw(c.stream, c.windowBits).Ok) << c.name;
    }
}

TEST(Inflate, StoredBlocksMixedWithMatchesMatchZlib)
{
    std::mt19937 rng(40);
    for (int round = 0; round < 24; ++round) {
        const int bits = 8 + round % 8;
        const QByteArray stream = MixedStream(bits, 150 * 1024 + qsizetype(rng() % 65536), rng);
        for (qsizetype span : {qsizetype(0), qsizetype(1 + rng() % 64)}) {
            const QString diff = CompareInflateWithZlib(stream, bits, span);
            EXPECT_TRUE(diff.isEmpty()) << "round " << round << ": " << diff.toStdString();
        }
        EXPECT_TRUE(OurInflateRaw(stream, bits).Ok) << "round " << round;
    }
}

TEST(Inflate, HostileStreamsAgreeWithZlib)
{
    // A distance past a small window that zlib's full window would take:
    // both refuse it at our window.
    const QByteArray farBack = CopyAfter300Stored(16, 0, 7);
    EXPECT_FALSE(OurInflateRaw(farBack, 8).Ok);
    EXPECT_TRUE(ZlibInflateRaw(farBack, 15).Ok);
    EXPECT_EQ(CompareInflateWithZlib(farBack, 8).toStdString(), "");

    // Damaged copies of valid streams, and plain noise: whatever either
    // inflate makes of them, the two agree.
    std::mt19937 rng(1951);
    std::vector<QByteArray> valid;
    for (int i = 0; i < 4; ++i)
        valid.push_back(MixedStream(8 + i * 2 + 1, 20 * 1024, rng));
    valid.push_back(ZlibDeflateRaw(RepetitiveBytes(100000, 3), 9, Z_DEFAULT_STRATEGY));
    valid.push_back(ZlibDeflateRaw(RepetitiveBytes(100000, 4), 1, Z_FIXED));
    for (int round = 0; round < 400; ++round) {
        QByteArray stream = valid[size_t(round) % valid.size()];
        const int hits = 1 + int(rng() % 8);
        for (int h = 0; h < hits; ++h) {
            const qsizetype at = qsizetype(rng() % uint32_t(stream.size()));
            switch (rng() % 3) {
            case 0: stream[at] = char(stream[at] ^ (1 << (rng() % 8))); break;
            case 1: stream[at] = char(rng()); break;
            default: stream.remove(at, 1 + qsizetype(rng() % 16)); break;
            }
            if (stream.isEmpty())
                break;
        }
        if (round % 10 == 0)
            stream = RandomBytes(1 + qsizetype(rng() % 2000), uint32_t(round));
        const int bits = 8 + int(rng() % 8);
        const QString diff = CompareInflateWithZlib(stream, bits, qsizetype(rng() % 3 == 0 ? 3 : 0), 4 * 1024 * 1024);
        EXPECT_TRUE(diff.isEmpty()) << "round " << round << ": " << diff.toStdString();
    }
}

// ---- PNG files built by the tests --------------------------------------------------

namespace {

QByteArray Chunk(const char *type, const QByteArray &data)
{
    QByteArray out;
    const uint32_t len = uint32_t(data.size());
    out.append(char(len >> 24)).append(char(len >> 16)).append(char(len >> 8)).append(char(len));
    QByteArray body = QByteArray(type, 4) + data;
    out.append(body);
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size())));
    out.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
    return out;
}

QByteArray BE32(uint32_t v)
{
    QByteArray b;
    b.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    return b;
}

QByteArray Ihdr(uint32_t w, uint32_t h, int depth, int colorType, int compression = 0, int filter = 0,
                int interlace = 0)
{
    return Chunk("IHDR", BE32(w) + BE32(h) + QByteArray(1, char(depth)) + QByteArray(1, char(colorType))
                             + QByteArray(1, char(compression)) + QByteArray(1, char(filter))
                             + QByteArray(1, char(interlace)));
}

const QByteArray Signature = QByteArray::fromHex("89504E470D0A1A0A");

QByteArray Png(const QByteArray &ihdr, const QByteArray &zlibData, const QByteArray &extraBefore = {})
{
    return Signature + ihdr + extraBefore + Chunk("IDAT", zlibData) + Chunk("IEND", {});
}

uint8_t Paeth(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Filters rows (each rowBytes long) with the given per-row filter types and
// puts the filter byte in front of each.
QByteArray FilterRows(const QByteArray &rows, qsizetype rowBytes, int bpp, const std::vector<int> &types)
{
    QByteArray out;
    QByteArray prior(rowBytes, '\0');
    for (size_t y = 0; y < types.size(); ++y) {
        const auto *r = reinterpret_cast<const uint8_t *>(rows.constData()) + y * rowBytes;
        const auto *p = reinterpret_cast<const uint8_t *>(prior.constData());
        out.append(char(types[y]));
        for (qsizetype i = 0; i < rowBytes; ++i) {
            const int a = i >= bpp ? r[i - bpp] : 0, b = p[i], c = i >= bpp ? p[i - bpp] : 0;
            int pred = 0;
            switch (types[y]) {
            case 1: pred = a; break;
            case 2: pred = b; break;
            case 3: pred = (a + b) / 2; break;
            case 4: pred = Paeth(a, b, c); break;
            default: break;
            }
            out.append(char(r[i] - pred));
        }
        prior = QByteArray(reinterpret_cast<const char *>(r), rowBytes);
    }
    return out;
}

struct TTestImage {
    int Width, Height, Depth, ColorType;
    bool Interlaced;
    int Channels() const { return ColorType == 2 ? 3 : ColorType == 4 ? 2 : ColorType == 6 ? 4 : 1; }
};

// A PNG of random samples (16-bit samples repeat their high byte so that
// every reader gets the same 8 bits), random filters, optionally Adam7.
QByteArray MakeRandomPng(const TTestImage &t, std::mt19937 &rng)
{
    const int bitsPP = t.Depth * t.Channels();
    const int bpp = std::max(1, bitsPP / 8);
    int paletteSize = 0;
    QByteArray extra;
    if (t.ColorType == 3) {
        paletteSize = int(rng() % (1u << t.Depth)) + 1;
        QByteArray plte;
        for (int i = 0; i < paletteSize * 3; ++i)
            plte.append(char(rng()));
        extra = Chunk("PLTE", plte);
    }
    // samples[y][x][c]
    std::vector<int> samples(size_t(t.Width * t.Height * t.Channels()));
    for (int &s : samples) {
        if (t.ColorType == 3)
            s = int(rng() % uint32_t(paletteSize));
        else if (t.Depth == 16)
            s = int(rng() % 256) * 257;
        else
            s = int(rng() % (1u << t.Depth));
    }
    auto rowOf = [&](int y, int x0, int dx) {
        QByteArray row;
        uint32_t acc = 0;
        int nbits = 0;
        for (int x = x0; x < t.Width; x += dx) {
            for (int c = 0; c < t.Channels(); ++c) {
                const int s = samples[size_t((y * t.Width + x) * t.Channels() + c)];
                if (t.Depth == 16) {
                    row.append(char(s >> 8)).append(char(s));
                } else if (t.Depth == 8) {
                    row.append(char(s));
                } else {
                    acc = (acc << t.Depth) | uint32_t(s);
                    nbits += t.Depth;
                    if (nbits == 8) {
                        row.append(char(acc));
                        acc = 0;
                        nbits = 0;
                    }
                }
            }
        }
        if (nbits)
            row.append(char(acc << (8 - nbits)));
        return row;
    };
    struct P {
        int x0, y0, dx, dy;
    };
    const P adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    const P single[1] = {{0, 0, 1, 1}};
    const P *passes = t.Interlaced ? adam7 : single;
    const int passCount = t.Interlaced ? 7 : 1;
    QByteArray raw;
    for (int p = 0; p < passCount; ++p) {
        const P &ps = passes[p];
        if (ps.x0 >= t.Width || ps.y0 >= t.Height)
            continue;
        QByteArray rows;
        std::vector<int> types;
        qsizetype rowBytes = 0;
        for (int y = ps.y0; y < t.Height; y += ps.dy) {
            const QByteArray row = rowOf(y, ps.x0, ps.dx);
            rowBytes = row.size();
            rows.append(row);
            types.push_back(int(rng() % 5));
        }
        raw.append(FilterRows(rows, rowBytes, bpp, types));
    }
    return Png(Ihdr(uint32_t(t.Width), uint32_t(t.Height), t.Depth, t.ColorType, 0, 0, t.Interlaced ? 1 : 0),
               ZlibCompress(raw), extra);
}

// Qt's reading of the file, alpha blended over black with the reader's formula.
QImage QtReference(const QByteArray &png)
{
    QImage q = QImage::fromData(png, "PNG");
    if (q.isNull())
        return q;
    q = q.convertToFormat(QImage::Format_ARGB32);
    QImage out(q.size(), QImage::Format_RGB32);
    for (int y = 0; y < q.height(); ++y)
        for (int x = 0; x < q.width(); ++x) {
            const QRgb c = q.pixel(x, y);
            const int a = qAlpha(c);
            out.setPixel(x, y, qRgb(a * qRed(c) / 255, a * qGreen(c) / 255, a * qBlue(c) / 255));
        }
    return out;
}

enum class TLoad { Ok, Failed, Error };

TLoad Load(const QByteArray &png, QString *message = nullptr, QImage *bitmap = nullptr)
{
    TPngImage img;
    try {
        const bool ok = img.LoadPngData(png);
        if (bitmap)
            *bitmap = img.Bitmap;
        return ok ? TLoad::Ok : TLoad::Failed;
    } catch (const EPngError &e) {
        if (message)
            *message = e.Message();
        return TLoad::Error;
    }
}

} // namespace

TEST(PngReader, EveryColourTypeAndDepthMatchesQt)
{
    const int depths[][6] = {{0, 1, 2, 4, 8, 16}, {2, 8, 16}, {3, 1, 2, 4, 8}, {4, 8, 16}, {6, 8, 16}};
    const int depthCount[] = {5, 2, 4, 2, 2};
    std::mt19937 rng(12345);
    int checked = 0;
    for (int t = 0; t < 5; ++t) {
        for (int d = 0; d < depthCount[t]; ++d) {
            for (bool interlaced : {false, true}) {
                for (int w = 1; w <= 9; ++w) {
                    for (int h = 1; h <= 9; ++h) {
                        const TTestImage ti{w, h, depths[t][d + 1], depths[t][0], interlaced};
                        const QByteArray png = MakeRandomPng(ti, rng);
                        const QImage expected = QtReference(png);
                        ASSERT_FALSE(expected.isNull());
                        QImage ours;
                        ASSERT_EQ(Load(png, nullptr, &ours), TLoad::Ok)
                            << "type " << ti.ColorType << " depth " << ti.Depth << " " << w << "x" << h;
                        ASSERT_EQ(ours.format(), QImage::Format_RGB32);
                        ASSERT_EQ(ours.size(), expected.size());
                        for (int y = 0; y < h; ++y)
                            for (int x = 0; x < w; ++x)
                                ASSERT_EQ(ours.pixel(x, y), expected.pixel(x, y))
                                    << "type " << ti.ColorType << " depth " << ti.Depth << " interlaced "
                                    << interlaced << " " << w << "x" << h << " at " << x << "," << y;
                        ++checked;
                    }
                }
            }
        }
    }
    EXPECT_EQ(checked, 15 * 2 * 81);
}

TEST(PngReader, StoredBlockOf300Bytes)
{
    // Grey 8-bit 30 x 10 with filter 0: 310 bytes; the first 300 in a stored
    // block (LEN 2C 01), the rest in a second one.
    QByteArray raw;
    for (int y = 0; y < 10; ++y) {
        raw.append('\0');
        for (int x = 0; x < 30; ++x)
            raw.append(char(y * 20 + x));
    }
    uint32_t adler = 1;
    UpdateAdler32(adler, raw.constData(), size_t(raw.size()));
    QByteArray z = QByteArray::fromHex("7801");
    z.append(QByteArray::fromHex("002C01D3FE")).append(raw.left(300));
    z.append(QByteArray::fromHex("010A00F5FF")).append(raw.mid(300));
    z.append(BE32(adler));
    QImage bmp;
    ASSERT_EQ(Load(Png(Ihdr(30, 10, 8, 0), z), nullptr, &bmp), TLoad::Ok);
    EXPECT_EQ(bmp.pixel(29, 9), qRgb(209, 209, 209));
    EXPECT_EQ(bmp.pixel(0, 0), qRgb(0, 0, 0));
}

TEST(PngReader, ShortStoredBlocksAtTheWindowsEndReadThePicture)
{
    // A 1 x 1 grey picture whose zlib stream (window 256) runs on past its
    // one row to just under the flush limit, then ends in 2-byte stored blocks.
    const QByteArray raw = ShortStoredBlocksAtTheLimit();
    const TInflateRun plain = ZlibInflateRaw(raw, 8);
    ASSERT_TRUE(plain.Ok) << plain.Message.toStdString();
    ASSERT_EQ(plain.Output.size(), 65791 + 400);
    uint32_t adler = 1;
    UpdateAdler32(adler, plain.Output.constData(), size_t(plain.Output.size()));
    const QByteArray z = QByteArray::fromHex("081D") + raw + BE32(adler);
    QImage bmp;
    ASSERT_EQ(Load(Png(Ihdr(1, 1, 8, 0), z), nullptr, &bmp), TLoad::Ok);
    EXPECT_EQ(bmp.size(), QSize(1, 1));
    EXPECT_EQ(bmp.pixel(0, 0), qRgb(0, 0, 0));
}

TEST(PngReader, GreyTwoBitSkipsRowEndBits)
{
    // Width 3: one byte per row; the last 2 bits (set here) are not a pixel.
    const QByteArray raw = QByteArray::fromHex("00 1B 00 E7");
    const QByteArray png = Png(Ihdr(3, 2, 2, 0), ZlibCompress(raw));
    QImage bmp;
    ASSERT_EQ(Load(png, nullptr, &bmp), TLoad::Ok);
    EXPECT_EQ(bmp.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(bmp.pixel(1, 0), qRgb(85, 85, 85));
    EXPECT_EQ(bmp.pixel(2, 0), qRgb(170, 170, 170));
    EXPECT_EQ(bmp.pixel(0, 1), qRgb(255, 255, 255));
    EXPECT_EQ(bmp.pixel(1, 1), qRgb(170, 170, 170));
    EXPECT_EQ(bmp.pixel(2, 1), qRgb(85, 85, 85));
}

TEST(PngReader, HeaderRulesLastFailureWins)
{
    struct Case {
        uint32_t w, h;
        int depth, type, compression, filter, interlace;
        ResStringId error;
    };
    const Case cases[] = {
        {0, 5, 8, 0, 0, 0, 0, SPngZeroImageWidth},
        {5, 0, 8, 0, 0, 0, 0, SPngZeroImageHeight},
        {0, 0, 8, 0, 0, 0, 0, SPngZeroImageHeight},
        {5, 5, 3, 0, 0, 0, 0, SPngBadBitDepthSetting},
        {5, 5, 4, 2, 0, 0, 0, SPngBadBitDepthSetting},
        {5, 5, 16, 3, 0, 0, 0, SPngBadBitDepthSetting},
        {5, 5, 8, 5, 0, 0, 0, SPngBadColourTypeSetting},
        {0, 5, 8, 7, 0, 0, 0, SPngBadColourTypeSetting},
        {5, 5, 8, 0, 1, 0, 0, SPngUnknownCompressionMethod},
        {5, 5, 8, 0, 1, 1, 0, SPngUnknownFilterMethod},
        {0, 0, 3, 9, 1, 1, 2, SPngUnknownInterlaceMethod},
    };
    for (const Case &c : cases) {
        QString message;
        const QByteArray png =
            Png(Ihdr(c.w, c.h, c.depth, c.type, c.compression, c.filter, c.interlace), ZlibCompress("\0"));
        EXPECT_EQ(Load(png, &message), TLoad::Error) << c.w << "x" << c.h << " " << c.depth << "/" << c.type;
        EXPECT_EQ(message, Message(c.error)) << c.w << "x" << c.h << " " << c.depth << "/" << c.type;
    }
}

TEST(PngReader, BrokenFiles)
{
    const QByteArray ihdr = Ihdr(2, 2, 8, 0);
    const QByteArray goodRaw = QByteArray::fromHex("00 1020 00 3040");
    const QByteArray goodZ = ZlibCompress(goodRaw);
    ASSERT_EQ(Load(Png(ihdr, goodZ)), TLoad::Ok);

    QByteArray badCrc = Png(ihdr, goodZ);
    badCrc[8 + 8 + 13] = char(badCrc[8 + 8 + 13] ^ 1);  // first CRC byte of IHDR

    QByteArray adler = goodZ;
    adler[adler.size() - 1] = char(adler[adler.size() - 1] ^ 0x40);

    auto zhdr = [&](const char *hex) { return QByteArray::fromHex(hex) + goodZ.mid(2); };
    const QByteArray paletteRaw = QByteArray::fromHex("00 0001 00 0102");

    struct Case {
        const char *name;
        QByteArray file;
        TLoad result;
        QString error;
    };
    const Case cases[] = {
        {"not a PNG", QByteArray("GIF89a") + QByteArray(40, '\0'), TLoad::Failed, {}},
        {"empty", QByteArray(), TLoad::Failed, {}},
        {"bad chunk CRC", badCrc, TLoad::Error, Message(SPngBadChunkCRC)},
        {"PLTE length 4", Png(Ihdr(2, 2, 8, 3), ZlibCompress(paletteRaw), Chunk("PLTE", "abcd")), TLoad::Error,
         Message(SPngBadPLTEChunkLength)},
        {"PLTE of 257 entries", Png(Ihdr(2, 2, 8, 3), ZlibCompress(paletteRaw), Chunk("PLTE", QByteArray(771, 'x'))),
         TLoad::Error, Message(SPngBadPLTEChunkLength)},
        {"index past PLTE", Png(Ihdr(2, 2, 8, 3), ZlibCompress(paletteRaw), Chunk("PLTE", QByteArray(6, 'x'))),
         TLoad::Error, Message(SPngColourIndexOutOfRange)},
        {"palette image without PLTE", Png(Ihdr(2, 2, 8, 3), ZlibCompress(paletteRaw)), TLoad::Error,
         Message(SPngColourIndexOutOfRange)},
        {"unknown critical chunk", Png(ihdr, goodZ, Chunk("ABCD", "x")), TLoad::Error,
         Message(SPngUnrecognizedCriticalTrunkType)},
        {"IDAT before IHDR", Signature + Chunk("IDAT", goodZ) + ihdr + Chunk("IEND", {}), TLoad::Failed, {}},
        {"filter byte 5", Png(ihdr, ZlibCompress(QByteArray::fromHex("05 1020 00 3040"))), TLoad::Failed, {}},
        {"zlib method 7", Png(ihdr, zhdr("7701")), TLoad::Error, Message(SPngUnknownCompressionMethod)},
        {"zlib window 64K", Png(ihdr, zhdr("881C")), TLoad::Error, Message(SPngWindowSizeLargerThan32K)},
        {"zlib header check", Png(ihdr, zhdr("7802")), TLoad::Failed, {}},
        {"zlib preset dictionary", Png(ihdr, zhdr("7820")), TLoad::Error, Message(SPngFDICT1IsNotSupported)},
        {"Adler-32 mismatch", Png(ihdr, adler), TLoad::Error, Message(SPngBadADLER32Checksum)},
        {"Adler-32 missing", Png(ihdr, goodZ.left(goodZ.size() - 4)), TLoad::Failed, {}},
        {"inflate cut short", Png(ihdr, goodZ.left(5)), TLoad::Failed, {}},
        {"too little image data", Png(ihdr, ZlibCompress(goodRaw.left(4))), TLoad::Failed, {}},
        {"file cut inside a chunk", Png(ihdr, goodZ).left(40), TLoad::Failed, {}},
        {"no IDAT", Signature + ihdr + Chunk("IEND", {}), TLoad::Failed, {}},
        {"second IHDR", Png(ihdr, goodZ, Ihdr(5000, 5000, 8, 0)), TLoad::Failed, {}},
        {"huge image from a small file", Png(Ihdr(60000, 60000, 8, 6), goodZ), TLoad::Failed, {}},
        {"chunk length past the file", Signature + BE32(0x7FFFFFF0) + "IHDR", TLoad::Failed, {}},
    };
    for (const Case &c : cases) {
        QString message;
        EXPECT_EQ(Load(c.file, &message), c.result) << c.name;
        EXPECT_EQ(message, c.error) << c.name;
    }
}

// Header sizes whose pixel or byte counts pass 64 bits are refused like any
// other size beyond the cap; the sanitizer build catches a count that is
// worked out before the sizes are checked.
TEST(PngReader, SizesBeyondSixtyFourBitCountsAreRefused)
{
    struct Case {
        uint32_t w, h;
        int depth, type;
    };
    const Case cases[] = {
        {0x83000020u, 0x10000020u, 8, 4},  // bytes pass 2^63, pixels do not
        {0xFFFFFFFFu, 0xFFFFFFFFu, 16, 6}, // pixels pass 2^63
        {0x7FFFFFFFu, 0x7FFFFFFFu, 16, 6}, // the widest a header takes
        {1, 0xFFFFFFFFu, 16, 6},
    };
    for (const Case &c : cases) {
        QString message;
        EXPECT_EQ(Load(Png(Ihdr(c.w, c.h, c.depth, c.type), ZlibCompress("\0")), &message), TLoad::Failed)
            << c.w << "x" << c.h;
        EXPECT_EQ(message, QString()) << c.w << "x" << c.h;
    }
}

TEST(PngReader, AncillaryChunksAreSkipped)
{
    const QByteArray png = Png(Ihdr(1, 1, 8, 2), ZlibCompress(QByteArray::fromHex("00 102030")),
                               Chunk("tEXt", "Comment\0hello") + Chunk("zzZz", "x"));
    QImage bmp;
    ASSERT_EQ(Load(png, nullptr, &bmp), TLoad::Ok);
    EXPECT_EQ(bmp.pixel(0, 0), qRgb(0x10, 0x20, 0x30));
}

TEST(PngReader, PaletteCountsWhereverItStandsBeforeTheImageData)
{
    // Indexes 0 and 1 of an 8-bit palette image, and grey 0 and 255 of a
    // grey image, whose stray palette changes nothing.
    const QByteArray plte = Chunk("PLTE", QByteArray::fromHex("102030 405060"));
    const QByteArray indexed = ZlibCompress(QByteArray::fromHex("00 0001"));
    const QByteArray grey = ZlibCompress(QByteArray::fromHex("00 00FF"));
    const struct {
        const char *name;
        QByteArray file;
        QRgb left, right;
    } cases[] = {
        {"palette after the header", Png(Ihdr(2, 1, 8, 3), indexed, plte), qRgb(0x10, 0x20, 0x30),
         qRgb(0x40, 0x50, 0x60)},
        {"palette before the header", Signature + plte + Ihdr(2, 1, 8, 3) + Chunk("IDAT", indexed) + Chunk("IEND", {}),
         qRgb(0x10, 0x20, 0x30), qRgb(0x40, 0x50, 0x60)},
        {"grey image with a palette", Png(Ihdr(2, 1, 8, 0), grey, plte), qRgb(0, 0, 0), qRgb(255, 255, 255)},
        {"grey image with a palette first", Signature + plte + Ihdr(2, 1, 8, 0) + Chunk("IDAT", grey) + Chunk("IEND", {}),
         qRgb(0, 0, 0), qRgb(255, 255, 255)},
    };
    for (const auto &c : cases) {
        QImage bmp;
        ASSERT_EQ(Load(c.file, nullptr, &bmp), TLoad::Ok) << c.name;
        EXPECT_EQ(bmp.pixel(0, 0), c.left) << c.name;
        EXPECT_EQ(bmp.pixel(1, 0), c.right) << c.name;
    }
}

TEST(PngReader, DataSpreadOverManyIdatChunks)
{
    std::mt19937 rng(7);
    const QByteArray png = MakeRandomPng({9, 9, 8, 6, true}, rng);
    // Split the one IDAT into 1-byte chunks and some empty ones.
    const qsizetype idatPos = png.indexOf("IDAT") - 4;
    const uint32_t len = (uint8_t(png[idatPos]) << 24) | (uint8_t(png[idatPos + 1]) << 16)
                         | (uint8_t(png[idatPos + 2]) << 8) | uint8_t(png[idatPos + 3]);
    const QByteArray z = png.mid(idatPos + 8, len);
    QByteArray split = png.left(idatPos);
    for (char c : z)
        split.append(Chunk("IDAT", QByteArray(1, c))).append(Chunk("IDAT", {}));
    split.append(Chunk("IEND", {}));
    QImage ours;
    ASSERT_EQ(Load(split, nullptr, &ours), TLoad::Ok);
    EXPECT_EQ(ours, QtReference(png));
}

TEST(PngReader, LoadPngFileReadsAFileAndKeepsItsName)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("one.png");
    std::mt19937 rng(3);
    const QByteArray png = MakeRandomPng({4, 3, 8, 2, false}, rng);
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(png);
    f.close();
    TPngImage img;
    ASSERT_TRUE(img.LoadPngFile(name));
    EXPECT_EQ(img.FileName, name);
    EXPECT_EQ(img.Bitmap, QtReference(png));
    EXPECT_THROW((void)img.LoadPngFile(dir.filePath("missing.png")), EStreamError);
}

// ---- Writing ----------------------------------------------------------------------

namespace {

// The chunks of a PNG file: type -> data (first of each type).
QMap<QByteArray, QByteArray> Chunks(const QByteArray &png)
{
    QMap<QByteArray, QByteArray> out;
    qsizetype pos = 8;
    while (pos + 12 <= png.size()) {
        const uint32_t len = (uint8_t(png[pos]) << 24) | (uint8_t(png[pos + 1]) << 16) | (uint8_t(png[pos + 2]) << 8)
                             | uint8_t(png[pos + 3]);
        const QByteArray type = png.mid(pos + 4, 4);
        if (!out.contains(type))
            out[type] = png.mid(pos + 8, len);
        pos += 12 + len;
    }
    return out;
}

QImage TestBitmap(int w, int h, uint32_t seed, bool withBlue)
{
    std::mt19937 rng(seed);
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(int(rng() % 256), int(rng() % 256), withBlue ? int(rng() % 256) : 0));
    return img;
}

// What the written file shows: primaries for types 0 to 2, else the colours.
QRgb ExpectedColour(QRgb c, int colorType)
{
    if (colorType >= 3)
        return c | 0xFF000000u;
    return qRgb(qRed(c) >= 128 ? 255 : 0, qGreen(c) >= 128 ? 255 : 0, qBlue(c) >= 128 ? 255 : 0);
}

QString PngFix()
{
    return QStandardPaths::findExecutable("pngfix");
}

} // namespace

TEST(PngWriter, OnePixelRgbReadsBack)
{
    QImage img(1, 1, QImage::Format_RGB32);
    img.setPixel(0, 0, qRgb(12, 200, 77));
    TStreamWriter out;
    WritePng(out, img, 8);
    QImage back;
    ASSERT_EQ(Load(out.Data(), nullptr, &back), TLoad::Ok);
    EXPECT_EQ(back.pixel(0, 0), qRgb(12, 200, 77));
}

TEST(PngWriter, HeaderAndPaletteFollowTheColourType)
{
    struct Case {
        int colorType;
        bool withBlue;
        int depth, pngType, paletteEntries;
    };
    const Case cases[] = {{1, false, 2, 3, 4}, {1, true, 4, 3, 16}, {0, false, 2, 3, 4}, {2, true, 4, 3, 16},
                          {3, true, 8, 2, 16}, {5, true, 8, 2, 0},  {8, true, 8, 2, 0}};
    for (const Case &c : cases) {
        TStreamWriter out;
        WritePng(out, TestBitmap(5, 4, 1, c.withBlue), c.colorType);
        const auto chunks = Chunks(out.Data());
        ASSERT_TRUE(chunks.contains("IHDR"));
        EXPECT_EQ(uint8_t(chunks["IHDR"][8]), c.depth) << c.colorType;
        EXPECT_EQ(uint8_t(chunks["IHDR"][9]), c.pngType) << c.colorType;
        EXPECT_EQ(chunks.value("PLTE").size(), c.paletteEntries * 3) << c.colorType;
    }
    // The palette: black, red, green, yellow, then blue, purple, cyan, white and eight reds.
    TStreamWriter out;
    WritePng(out, TestBitmap(2, 2, 1, true), 2);
    EXPECT_EQ(Chunks(out.Data())["PLTE"].toHex(),
              QByteArray("000000ff000000ff00ffff000000ffff00ff00ffffffffff") + QByteArray("ff0000").repeated(8));
}

TEST(PngWriter, EveryColourTypeReadsBackInQtOursAndPngfix)
{
    QTemporaryDir dir;
    const QString pngfix = PngFix();
    for (int colorType = 0; colorType <= 8; ++colorType) {
        for (auto [w, h] : {std::pair{1, 1}, std::pair{7, 3}, std::pair{33, 20}}) {
            const QImage img = TestBitmap(w, h, uint32_t(colorType * 100 + w), colorType != 1);
            const QString name = dir.filePath(QStringLiteral("t%1_%2.png").arg(colorType).arg(w));
            ASSERT_TRUE(WritePngFile(name, img, colorType));
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray png = f.readAll();

            const QImage qt = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(qt.size(), img.size()) << colorType;
            QImage ours;
            ASSERT_EQ(Load(png, nullptr, &ours), TLoad::Ok) << colorType;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const QRgb want = ExpectedColour(img.pixel(x, y), colorType);
                    ASSERT_EQ(qt.pixel(x, y), want) << colorType << " at " << x << "," << y;
                    ASSERT_EQ(ours.pixel(x, y), want) << colorType << " at " << x << "," << y;
                }

            // zlib accepts the IDAT as one whole stream: one Adler-32 and nothing after it.
            const QByteArray idat = Chunks(png)["IDAT"];
            z_stream z{};
            ASSERT_EQ(inflateInit(&z), Z_OK);
            QByteArray sink(1 << 20, '\0');
            QByteArray in = idat;
            z.next_in = reinterpret_cast<Bytef *>(in.data());
            z.avail_in = uInt(in.size());
            z.next_out = reinterpret_cast<Bytef *>(sink.data());
            z.avail_out = uInt(sink.size());
            EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << colorType;
            EXPECT_EQ(z.avail_in, 0u) << colorType;
            inflateEnd(&z);

            if (!pngfix.isEmpty()) {
                QProcess p;
                p.start(pngfix, {"--quiet", name});
                ASSERT_TRUE(p.waitForFinished(10000));
                EXPECT_EQ(p.exitCode(), 0) << "pngfix on type " << colorType << ": "
                                           << p.readAllStandardOutput().toStdString()
                                           << p.readAllStandardError().toStdString();
            }
        }
    }
    if (pngfix.isEmpty())
        GTEST_SKIP() << "pngfix is not installed (Debian package libpng-tools)";
}

TEST(PngWriter, SmallestWindowThatHoldsTheData)
{
    // 33 x 3 RGB: 3 rows of 1 + 99 bytes = 300 bytes: CINFO 1, header 18 19.
    TStreamWriter out;
    WritePng(out, TestBitmap(33, 3, 5, true), 8);
    const QByteArray idat = Chunks(out.Data())["IDAT"];
    EXPECT_EQ(idat.left(2).toHex(), QByteArray("1819"));
    // A 1 x 1 RGB (4 bytes) fits the smallest window.
    TStreamWriter one;
    WritePng(one, TestBitmap(1, 1, 5, true), 8);
    EXPECT_EQ(Chunks(one.Data())["IDAT"].left(2).toHex(), QByteArray("081d"));
    // 200 x 100 RGB is above 32 KB: CINFO 7.
    TStreamWriter big;
    WritePng(big, TestBitmap(200, 100, 5, true), 8);
    EXPECT_EQ(uint8_t(Chunks(big.Data())["IDAT"][0]), 0x78);
}

TEST(PngWriter, PicksTheSmallestFilter)
{
    // Images that favour different filters; the file uses the first of the
    // smallest deflated candidates, for every row.
    QImage hgrad(64, 64, QImage::Format_RGB32), vgrad(64, 64, QImage::Format_RGB32), flat(64, 64, QImage::Format_RGB32);
    flat.fill(qRgb(9, 9, 9));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            hgrad.setPixel(x, y, qRgb(x * 4, x * 3, (x * 7 + y) & 255));
            vgrad.setPixel(x, y, qRgb((x * 37) & 255, (x * 101) & 255, y * 2));
        }
    std::set<int> chosen;
    for (const QImage &img : {flat, hgrad, vgrad, TestBitmap(64, 64, 9, true)}) {
        TStreamWriter rows;
        WritePixelRows(24, img, rows);
        qsizetype best = -1;
        int bestFilter = -1;
        for (int f = 0; f <= 4; ++f) {
            TStreamWriter filtered, packed;
            WriteFilteredRows(24, 64, 64, rows.Data(), filtered, f);
            DeflateRaw(filtered.Data(), packed);
            if (best < 0 || packed.Data().size() < best) {
                best = packed.Data().size();
                bestFilter = f;
            }
        }
        TStreamWriter out;
        WritePng(out, img, 8);
        const QByteArray idat = Chunks(out.Data())["IDAT"];
        EXPECT_EQ(idat.size(), best + 2);  // header + deflate data + one Adler-32
        QByteArray raw;
        TMemoryInflate inf(idat.mid(2));
        ASSERT_TRUE(inf.Inflate());
        ASSERT_EQ(inf.Output.size(), 64 * 193);
        for (int y = 0; y < 64; ++y)
            ASSERT_EQ(int(inf.Output[y * 193]), bestFilter);
        chosen.insert(bestFilter);
    }
    EXPECT_GE(chosen.size(), 2u);  // the images really differ in their best filter
}

// The image data is zlib's one-shot level-9 stream of the rows under the
// smallest filter (the first of equals), whatever the picture's size, format,
// colours and colour type: rows streamed one at a time and the filter types
// tried side by side give the same bytes.
TEST(PngWriter, TheImageDataIsZlibsWholeStreamOfTheSmallestFilter)
{
    std::mt19937 rng(11);
    QImage sparse(700, 300, QImage::Format_RGB32), bars(5000, 3, QImage::Format_RGB32),
        flat(64, 64, QImage::Format_RGB32);
    sparse.fill(qRgb(0, 0, 0));
    for (int y = 0; y < 300; y += 7)
        for (int x = 0; x < 700; ++x)
            if (rng() % 5 == 0)
                sparse.setPixel(x, y, (x / 40) % 2 ? qRgb(255, 0, 0) : qRgb(0, 255, 255));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5000; ++x)
            bars.setPixel(x, y, qRgb((x / 9) & 255, int(rng() % 4), (x * y) & 255));
    flat.fill(qRgb(9, 200, 9));
    QImage indexed(37, 21, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 0), qRgb(0, 0, 255), qRgb(90, 10, 200)});
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x)
            indexed.setPixel(x, y, uint((x * y + x / 3) % 4));
    const QImage pictures[] = {TestBitmap(1, 1, 1, true), TestBitmap(3, 1, 2, true), TestBitmap(1, 40, 3, false),
                               flat, TestBitmap(64, 64, 4, true), bars, sparse, indexed,
                               TestBitmap(90, 30, 5, true).convertToFormat(QImage::Format_RGB888)};
    for (const QImage &picture : pictures)
        for (int colorType : {0, 1, 2, 3, 5, 8}) {
            const int bits = colorType >= 3 ? 24 : GetPaletteBitDepth(picture);
            TStreamWriter rows;
            WritePixelRows(bits, picture, rows);
            QByteArray expected;
            for (int f = 0; f <= 4; ++f) {
                TStreamWriter filtered;
                WriteFilteredRows(bits, picture.width(), picture.height(), rows.Data(), filtered, f);
                const QByteArray stream = ZlibCompress(filtered.Data());
                if (f == 0 || stream.size() < expected.size())
                    expected = stream;
            }
            TStreamWriter out;
            WritePng(out, picture, colorType);
            const QByteArray idat = Chunks(out.Data())["IDAT"];
            EXPECT_EQ(idat.mid(2).toHex(), expected.mid(2).toHex())
                << picture.width() << " x " << picture.height() << " format " << picture.format() << ", type "
                << colorType;
        }
}

TEST(PngWriter, DeflateRawKeepsTheAdlerTrailer)
{
    const QByteArray data = RepetitiveBytes(5000, 4);
    TStreamWriter out;
    DeflateRaw(data, out);
    const QByteArray body = out.Data();
    TMemoryInflate inf(body);
    ASSERT_TRUE(inf.Inflate());
    EXPECT_EQ(inf.Output, data);
    uint32_t adler = 1;
    UpdateAdler32(adler, data.constData(), size_t(data.size()));
    EXPECT_EQ(body.right(4), BE32(adler));
    // It is zlib's level-9 stream without the two header bytes, also for
    // inputs larger than zlib's window and buffers.
    EXPECT_EQ(body, ZlibCompress(data).mid(2));
    for (const QByteArray &large : {RepetitiveBytes(256 << 10, 5), RandomBytes(200'000, 6)}) {
        TStreamWriter packed;
        DeflateRaw(large, packed);
        EXPECT_EQ(packed.Data(), ZlibCompress(large).mid(2)) << large.size();
    }
}

// Bodies past 256 KiB are deflated in pieces side by side: still one deflate
// stream of the whole with its Adler-32, read back by our inflater and by
// zlib, compressed about as well as in one piece, the same bytes every time.
TEST(PngWriter, DeflateRawOfALargeBodyIsOneStreamOfTheWhole)
{
    constexpr qsizetype piece = 256 << 10;
    QByteArray pageLike(9 * piece / 4, '\0');  // long runs with a glyph now and then
    for (qsizetype i = 0; i < pageLike.size(); i += 4099)
        pageLike[i] = char(i % 251);
    const QByteArray inputs[] = {RepetitiveBytes(piece - 1, 7), RepetitiveBytes(piece + 1, 8),
                                 RandomBytes(piece + 70000, 9), pageLike, RepetitiveBytes(3'000'000, 13),
                                 RepetitiveBytes(piece, 10) + RandomBytes(piece / 2, 11) + RepetitiveBytes(piece, 12)};
    for (const QByteArray &data : inputs) {
        SCOPED_TRACE(data.size());
        TStreamWriter out;
        DeflateRaw(data, out);
        const QByteArray body = out.Data();
        TMemoryInflate ours(body);
        ASSERT_TRUE(ours.Inflate());
        EXPECT_TRUE(ours.Output == data);
        uint32_t adler = 1;
        UpdateAdler32(adler, data.constData(), size_t(data.size()));
        EXPECT_EQ(body.right(4), BE32(adler));
        QByteArray zlibOut(data.size(), '\0');
        z_stream z{};
        ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(body.constData()));
        z.avail_in = uInt(body.size() - 4);
        z.next_out = reinterpret_cast<Bytef *>(zlibOut.data());
        z.avail_out = uInt(zlibOut.size());
        EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
        EXPECT_EQ(z.avail_in, 0u);
        inflateEnd(&z);
        EXPECT_TRUE(zlibOut == data);
        const QByteArray whole = ZlibCompress(data).mid(2);
        if (data.size() <= piece)
            EXPECT_EQ(body, whole);
        else
            EXPECT_LE(body.size(), whole.size() + whole.size() / 100 + 64);
        TStreamWriter again;
        DeflateRaw(data, again);
        EXPECT_TRUE(again.Data() == body);
    }
}
