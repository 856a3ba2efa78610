// LZW codec: the documented byte example, round trips past a full dictionary,
// code widths shared by encoder and decoder, the KwKwK case, a deferred clear
// and bad codes.
#include "foundation/lzwcodec.h"

#include <gtest/gtest.h>
#include <map>
#include <random>

namespace {

// Feeds a script of codes to Decode and collects the decoded values.
class TScriptDecoder : public TLzwCodec {
public:
    explicit TScriptDecoder(std::vector<int> codes) : FCodes(std::move(codes)) {}
    std::vector<int> Values;

protected:
    int ReadCode() override { return FPos < FCodes.size() ? FCodes[FPos++] : -1; }
    void WriteByte(int value) override { Values.push_back(value); }

private:
    std::vector<int> FCodes;
    size_t FPos = 0;
};

// Encodes a list of values and records each code with its width.
class TRecordingEncoder : public TLzwCodec {
public:
    explicit TRecordingEncoder(std::vector<int> values) : FValues(std::move(values)) {}
    std::vector<std::pair<int, int>> Codes;  // code, width

protected:
    int ReadPixel() override { return FPos < FValues.size() ? FValues[FPos++] : -1; }
    void WriteCode(int code) override { Codes.emplace_back(code, CodeWidth()); }

private:
    std::vector<int> FValues;
    size_t FPos = 0;
};

// Replays recorded codes and checks that the decoder expects each at the width it was written with.
class TReplayDecoder : public TLzwCodec {
public:
    explicit TReplayDecoder(std::vector<std::pair<int, int>> codes) : FCodes(std::move(codes)) {}
    std::vector<int> Values;
    int WidthMismatches = 0;
    bool LastCodeWidthMatched = true;

protected:
    int ReadCode() override
    {
        if (FPos >= FCodes.size())
            return -1;
        const auto [code, width] = FCodes[FPos++];
        const bool match = width == CodeWidth();
        if (FPos == FCodes.size())
            LastCodeWidthMatched = match;
        else if (!match)
            ++WidthMismatches;
        return code;
    }
    void WriteByte(int value) override { Values.push_back(value); }

private:
    std::vector<std::pair<int, int>> FCodes;
    size_t FPos = 0;
};

// The encoder as a plain scan over the whole dictionary: the reference for the hashed one.
std::vector<std::pair<int, int>> ReferenceEncode(const std::vector<int> &values, int m)
{
    std::vector<std::pair<int, int>> out;
    const int clear = 1 << m, end = clear + 1;
    std::vector<std::pair<int, int>> dict;  // entries from clear + 2 on
    int width = m + 1;
    out.emplace_back(clear, width);
    int current = -1;
    for (int v : values) {
        if (current < 0) {
            current = v;
            continue;
        }
        int found = -1;
        for (size_t i = 0; i < dict.size(); ++i)
            if (dict[i] == std::pair{current, v}) {
                found = int(i) + clear + 2;
                break;
            }
        if (found >= 0) {
            current = found;
            continue;
        }
        out.emplace_back(current, width);
        const int next = clear + 2 + int(dict.size());
        if (next == (1 << width)) {
            if (width == 12) {
                out.emplace_back(clear, width);
                width = m + 1;
                dict.clear();
                current = v;
                continue;
            }
            ++width;
        }
        dict.emplace_back(current, v);
        current = v;
    }
    if (current >= 0)
        out.emplace_back(current, width);
    out.emplace_back(end, width);
    return out;
}

std::vector<int> RandomValues(size_t n, int m, uint32_t seed, bool repetitive)
{
    std::mt19937 rng(seed);
    std::vector<int> v;
    v.reserve(n);
    while (v.size() < n) {
        if (repetitive && v.size() > 20 && rng() % 3 == 0) {
            const size_t from = rng() % (v.size() - 10), len = 2 + rng() % 30;
            for (size_t i = 0; i < len && v.size() < n; ++i)
                v.push_back(v[from + i % 10]);
        } else {
            v.push_back(int(rng() % (1u << m)));
        }
    }
    return v;
}

} // namespace

TEST(Lzw, DocumentedExampleBytes)
{
    TLzwStream s;
    s.PixelBits = 2;
    TBoundedReader src(QByteArray(1, '\0'));  // four 2-bit zeros
    TStreamWriter dst;
    s.EncodeStream(src, dst);
    EXPECT_EQ(dst.Data().toHex(), QByteArray("8451"));

    TBoundedReader codes(dst.Data());
    TStreamWriter values;
    EXPECT_TRUE(s.DecodeStream(codes, values));
    EXPECT_EQ(values.Data().toHex(), QByteArray("00"));
}

TEST(Lzw, RoundTripsPastAFullDictionary)
{
    for (int m : {2, 3, 8}) {
        for (bool repetitive : {false, true}) {
            // Enough values for several dictionary resets; a multiple of 3
            // bytes so that whole values fill the source exactly.
            const size_t bytes = 3 * 4000;
            std::mt19937 rng(uint32_t(m * 10 + repetitive));
            QByteArray source;
            if (repetitive) {
                const auto v = RandomValues(bytes * 8 / size_t(m), m, uint32_t(m), true);
                uint32_t acc = 0;
                int n = 0;
                for (int x : v) {
                    acc = (acc << m) | uint32_t(x);
                    n += m;
                    while (n >= 8) {
                        n -= 8;
                        source.append(char(acc >> n));
                    }
                }
            } else {
                for (size_t i = 0; i < bytes; ++i)
                    source.append(char(rng()));
            }
            TLzwStream s;
            s.PixelBits = m;
            TBoundedReader src(source);
            TStreamWriter codes;
            s.EncodeStream(src, codes);

            TBoundedReader codeReader(codes.Data());
            TStreamWriter back;
            EXPECT_TRUE(s.DecodeStream(codeReader, back)) << "m " << m;
            EXPECT_EQ(back.Data(), source) << "m " << m << (repetitive ? " repetitive" : " random");
        }
    }
}

TEST(Lzw, HashedEncoderMatchesScanAndDecoderWidths)
{
    for (int m : {2, 3, 8}) {
        for (bool repetitive : {false, true}) {
            const auto values = RandomValues(30000, m, uint32_t(m + 100), repetitive);
            TRecordingEncoder enc(values);
            enc.Encode(m);
            EXPECT_EQ(enc.Codes, ReferenceEncode(values, m)) << "m " << m;
            int clears = 0;
            for (auto [code, width] : enc.Codes)
                clears += code == (1 << m);
            if (!repetitive) {
                EXPECT_GE(clears, 2) << "m " << m << ": the dictionary never filled";
            }

            TReplayDecoder dec(enc.Codes);
            EXPECT_TRUE(dec.Decode(m));
            EXPECT_EQ(dec.Values, values) << "m " << m;
            EXPECT_EQ(dec.WidthMismatches, 0) << "m " << m;
        }
    }
}

TEST(Lzw, KwKwKCase)
{
    // m = 2: clear, 1, then 6 = the next free entry: 1 then 1 1.
    TScriptDecoder d({4, 1, 6, 6, 5});
    EXPECT_TRUE(d.Decode(2));
    // The second 6 is a known entry by then: 1 1.
    EXPECT_EQ(d.Values, (std::vector<int>{1, 1, 1, 1, 1}));
    TScriptDecoder e({4, 2, 6, 7, 5});
    EXPECT_TRUE(e.Decode(2));
    EXPECT_EQ(e.Values, (std::vector<int>{2, 2, 2, 2, 2, 2}));
}

TEST(Lzw, DeferredClearKeepsDecoding)
{
    // m = 2 and root 3 over and over: the dictionary fills (4096 entries) and
    // the encoder sends no clear code; decoding goes on with the full table.
    std::vector<int> codes{4, 3};
    for (int i = 0; i < 5000; ++i)
        codes.push_back(3);
    codes.push_back(4000);  // an entry of the full table
    codes.push_back(4);     // clear after all
    codes.push_back(1);
    codes.push_back(5);
    TScriptDecoder d(codes);
    EXPECT_TRUE(d.Decode(2));
    ASSERT_EQ(d.Values.size(), 5001u + 2 + 1);  // entry 4000 = (3,3)... of length 2
    EXPECT_EQ(d.Values.back(), 1);
    EXPECT_EQ(d.Values[5001], 3);
}

TEST(Lzw, DocumentedExampleStream)
{
    // Clear, 0, 6 (KwKwK), 0, end at width 3: decodes to four zeros.
    TScriptDecoder d({4, 0, 6, 0, 5});
    EXPECT_TRUE(d.Decode(2));
    EXPECT_EQ(d.Values, (std::vector<int>{0, 0, 0, 0}));
}

TEST(Lzw, BadCodesEndTheDecode)
{
    struct Case {
        const char *name;
        std::vector<int> codes;
        int m;
        size_t valuesBefore;
    };
    const Case cases[] = {
        {"first code no root", {4, 6}, 2, 0},
        {"first code after a clear no root", {4, 1, 2, 4, 7}, 2, 2},
        {"code above the next free entry", {4, 1, 7}, 2, 1},
        {"codes run out", {4, 1, 2}, 2, 2},
        {"minimum code size 12", {4096, 0}, 12, 0},
        {"minimum code size 255", {0}, 255, 0},
    };
    for (const Case &c : cases) {
        TScriptDecoder d(c.codes);
        EXPECT_FALSE(d.Decode(c.m)) << c.name;
        EXPECT_EQ(d.Values.size(), c.valuesBefore) << c.name;
    }
}

TEST(Lzw, GarbageStreamsEndCleanly)
{
    // Random code bytes at every minimum code size: no crash, no hang.
    std::mt19937 rng(77);
    for (int m = 0; m <= 11; ++m) {
        for (int round = 0; round < 20; ++round) {
            QByteArray junk;
            for (int i = 0; i < 3000; ++i)
                junk.append(char(rng()));
            TLzwStream s;
            s.PixelBits = std::max(m, 1);
            TBoundedReader src(junk);
            TStreamWriter out;
            (void)s.DecodeStream(src, out);
        }
    }
    SUCCEED();
}
