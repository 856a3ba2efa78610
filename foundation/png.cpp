#include "foundation/png.h"
#include "platform/safefile.h"

#include "foundation/resstrings.h"
#include "foundation/signcolor.h"
#include "foundation/utilit.h"

#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <system_error>
#include <thread>
#include <vector>
#include <zlib.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

[[noreturn]] void RaisePng(ResStringId id)
{
    throw EPngError(LoadResString(id));
}

constexpr uint16_t LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t DistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                       33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                       1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                       6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Inflated bytes handed on at a time; the window is kept in front of them.
constexpr qsizetype FlushRoom = 64 * 1024;
// Room past the flush limit: every write starts below the limit and flushes
// on reaching it, so at most the longest match plus the 16-byte copy overrun
// lands behind it.
constexpr qsizetype CopySlack = 258 + 16;

struct TFixedTables {
    THuffman Literal;
    THuffman Distance;
    TFixedTables()
    {
        uint8_t lengths[288];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + 288, 8);
        Literal.Build(lengths, 288);
        std::fill(lengths, lengths + 32, 5);
        Distance.Build(lengths, 32);
    }
};

const TFixedTables &FixedTables()
{
    static const TFixedTables tables;
    return tables;
}

uint32_t ReadBigEndian32(TBoundedReader &r)
{
    uint8_t b[4];
    r.Read(b, 4);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

} // namespace

// ---- THuffman -----------------------------------------------------------------

bool THuffman::Build(const uint8_t *lengths, int count)
{
    std::fill(std::begin(FFast), std::end(FFast), 0u);
    std::fill(std::begin(FCount), std::end(FCount), uint16_t(0));
    FMinLength = 0;
    FMaxLength = 0;
    FValid = false;
    if (count < 0 || count > int(std::size(FSymbols)))
        return false;
    for (int s = 0; s < count; ++s)
        if (lengths[s] > MaxCodeLength)
            return false;
    for (int s = 0; s < count; ++s)
        ++FCount[lengths[s]];
    FCount[0] = 0;
    // More codes of a length than the code space holds is no prefix code.
    int left = 1;
    for (int len = 1; len <= MaxCodeLength; ++len) {
        left = left * 2 - FCount[len];
        if (left < 0)
            return false;
        if (FCount[len]) {
            if (!FMinLength)
                FMinLength = len;
            FMaxLength = len;
        }
    }
    // Symbols sorted by length, then by value; the first canonical code of each length.
    uint16_t offset[MaxCodeLength + 2] = {};
    uint32_t nextCode[MaxCodeLength + 2] = {};
    for (int len = 1; len <= MaxCodeLength; ++len) {
        offset[len + 1] = uint16_t(offset[len] + FCount[len]);
        nextCode[len + 1] = (nextCode[len] + FCount[len]) << 1;
    }
    for (int s = 0; s < count; ++s) {
        const int len = lengths[s];
        if (!len)
            continue;
        FSymbols[offset[len]++] = uint16_t(s);
        const uint32_t code = nextCode[len]++;
        if (len > FastBits)
            continue;
        // The stream holds the code's bits most significant first: index by the reversed code.
        uint32_t reversed = 0;
        for (int i = 0; i < len; ++i)
            reversed |= ((code >> i) & 1u) << (len - 1 - i);
        for (uint32_t i = reversed; i < (1u << FastBits); i += 1u << len)
            FFast[i] = (uint32_t(len) << 16) | uint32_t(s);
    }
    FValid = true;
    return true;
}

// ---- THuffmanStream -----------------------------------------------------------

THuffmanStream::THuffmanStream() { SetWindowBits(15); }

THuffmanStream::~THuffmanStream() = default;

void THuffmanStream::SetWindowBits(int bits)
{
    FWindowSize = 1 << std::clamp(bits, 8, 15);
}

bool THuffmanStream::NextSpan()
{
    while (!FInputEnded) {
        const uint8_t *data = nullptr;
        qsizetype size = 0;
        if (!ReadSource(data, size)) {
            FInputEnded = true;
            break;
        }
        if (size > 0) {
            FIn = data;
            FInEnd = data + size;
            return true;
        }
    }
    FIn = FInEnd = nullptr;
    return false;
}

void THuffmanStream::Refill()
{
    if (FInEnd - FIn >= 8) {
        // Whole 8-byte load: the bits above FBitCount are the bytes at FIn, so a
        // later load puts the same bits at the same places.
        uint64_t v;
        std::memcpy(&v, FIn, 8);
        FBitBuf |= v << FBitCount;
        FIn += (63 - FBitCount) >> 3;
        FBitCount |= 56;
        return;
    }
    FBitBuf &= FBitCount ? (~uint64_t(0) >> (64 - FBitCount)) : 0;
    while (FBitCount <= 56) {
        if (FIn == FInEnd && !NextSpan())
            return;
        FBitBuf |= uint64_t(*FIn++) << FBitCount;
        FBitCount += 8;
    }
}

void THuffmanStream::Need(int n)
{
    if (FBitCount < n) {
        Refill();
        if (FBitCount < n)
            throw TOutOfInput();
    }
}

uint32_t THuffmanStream::Bits(int n)
{
    if (n == 0)
        return 0;
    Need(n);
    const uint32_t v = uint32_t(FBitBuf & ((uint64_t(1) << n) - 1));
    FBitBuf >>= n;
    FBitCount -= n;
    return v;
}

int THuffmanStream::DecodeSlow(const THuffman &table)
{
    // Canonical decoding one bit at a time, the code's most significant bit first.
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= table.FMaxLength; ++len) {
        Need(len);
        code |= int((FBitBuf >> (len - 1)) & 1);
        const int count = table.FCount[len];
        if (code - first < count) {
            FBitBuf >>= len;
            FBitCount -= len;
            return table.FSymbols[index + code - first];
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    RaisePng(SPngHuffmanDecodeErrorCodeNot);
}

inline int THuffmanStream::DecodeSymbol(const THuffman &table)
{
    if (FBitCount < THuffman::MaxCodeLength)
        Refill();
    const uint32_t e = table.FFast[FBitBuf & ((1u << THuffman::FastBits) - 1)];
    const int len = int(e >> 16);
    if (len && len <= FBitCount) {
        FBitBuf >>= len;
        FBitCount -= len;
        return int(e & 0xFFFF);
    }
    return DecodeSlow(table);
}

void THuffmanStream::Flush(bool keepWindow)
{
    if (FOutPos > FFlushed) {
        const qsizetype from = FFlushed;
        FTotalOut += FOutPos - from;
        FFlushed = FOutPos;
        WriteDest(FWindow.data() + from, FOutPos - from);
    }
    if (keepWindow && FOutPos > FWindowSize) {
        std::memmove(FWindow.data(), FWindow.data() + FOutPos - FWindowSize, size_t(FWindowSize));
        FOutPos = FFlushed = FWindowSize;
    }
}

void THuffmanStream::StoredBlock()
{
    const int drop = FBitCount & 7;
    FBitBuf >>= drop;
    FBitCount -= drop;
    const uint32_t len = Bits(16);
    const uint32_t nlen = Bits(16);
    if (len != (~nlen & 0xFFFF))
        throw TBadData();
    uint32_t left = len;
    // Whole bytes still in the bit buffer come first. Like every write into
    // the window, each step flushes as soon as it reaches the limit.
    while (left > 0 && FBitCount >= 8) {
        FWindow[FOutPos++] = uint8_t(Bits(8));
        --left;
        if (FOutPos >= FOutLimit)
            Flush(true);
    }
    if (FBitCount == 0)
        FBitBuf = 0;
    while (left > 0) {
        if (FIn == FInEnd && !NextSpan())
            throw TOutOfInput();
        const qsizetype n = std::min<qsizetype>({qsizetype(left), FInEnd - FIn, FOutLimit - FOutPos});
        std::memcpy(FWindow.data() + FOutPos, FIn, size_t(n));
        FIn += n;
        FOutPos += n;
        left -= uint32_t(n);
        if (FOutPos >= FOutLimit)
            Flush(true);
    }
}

void THuffmanStream::ReadDynamicTables()
{
    const int hlit = int(Bits(5)) + 257;
    const int hdist = int(Bits(5)) + 1;
    const int hclen = int(Bits(4)) + 4;
    uint8_t clLengths[19] = {};
    for (int i = 0; i < hclen; ++i)
        clLengths[CodeLengthOrder[i]] = uint8_t(Bits(3));
    TCodeLengthHuffman cl;
    if (!cl.Build(clLengths, 19))
        throw TBadData();

    // Both alphabets as one sequence: a repeat may run on from one into the other.
    uint8_t lengths[288 + 32] = {};
    const int total = hlit + hdist;
    for (int i = 0; i < total;) {
        const int sym = DecodeSymbol(cl);
        if (sym < 16) {
            lengths[i++] = uint8_t(sym);
            continue;
        }
        int repeat;
        uint8_t value = 0;
        if (sym == 16) {
            if (i == 0)
                throw TBadData();  // nothing to repeat
            value = lengths[i - 1];
            repeat = 3 + int(Bits(2));
        } else if (sym == 17) {
            repeat = 3 + int(Bits(3));
        } else {
            repeat = 11 + int(Bits(7));
        }
        if (i + repeat > total)
            throw TBadData();
        std::fill(lengths + i, lengths + i + repeat, value);
        i += repeat;
    }
    if (!FLiteral.Build(lengths, hlit) || !FDistance.Build(lengths + hlit, hdist))
        throw TBadData();
    // Symbols 286, 287 and distances 30, 31 have no meaning even when coded.
    FLiteralCount = std::min(hlit, 286);
    FDistanceCount = std::min(hdist, 30);
}

void THuffmanStream::CodesBlock()
{
    const THuffman &lit = FLiteralCount ? FLiteral : FixedTables().Literal;
    const THuffman &dist = FLiteralCount ? FDistance : FixedTables().Distance;
    const int litCount = FLiteralCount ? FLiteralCount : 286;
    const int distCount = FLiteralCount ? FDistanceCount : 30;
    uint8_t *const win = FWindow.data();
    qsizetype pos = FOutPos;
    // The bit reader lives in locals here, where the compiler keeps it in
    // registers; the rare paths (the end of an input span, codes longer than
    // the fast table) run on the members and hand it back.
    uint64_t buf = FBitBuf;
    int count = FBitCount;
    const uint8_t *in = FIn;
    const auto store = [&] {
        FBitBuf = buf;
        FBitCount = count;
        FIn = in;
    };
    const auto load = [&] {
        buf = FBitBuf;
        count = FBitCount;
        in = FIn;
    };
    const auto refill = [&] {
        if (FInEnd - in >= 8) {
            uint64_t v;  // as in Refill
            std::memcpy(&v, in, 8);
            buf |= v << count;
            in += (63 - count) >> 3;
            count |= 56;
        } else {
            store();
            Refill();
            load();
        }
    };
    const auto bits = [&](int n) {
        if (count < n) {
            refill();
            if (count < n)
                throw TOutOfInput();
        }
        const uint32_t v = uint32_t(buf & ((uint64_t(1) << n) - 1));
        buf >>= n;
        count -= n;
        return v;
    };
    const auto decode = [&](const THuffman &table) {
        if (count < THuffman::MaxCodeLength)
            refill();
        const uint32_t e = table.FFast[buf & ((1u << THuffman::FastBits) - 1)];
        const int len = int(e >> 16);
        if (len && len <= count) {
            buf >>= len;
            count -= len;
            return int(e & 0xFFFF);
        }
        store();
        const int sym = DecodeSlow(table);
        load();
        return sym;
    };
    try {
        for (;;) {
            const int sym = decode(lit);
            if (sym < 256) {
                win[pos++] = uint8_t(sym);
                if (pos >= FOutLimit) {
                    FOutPos = pos;
                    Flush(true);
                    pos = FOutPos;
                }
                continue;
            }
            if (sym == 256)
                break;
            if (sym >= litCount)
                RaisePng(SPngHuffmanDecodeErrorInvalidLiteral);
            const int li = sym - 257;
            const int length = LengthBase[li] + int(bits(LengthExtra[li]));
            const int ds = decode(dist);
            if (ds >= distCount)
                RaisePng(SPngHuffmanDecodeErrorInvalidDistance);
            const qsizetype distance = DistanceBase[ds] + qsizetype(bits(DistanceExtra[ds]));
            if (distance > pos || distance > FWindowSize)
                throw TBadData();  // before the start of the output or outside the window
            uint8_t *d = win + pos;
            const uint8_t *s = d - distance;
            if (distance >= 16) {
                // 16-byte steps: each reads bytes at least 16 back, already written.
                for (int n = 0; n < length; n += 16)
                    std::memcpy(d + n, s + n, 16);
            } else if (distance >= 8) {
                for (int n = 0; n < length; n += 8)
                    std::memcpy(d + n, s + n, 8);
            } else if (distance == 1) {
                std::memset(d, *s, size_t(length));
            } else {
                for (int n = 0; n < length; ++n)
                    d[n] = s[n];
            }
            pos += length;
            if (pos >= FOutLimit) {
                FOutPos = pos;
                Flush(true);
                pos = FOutPos;
            }
        }
    } catch (...) {
        FOutPos = pos;  // the input is done with: the bit reader need not be handed back
        throw;
    }
    FOutPos = pos;
    store();
}

bool THuffmanStream::Inflate()
{
    FIn = FInEnd = nullptr;
    FInputEnded = false;
    FBitBuf = 0;
    FBitCount = 0;
    FTotalOut = 0;
    FWindow.assign(size_t(FWindowSize + FlushRoom + CopySlack), 0);
    FOutPos = FFlushed = 0;
    FOutLimit = FWindowSize + FlushRoom;

    auto finish = [this] { Flush(false); };
    try {
        bool last = false;
        while (!last) {
            last = Bits(1) != 0;
            switch (Bits(2)) {
            case 0:
                StoredBlock();
                break;
            case 1:
                FLiteralCount = 0;  // fixed tables
                CodesBlock();
                break;
            case 2:
                ReadDynamicTables();
                CodesBlock();
                break;
            default:
                throw TBadData();
            }
        }
    } catch (const TOutOfInput &) {
        finish();
        return false;
    } catch (const TBadData &) {
        finish();
        return false;
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return true;
}

int THuffmanStream::ReadByteAfterData()
{
    const int drop = FBitCount & 7;
    FBitBuf >>= drop;
    FBitCount -= drop;
    if (FBitCount >= 8)
        return int(Bits(8));
    FBitBuf = 0;
    FBitCount = 0;
    if (FIn == FInEnd && !NextSpan())
        return -1;
    return *FIn++;
}

// ---- TPngStream ---------------------------------------------------------------

namespace {

struct TPass {
    int ColStart, RowStart, ColStep, RowStep;
};
constexpr TPass Adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr TPass Progressive = {0, 0, 1, 1};

const uint8_t PngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

int ChannelsOf(int colorType)
{
    switch (colorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

// Each unfilter below keeps the bytes one pixel to the left (and up-left) in
// registers, one per byte of a pixel, so that each byte waits only on the
// byte of its own channel and the channels of a pixel run side by side.
template <int Bpp>
void UnfilterSub(uint8_t *r, qsizetype from, qsizetype to)
{
    uint8_t a[Bpp];
    for (int k = 0; k < Bpp; ++k)
        a[k] = r[from - Bpp + k];
    qsizetype i = from;
    for (; i + Bpp <= to; i += Bpp)
        for (int k = 0; k < Bpp; ++k)
            r[i + k] = a[k] = uint8_t(r[i + k] + a[k]);
    for (int k = 0; i < to; ++i, ++k)
        r[i] = uint8_t(r[i] + a[k]);
}

void UnfilterUp(uint8_t *r, const uint8_t *pr, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i)
        r[i] = uint8_t(r[i] + pr[i]);
}

template <int Bpp>
void UnfilterAverage(uint8_t *r, const uint8_t *pr, qsizetype from, qsizetype to)
{
    uint8_t a[Bpp];
    for (int k = 0; k < Bpp; ++k)
        a[k] = r[from - Bpp + k];
    qsizetype i = from;
    for (; i + Bpp <= to; i += Bpp)
        for (int k = 0; k < Bpp; ++k)
            r[i + k] = a[k] = uint8_t(r[i + k] + ((a[k] + pr[i + k]) >> 1));
    for (int k = 0; i < to; ++i, ++k)
        r[i] = uint8_t(r[i] + ((a[k] + pr[i]) >> 1));
}

template <int Bpp>
void UnfilterPaeth(uint8_t *r, const uint8_t *pr, qsizetype from, qsizetype to)
{
    uint8_t a[Bpp], c[Bpp];
    for (int k = 0; k < Bpp; ++k) {
        a[k] = r[from - Bpp + k];
        c[k] = pr[from - Bpp + k];
    }
    qsizetype i = from;
    for (; i + Bpp <= to; i += Bpp)
        for (int k = 0; k < Bpp; ++k) {
            const uint8_t b = pr[i + k];
            r[i + k] = a[k] = uint8_t(r[i + k] + PaethPredictor(a[k], b, c[k]));
            c[k] = b;
        }
    for (int k = 0; i < to; ++i, ++k)
        r[i] = uint8_t(r[i] + PaethPredictor(a[k], pr[i], c[k]));
}

#if defined(__SSE2__)
// Paeth for pixels of 3 and 4 bytes, one pixel at a time in 16-bit lanes and
// without branches (a photo's choice between left, up and upper-left is
// random, which a branch would mispredict). Each byte waits on the byte to its
// left, so the predictor is turned into thresholds on left made from up and
// upper-left alone, off that chain: with e = 3c - 2b (a left, b up, c
// upper-left), left wins when a <= min(b, e) or a >= max(b, e); between them
// up wins when a is on up's side of (3c - b) / 2, the midpoint included, and
// upper-left otherwise. Reads 4 bytes per pixel, so it stops 4 bytes before
// the end and leaves the rest to the byte loop.
template <int Bpp>
qsizetype UnfilterPaethSse2(uint8_t *r, const uint8_t *pr, qsizetype from, qsizetype to)
{
    const __m128i zero = _mm_setzero_si128();
    const auto load4 = [zero](const uint8_t *p) {
        int32_t v;
        std::memcpy(&v, p, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero);
    };
    qsizetype i = from;
    if (to - i < 4)
        return i;
    __m128i a = load4(r + i - Bpp), c = load4(pr + i - Bpp);
    for (; to - i >= 4; i += Bpp) {
        const __m128i b = load4(pr + i);
        const __m128i x = load4(r + i);
        // Off the chain: the thresholds.
        const __m128i m = _mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(c, c), c), b);  // 3c - b
        const __m128i e = _mm_sub_epi16(m, b);
        const __m128i lo = _mm_min_epi16(b, e), hi = _mm_max_epi16(b, e);
        const __m128i upAbove = _mm_cmpgt_epi16(b, c);  // all ones where b > c
        // b > c: upper-left below (m - 1) / 2 rounded down is left of the
        // midpoint; b < c: above m / 2 rounded down. Both as one compare.
        const __m128i t = _mm_srai_epi16(_mm_add_epi16(m, upAbove), 1);
        // On the chain: compares of a, then the pick.
        const __m128i between = _mm_and_si128(_mm_cmpgt_epi16(a, lo), _mm_cmpgt_epi16(hi, a));
        const __m128i upperLeft = _mm_xor_si128(_mm_cmpgt_epi16(a, t), upAbove);
        const __m128i upOrUpperLeft = _mm_or_si128(_mm_and_si128(upperLeft, c), _mm_andnot_si128(upperLeft, b));
        const __m128i nearest = _mm_or_si128(_mm_andnot_si128(between, a), _mm_and_si128(between, upOrUpperLeft));
        // Bytes wrap: add as bytes, the high byte of each lane stays 0.
        a = _mm_add_epi8(x, nearest);
        const uint32_t out = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(a, a)));
        if constexpr (Bpp == 4) {
            std::memcpy(r + i, &out, 4);
        } else {
            // Straight from the register (a 3-byte copy would go through memory).
            const uint16_t low = uint16_t(out);
            std::memcpy(r + i, &low, 2);
            r[i + 2] = uint8_t(out >> 16);
        }
        c = b;
    }
    return i;
}
#endif

template <int Bpp>
void UnfilterPaethFast(uint8_t *r, const uint8_t *pr, qsizetype from, qsizetype to)
{
#if defined(__SSE2__)
    if constexpr (Bpp == 3 || Bpp == 4)
        from = UnfilterPaethSse2<Bpp>(r, pr, from, to);
#endif
    UnfilterPaeth<Bpp>(r, pr, from, to);
}

template <int Bpp>
void UnfilterAs(int filterType, uint8_t *r, const uint8_t *pr, qsizetype from, qsizetype to)
{
    switch (filterType) {
    case 1: UnfilterSub<Bpp>(r, from, to); break;
    case 2: UnfilterUp(r, pr, from, to); break;
    case 3: UnfilterAverage<Bpp>(r, pr, from, to); break;
    case 4: UnfilterPaethFast<Bpp>(r, pr, from, to); break;
    default: break;
    }
}

} // namespace

void PngUnfilter(int filterType, int bytesPerPixel, uint8_t *row, const uint8_t *prior, qsizetype from,
                 qsizetype to)
{
    // Every pixel size a PNG can have: 1 to 8 bits of grey or index, 16-bit
    // grey and 8-bit grey-alpha, RGB, RGBA, 16-bit grey-alpha, RGB and RGBA.
    switch (bytesPerPixel) {
    case 1: UnfilterAs<1>(filterType, row, prior, from, to); break;
    case 2: UnfilterAs<2>(filterType, row, prior, from, to); break;
    case 3: UnfilterAs<3>(filterType, row, prior, from, to); break;
    case 4: UnfilterAs<4>(filterType, row, prior, from, to); break;
    case 6: UnfilterAs<6>(filterType, row, prior, from, to); break;
    case 8: UnfilterAs<8>(filterType, row, prior, from, to); break;
    default: Q_ASSERT(false); break;
    }
}

TPngStream::TPngStream(const QByteArray &fileData, QImage *bitmap) : FFile(fileData), FBitmap(bitmap) {}

bool TPngStream::CheckSignature()
{
    if (FFile.Remaining() < 8)
        return false;
    uint8_t sig[8];
    FFile.Read(sig, 8);
    return std::memcmp(sig, PngSignature, 8) == 0;
}

void TPngStream::TakeHeader(TBoundedReader &chunk)
{
    if (FHeaderSeen)
        throw TInvalid();  // a second header would resize the image under the rows
    FWidth = ReadBigEndian32(chunk);
    FHeight = ReadBigEndian32(chunk);
    FBitDepth = chunk.ReadU8();
    FColorType = chunk.ReadU8();
    FCompression = chunk.ReadU8();
    FFilter = chunk.ReadU8();
    FInterlace = chunk.ReadU8();

    // Every rule is checked; the last one that fails names the error.
    int error = -1;
    if (FWidth == 0)
        error = SPngZeroImageWidth;
    if (FHeight == 0)
        error = SPngZeroImageHeight;
    bool depthOk = false;
    switch (FColorType) {
    case 0: depthOk = FBitDepth == 1 || FBitDepth == 2 || FBitDepth == 4 || FBitDepth == 8 || FBitDepth == 16; break;
    case 2: case 4: case 6: depthOk = FBitDepth == 8 || FBitDepth == 16; break;
    case 3: depthOk = FBitDepth == 1 || FBitDepth == 2 || FBitDepth == 4 || FBitDepth == 8; break;
    default: break;
    }
    if (!depthOk)
        error = SPngBadBitDepthSetting;
    if (FColorType != 0 && FColorType != 2 && FColorType != 3 && FColorType != 4 && FColorType != 6)
        error = SPngBadColourTypeSetting;
    if (FCompression != 0)
        error = SPngUnknownCompressionMethod;
    if (FFilter != 0)
        error = SPngUnknownFilterMethod;
    if (FInterlace > 1)
        error = SPngUnknownInterlaceMethod;
    if (error >= 0)
        RaisePng(ResStringId(error));

    FBitsPerPixel = FBitDepth * ChannelsOf(FColorType);
    FBytesPerPixel = std::max(1, (FBitsPerPixel + 7) / 8);
    // Sizes beyond the cap, or that the data could never fill (deflate
    // expands at most 1032 to 1), are refused before anything is allocated;
    // the cap comes first, so that the counts below stay far within 64 bits.
    if (!PictureSizeAllowed(FWidth, FHeight))
        throw TInvalid();
    const qint64 minRawBytes = qint64(FWidth) * FHeight * FBitsPerPixel / 8;
    if (minRawBytes > qint64(FFile.Size()) * 1032 + 1024)
        throw TInvalid();
    *FBitmap = QImage(int(FWidth), int(FHeight), QImage::Format_RGB32);
    if (FBitmap->isNull())
        throw TInvalid();
    FBitmap->fill(0xFF000000u);
    const qsizetype rowBytes = (qsizetype(FWidth) * FBitsPerPixel + 7) / 8;
    FRow.assign(size_t(FBytesPerPixel + rowBytes), 0);
    FPrior.assign(size_t(FBytesPerPixel + rowBytes), 0);
    FHeaderSeen = true;
    MakeColors();
    FPass = 0;
    StartPass();
}

void TPngStream::ReadChunkHeader()
{
    if (FFile.AtEnd()) {
        FEnded = true;
        return;
    }
    const uint32_t length = ReadBigEndian32(FFile);
    if (length > 0x7FFFFFFF)
        throw EStreamError();
    FFile.Require(4 + qsizetype(length) + 4);
    uint8_t typeBytes[4];
    FFile.Read(typeBytes, 4);
    const char *data = FFile.Data().constData() + FFile.Position();
    uint32_t type;
    std::memcpy(&type, typeBytes, 4);
    FFile.Skip(length);
    const uint32_t crc = ReadBigEndian32(FFile);
    if (crc != PngChunkCrc(length, type, data))
        RaisePng(SPngBadChunkCRC);

    if (type == FourCharCode("IHDR")) {
        TBoundedReader header(QByteArray(data, length));
        TakeHeader(header);
    } else if (type == FourCharCode("PLTE")) {
        if (length % 3 != 0 || length / 3 > 256)
            RaisePng(SPngBadPLTEChunkLength);
        std::memcpy(FPalette, data, length);
        FPaletteCount = int(length / 3);
        if (FHeaderSeen)
            MakeColors();  // else the header makes them
    } else if (type == FourCharCode("IDAT")) {
        if (length == 0)
            return;
        if (!FHeaderSeen)
            throw TInvalid();  // image data before the header
        FChunkData = reinterpret_cast<const uint8_t *>(data);
        FChunkLeft = length;
    } else if (type == FourCharCode("IEND")) {
        FEnded = true;
    } else if (!(typeBytes[0] >= 'a' && typeBytes[0] <= 'z')) {
        RaisePng(SPngUnrecognizedCriticalTrunkType);
    }
}

bool TPngStream::Read(const uint8_t *&data, qsizetype &size)
{
    while (FChunkLeft == 0) {
        if (FEnded)
            return false;
        ReadChunkHeader();
    }
    data = FChunkData;
    size = FChunkLeft;
    FChunkData += FChunkLeft;
    FChunkLeft = 0;
    return true;
}

int TPngStream::ReadByte()
{
    while (FChunkLeft == 0) {
        if (FEnded)
            return -1;
        ReadChunkHeader();
    }
    --FChunkLeft;
    return *FChunkData++;
}

void TPngStream::StartPass()
{
    const int passes = FInterlace ? 7 : 1;
    // Passes that hold no pixel are not in the data: step over them.
    for (; FPass < passes; ++FPass) {
        const TPass &p = FInterlace ? Adam7[FPass] : Progressive;
        if (uint32_t(p.ColStart) >= FWidth || uint32_t(p.RowStart) >= FHeight)
            continue;
        FPassWidth = int((FWidth - p.ColStart + p.ColStep - 1) / p.ColStep);
        FRowLength = (qsizetype(FPassWidth) * FBitsPerPixel + 7) / 8;
        FY = p.RowStart;
        FAtFilterByte = true;
        // The first row of a pass has a zero prior row (the row buffer becomes it).
        std::fill(FRow.begin(), FRow.end(), 0);
        return;
    }
    FPass = 7;
}

void TPngStream::NextRow()
{
    const TPass &p = FInterlace ? Adam7[FPass] : Progressive;
    FAtFilterByte = true;
    FY += p.RowStep;
    if (uint32_t(FY) >= FHeight) {
        ++FPass;
        StartPass();
    }
}

void TPngStream::Write(const uint8_t *data, qsizetype size)
{
    while (size > 0) {
        if (FPass >= 7 || !FHeaderSeen)
            return;  // data past the last row are ignored
        if (FAtFilterByte) {
            const int ft = *data++;
            --size;
            if (ft > 4)
                throw TInvalid();
            FRow.swap(FPrior);
            FFilterType = ft;
            FRowFilled = 0;
            FPixelsDone = 0;
            FAtFilterByte = false;
            continue;
        }
        const qsizetype n = std::min(size, FRowLength - FRowFilled);
        const int bpp = FBytesPerPixel;
        uint8_t *r = FRow.data() + bpp;
        const uint8_t *pr = FPrior.data() + bpp;
        const qsizetype from = FRowFilled, to = FRowFilled + n;
        std::memcpy(r + from, data, size_t(n));
        PngUnfilter(FFilterType, bpp, r, pr, from, to);
        FRowFilled = to;
        data += n;
        size -= n;
        EmitPixels();
        if (FRowFilled == FRowLength)
            NextRow();
    }
}

void TPngStream::Blend(QRgb &pixel, int r, int g, int b, int a)
{
    // Alpha over the bitmap's pixel, per channel, in integers.
    const QRgb old = pixel;
    auto mix = [a](int fresh, int prev) { return a * fresh / 255 + prev - prev * a / 255; };
    pixel = qRgb(mix(r, qRed(old)), mix(g, qGreen(old)), mix(b, qBlue(old)));
}

void TPngStream::MakeColors()
{
    // Grey samples of less than 8 bits spread over 0..255; of 16 bits only the
    // high byte counts, so 8 and 16 bits both index the plain ramp.
    if (FColorType == 3) {
        for (int i = 0; i < FPaletteCount; ++i)
            FColors[i] = qRgb(FPalette[3 * i], FPalette[3 * i + 1], FPalette[3 * i + 2]);
        FColorCount = FPaletteCount;
    } else {
        const int levels = FBitDepth < 8 ? (1 << FBitDepth) - 1 : 255;
        for (int i = 0; i <= levels; ++i) {
            const int v = i * 255 / levels;
            FColors[i] = qRgb(v, v, v);
        }
        FColorCount = levels + 1;
    }
}

template <int Depth>
void TPngStream::EmitIndexed(const uint8_t *r, QRgb *line, int dx, int from, int to)
{
    for (int x = from; x < to; ++x) {
        int index;
        if constexpr (Depth == 16) {
            index = r[2 * x];
        } else if constexpr (Depth == 8) {
            index = r[x];
        } else {
            // Most significant bits first.
            const int bit = x * Depth;
            index = (r[bit >> 3] >> (8 - Depth - (bit & 7))) & ((1 << Depth) - 1);
        }
        if (index >= FColorCount) {
            FPixelsDone = x;
            RaisePng(SPngColourIndexOutOfRange);
        }
        line[x * dx] = FColors[index];
    }
}

void TPngStream::EmitPixels()
{
    const uint8_t *r = FRow.data() + FBytesPerPixel;
    const int available = FBitsPerPixel >= 8 ? int(FRowFilled / (FBitsPerPixel / 8))
                                               : int(std::min<qint64>(FPassWidth, FRowFilled * 8 / FBitsPerPixel));
    if (available <= FPixelsDone)
        return;
    const TPass &p = FInterlace ? Adam7[FPass] : Progressive;
    QRgb *line = reinterpret_cast<QRgb *>(FBitmap->scanLine(FY)) + p.ColStart;
    const int dx = p.ColStep;
    const int from = FPixelsDone;
    FPixelsDone = available;
    const int step = FBitDepth == 16 ? 2 : 1;  // of 16-bit samples only the high byte counts
    switch (FColorType) {
    case 0:
    case 3:
        switch (FBitDepth) {
        case 1: EmitIndexed<1>(r, line, dx, from, available); break;
        case 2: EmitIndexed<2>(r, line, dx, from, available); break;
        case 4: EmitIndexed<4>(r, line, dx, from, available); break;
        case 8: EmitIndexed<8>(r, line, dx, from, available); break;
        default: EmitIndexed<16>(r, line, dx, from, available); break;
        }
        break;
    case 2:
        if (step == 1 && dx == 1) {
            // The common case on its own, so the compiler sees the plain strides.
            for (int x = from; x < available; ++x)
                line[x] = qRgb(r[3 * x], r[3 * x + 1], r[3 * x + 2]);
        } else {
            for (int x = from; x < available; ++x) {
                const uint8_t *s = r + 3 * step * x;
                line[x * dx] = qRgb(s[0], s[step], s[2 * step]);
            }
        }
        break;
    case 4:
        for (int x = from; x < available; ++x) {
            const uint8_t *s = r + 2 * step * x;
            Blend(line[x * dx], s[0], s[0], s[0], s[step]);
        }
        break;
    case 6:
        for (int x = from; x < available; ++x) {
            const uint8_t *s = r + 4 * step * x;
            Blend(line[x * dx], s[0], s[step], s[2 * step], s[3 * step]);
        }
        break;
    default:
        break;
    }
}

// ---- TPngImage ----------------------------------------------------------------

TPngImage::TPngImage() = default;

TPngImage::~TPngImage() = default;

bool TPngImage::ReadSource(const uint8_t *&data, qsizetype &size)
{
    return FStream->Read(data, size);
}

void TPngImage::WriteDest(const uint8_t *data, qsizetype size)
{
    UpdateAdler32(FAdler, data, size_t(size));
    FStream->Write(data, size);
}

bool TPngImage::LoadPngFile(const QString &fileName)
{
    FileName = fileName;
    return LoadPngData(TBoundedReader::ReadFile(fileName, MaxFileSize));
}

bool TPngImage::LoadPngData(const QByteArray &data)
{
    TPngStream stream(data, &Bitmap);
    FStream = &stream;
    FAdler = 1;
    struct TReset {
        TPngImage *Self;
        ~TReset() { Self->FStream = nullptr; }
    } reset{this};
    try {
        if (!stream.CheckSignature())
            return false;
        const int cmf = stream.ReadByte();
        const int flg = cmf < 0 ? -1 : stream.ReadByte();
        if (flg < 0)
            return false;
        if ((cmf & 0x0F) != 8)
            RaisePng(SPngUnknownCompressionMethod);
        if ((cmf >> 4) >= 8)
            RaisePng(SPngWindowSizeLargerThan32K);
        if ((cmf * 256 + flg) % 31 != 0)
            return false;
        if (flg & 0x20)
            RaisePng(SPngFDICT1IsNotSupported);
        SetWindowBits((cmf >> 4) + 8);
        if (!Inflate())
            return false;
        uint32_t stored = 0;
        for (int i = 0; i < 4; ++i) {
            const int b = ReadByteAfterData();
            if (b < 0)
                return false;
            stored = (stored << 8) | uint32_t(b);
        }
        if (stored != FAdler)
            RaisePng(SPngBadADLER32Checksum);
        return stream.Complete();
    } catch (const TPngStream::TInvalid &) {
        return false;
    } catch (const EStreamError &) {
        return false;  // the file ends inside a chunk
    }
}

// ---- Writing ------------------------------------------------------------------

namespace {

// zlib's deflate at the highest level fed piece by piece: the same bytes as
// one compress2 call over the whole input, without holding that input.
class TDeflater {
public:
    TDeflater()
    {
        if (deflateInit(&FZ, 9) != Z_OK)
            throw std::bad_alloc();
        FOut.resize(64 * 1024);
    }
    ~TDeflater() { deflateEnd(&FZ); }
    TDeflater(const TDeflater &) = delete;
    TDeflater &operator=(const TDeflater &) = delete;

    void Write(const void *data, qsizetype size) { Run(data, size, Z_NO_FLUSH); }
    void Finish() { Run(nullptr, 0, Z_FINISH); }
    // The zlib stream so far: 2 header bytes, the deflate data and, once
    // finished, the Adler-32 trailer.
    qsizetype Size() const { return qsizetype(FZ.total_out); }
    QByteArray Take()
    {
        FOut.resize(Size());
        return std::move(FOut);
    }

private:
    void Run(const void *data, qsizetype size, int flush)
    {
        FZ.next_in = static_cast<Bytef *>(const_cast<void *>(data));
        FZ.avail_in = uInt(size);
        for (;;) {
            if (Size() == FOut.size())
                FOut.resize(FOut.size() * 2);
            FZ.next_out = reinterpret_cast<Bytef *>(FOut.data()) + Size();
            FZ.avail_out = uInt(std::min<qsizetype>(FOut.size() - Size(), 1 << 30));
            const int rc = deflate(&FZ, flush);
            if (rc == Z_STREAM_END)
                return;
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                throw std::bad_alloc(); // the stream's state is its own: memory is all it lacks
            // Without a flush, zlib keeps what it cannot yet code for the next piece.
            if (flush == Z_NO_FLUSH && FZ.avail_in == 0 && FZ.avail_out > 0)
                return;
        }
    }

    z_stream FZ{};
    QByteArray FOut;
};

// Runs task(0) to task(count - 1) on up to maxThreads threads, this one among
// them; the first failure is thrown once every task has ended.
void RunOnThreads(int count, int maxThreads, const std::function<void(int)> &task)
{
    std::vector<std::exception_ptr> failures(size_t(std::max(count, 0)));
    std::atomic<int> next = 0;
    const auto work = [&] {
        for (int i; (i = next++) < count;) {
            try {
                task(i);
            } catch (...) {
                failures[size_t(i)] = std::current_exception();
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        const int threads = std::clamp(std::min(int(std::thread::hardware_concurrency()), maxThreads), 1,
                                       std::max(count, 1));
        try {
            for (int i = 1; i < threads; ++i)
                helpers.emplace_back(work);
        } catch (const std::system_error &) {
            // Fewer threads: the tasks left run on those there are.
        }
        work();
    }
    for (const std::exception_ptr &failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

// A source longer than this is deflated in pieces of this length side by
// side, each primed with the 32 KB before it: still one stream of the whole,
// a few bytes longer, with the same bytes on every machine. Shorter sources
// make zlib's own stream.
constexpr qsizetype DeflatePieceSize = 256 << 10;
constexpr qsizetype DeflateWindowSize = 32 << 10;

// Raw deflate of one piece at level 9; a piece that is not the last ends on a
// byte boundary (an empty stored block) so that the next one follows it.
QByteArray DeflatePiece(const char *data, qsizetype size, qsizetype primed, bool last)
{
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    const auto end = qScopeGuard([&z] { deflateEnd(&z); });
    if (primed > 0 && deflateSetDictionary(&z, reinterpret_cast<const Bytef *>(data - primed), uInt(primed)) != Z_OK)
        throw std::bad_alloc();
    QByteArray out(qsizetype(deflateBound(&z, uLong(size))) + 64, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    z.avail_in = uInt(size);
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef *>(out.data()) + z.total_out;
        z.avail_out = uInt(out.size() - qsizetype(z.total_out));
        const int rc = deflate(&z, flush);
        if (rc == Z_STREAM_END || (!last && rc == Z_OK && z.avail_in == 0 && z.avail_out > 0))
            break;
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            throw std::bad_alloc(); // the stream's state is its own: memory is all it lacks
        out.resize(out.size() * 2);
    }
    out.resize(qsizetype(z.total_out));
    return out;
}

} // namespace

void DeflateRaw(const QByteArray &source, TStreamWriter &destination)
{
    const int pieces = int(std::max<qsizetype>(1, (source.size() + DeflatePieceSize - 1) / DeflatePieceSize));
    std::vector<QByteArray> packed(static_cast<size_t>(pieces));
    std::vector<uLong> adlers(static_cast<size_t>(pieces));
    const auto sizeOf = [&](int i) { return std::min(source.size() - i * DeflatePieceSize, DeflatePieceSize); };
    RunOnThreads(pieces, pieces, [&](int i) {
        const qsizetype at = i * DeflatePieceSize;
        const char *data = source.constData() + at;
        packed[size_t(i)] = DeflatePiece(data, sizeOf(i), std::min(at, DeflateWindowSize), i + 1 == pieces);
        adlers[size_t(i)] = adler32_z(adler32_z(0, nullptr, 0), reinterpret_cast<const Bytef *>(data), size_t(sizeOf(i)));
    });
    uLong adler = adlers[0];
    for (int i = 1; i < pieces; ++i)
        adler = adler32_combine(adler, adlers[size_t(i)], z_off_t(sizeOf(i)));
    qsizetype size = 4;
    for (const QByteArray &piece : packed)
        size += piece.size();
    destination.Reserve(size);
    for (const QByteArray &piece : packed)
        destination.Write(piece.constData(), piece.size());
    const uint32_t trailer = SwapBytes32(uint32_t(adler));
    destination.Write(&trailer, 4);
}

namespace {

constexpr int PngFilterTypes = 5;

// The zlib stream of the picture's rows each preceded by its filter type, for
// the filter type whose stream is smallest; ties keep the lower type. The
// types run side by side on up to five threads, rows made, filtered and
// deflated one at a time; a type stops as soon as a finished one beats it.
QByteArray SmallestFilteredStream(const TPixelRows &source, int bitsPerPixel, int height)
{
    constexpr qint64 Running = -1, Beaten = -2;
    std::array<std::atomic<qint64>, PngFilterTypes> sizes;
    for (auto &size : sizes)
        size = Running;
    std::array<QByteArray, PngFilterTypes> streams;
    // A finished type g beats f when f, already this long, cannot end up
    // smaller (or, below g, as small).
    const auto beaten = [&](int f, qint64 partial) {
        for (int g = 0; g < PngFilterTypes; ++g) {
            const qint64 size = sizes[size_t(g)].load();
            if (g != f && size >= 0 && (g < f ? partial >= size : partial > size))
                return true;
        }
        return false;
    };
    const qsizetype rowBytes = source.RowSize();
    const int rows = rowBytes > 0 ? height : 0;
    const auto deflateType = [&](int filter) {
        TPixelRows pixels = source;
        std::vector<uint8_t> filtered(static_cast<size_t>(rowBytes) + 1);
        filtered[0] = uint8_t(filter);
        TDeflater deflater;
        const uint8_t *prior = nullptr;
        for (int y = 0; y < rows; ++y) {
            if (beaten(filter, deflater.Size()))
                return Beaten;
            const uint8_t *row = pixels.Row(y);
            PngFilterRow(filter, bitsPerPixel, row, prior, filtered.data() + 1, rowBytes);
            deflater.Write(filtered.data(), qsizetype(filtered.size()));
            prior = row;
        }
        deflater.Finish();
        if (beaten(filter, deflater.Size()))
            return Beaten;
        streams[size_t(filter)] = deflater.Take();
        return qint64(streams[size_t(filter)].size());
    };
    // A type that fails stays unfinished: it beats none of the others.
    RunOnThreads(PngFilterTypes, PngFilterTypes,
                 [&](int filter) { sizes[size_t(filter)] = deflateType(filter); });
    int best = -1;
    for (int f = 0; f < PngFilterTypes; ++f)
        if (sizes[size_t(f)] >= 0 && (best < 0 || sizes[size_t(f)] < sizes[size_t(best)]))
            best = f;
    return std::move(streams[size_t(best)]);
}

} // namespace

void WritePng(TStreamWriter &stream, const QImage &bitmap, int32_t colorType)
{
    const bool rgb = colorType >= 3;
    const int depth = rgb ? 8 : GetPaletteBitDepth(bitmap);
    const int bitsPerPixel = rgb ? 24 : depth;
    const int width = bitmap.width(), height = bitmap.height();

    stream.Write(PngSignature, 8);
    uint8_t ihdr[13];
    const uint32_t w = SwapBytes32(uint32_t(width)), h = SwapBytes32(uint32_t(height));
    std::memcpy(ihdr, &w, 4);
    std::memcpy(ihdr + 4, &h, 4);
    ihdr[8] = uint8_t(depth);
    ihdr[9] = rgb ? 2 : 3;
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    WritePngChunk(stream, 13, FourCharCode("IHDR"), ihdr);

    if (colorType <= 3) {
        // Black, red, green, yellow; for 4 bits (and the suggested palette of
        // type 3) also blue, purple, cyan, white and eight more reds.
        static const uint8_t palette[16 * 3] = {
            0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 0, 0, 0, 255, 255, 0, 255, 0, 255, 255, 255, 255, 255,
            255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0};
        WritePngChunk(stream, depth == 2 ? 12 : 48, FourCharCode("PLTE"), palette);
    }

    QByteArray best = SmallestFilteredStream(TPixelRows(bitsPerPixel, bitmap), bitsPerPixel, height);
    const qsizetype rowBytes = PixelRowSize(bitsPerPixel, width);
    // The zlib stream's header goes: the IDAT's is made for the size of the
    // rows. Its Adler-32 trailer stays, the one the IDAT stream ends with.
    const qint64 uncompressed = qint64(height) * (rowBytes + 1);
    int cinfo = 0;
    while (cinfo < 7 && (qint64(1) << (cinfo + 8)) < uncompressed)
        ++cinfo;
    const int cmf = cinfo * 16 + 8;
    const int flg = (31 - (cmf * 256) % 31) % 31;
    best[0] = char(cmf);
    best[1] = char(flg);
    WritePngChunk(stream, uint32_t(best.size()), FourCharCode("IDAT"), best.constData());
    WritePngChunk(stream, 0, FourCharCode("IEND"), nullptr);
}

bool WritePngFile(const QString &fileName, const QImage &bitmap, int32_t colorType)
{
    TStreamWriter out;
    WritePng(out, bitmap, colorType);
    return TryWriteWholeFile(fileName, out.Data());
}
