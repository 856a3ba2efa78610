#pragma once
// Variable-code-width LZW of GIF images: roots, a clear and an end code,
// codes of at most 12 bits. The codec does the dictionary work; its byte,
// code and pixel sources and sinks are virtual, so that the GIF reader decodes
// straight into a bitmap and TLzwStream encodes packed pixels between streams.
#include "foundation/kqstream.h"

#include <cstdint>
#include <vector>

class TLzwCodec {
public:
    static constexpr int MaxCodeWidth = 12;
    static constexpr int MaxEntries = 1 << MaxCodeWidth;

    TLzwCodec();
    TLzwCodec(const TLzwCodec &) = default;
    TLzwCodec &operator=(const TLzwCodec &) = default;
    virtual ~TLzwCodec();

    // Next input byte, or -1 at the end.
    virtual int ReadByte();
    // Next code of the current width, packed least significant bit first into
    // the bytes of ReadByte; -1 when no bit is left (missing high bits of a
    // last, partial code read as 0).
    virtual int ReadCode();
    // One decoded value.
    virtual void WriteByte(int value);
    // Decodes codes until the end code (true) or until the codes run out or
    // are bad (false): a first code after a clear that is no root, a code
    // above the next free entry, or a minimum code size above 11. A full
    // dictionary stops growing and decoding goes on (a deferred clear).
    virtual bool Decode(int minCodeSize);
    // Next value to encode, or -1 at the end.
    virtual int ReadPixel();
    // One code of the current width.
    virtual void WriteCode(int code);
    // Encodes every value of ReadPixel (values are taken modulo 2^minCodeSize):
    // a clear code first, a clear code whenever the 12-bit dictionary is full,
    // the end code last. Nothing is written for a minimum code size above 11.
    virtual void Encode(int minCodeSize);

protected:
    int CodeWidth() const { return FCodeWidth; }
    void ResetCodeReader();
    // Decode's loop with its code source and value sink bound at compile
    // time, for readers that decode many pixels: codes.Next() gives the next
    // code at CodeWidth() (-1 at the end) and sink.Put(values, n) takes each
    // code's string from its root on and answers whether it takes more.
    // Decoding ends (true) when the sink is full: codes past it are not read.
    template <class Codes, class Sink>
    bool DecodeWith(int minCodeSize, Codes &codes, Sink &sink);

    int FCodeWidth = 0;

private:
    void ClearHash();
    int FindEntry(uint32_t key) const;
    void AddEntry(uint32_t key, int code);

    // The dictionary: prefix code (0xFFFF for a root) and suffix value of
    // each entry, with its first value and length for output.
    std::vector<uint16_t> FPrefix;
    std::vector<uint16_t> FSuffix;
    std::vector<uint16_t> FFirst;
    std::vector<uint16_t> FLength;
    std::vector<uint16_t> FStack;
    // The encoder's look-up of (prefix code, value) pairs: open addressing.
    static constexpr int HashSize = 8192;
    std::vector<uint32_t> FHashKey;  // key + 1; 0 = empty
    std::vector<uint16_t> FHashCode;
    // The code reader's buffered bits.
    uint32_t FReadBits = 0;
    int FReadCount = 0;
};

template <class Codes, class Sink>
bool TLzwCodec::DecodeWith(int minCodeSize, Codes &codes, Sink &sink)
{
    if (minCodeSize < 0 || minCodeSize > MaxCodeWidth - 1)
        return false;
    uint16_t *const prefix = FPrefix.data(), *const suffix = FSuffix.data(), *const first = FFirst.data(),
                   *const length = FLength.data(), *const stack = FStack.data();
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    const int firstFree = clear + 2;
    for (int i = 0; i < clear; ++i) {
        prefix[i] = 0xFFFF;
        suffix[i] = first[i] = uint16_t(i);
        length[i] = 1;
    }
    FCodeWidth = minCodeSize + 1;
    int next = firstFree;
    int prev = -1;
    // A string is spelled into the stack from its last value back to its root.
    const auto spell = [&](int code) {
        const int n = length[code];
        for (int c = code, i = n - 1; i >= 0; --i) {
            stack[i] = suffix[c];
            c = prefix[c];
        }
        return n;
    };
    for (;;) {
        const int code = codes.Next();
        if (code < 0)
            return false;
        if (code == end)
            return true;
        if (code == clear) {
            FCodeWidth = minCodeSize + 1;
            next = firstFree;
            prev = -1;
            continue;
        }
        if (prev < 0) {
            if (code > clear)
                return false; // a first code must be a root
            stack[0] = uint16_t(code);
            if (!sink.Put(stack, 1))
                return true;
            prev = code;
            continue;
        }
        int firstValue;
        bool more;
        if (code < next) {
            more = sink.Put(stack, spell(code));
            firstValue = first[code];
        } else if (code == next) {
            // The string being defined: the previous string plus its own first value.
            const int n = spell(prev);
            firstValue = first[prev];
            stack[n] = uint16_t(firstValue);
            more = sink.Put(stack, n + 1);
        } else {
            return false;
        }
        if (!more)
            return true;
        // A full dictionary stops growing until the encoder sends a clear code.
        if (next < MaxEntries) {
            prefix[next] = uint16_t(prev);
            suffix[next] = uint16_t(firstValue);
            first[next] = first[prev];
            length[next] = uint16_t(length[prev] + 1);
            ++next;
            if (next == (1 << FCodeWidth) && FCodeWidth < MaxCodeWidth)
                ++FCodeWidth;
        }
        prev = code;
    }
}

// Encodes packed pixels from one stream into codes in another (and decodes
// the other way): values are PixelBits wide, most significant bit first;
// codes are packed least significant bit first.
class TLzwStream : public TLzwCodec {
public:
    int PixelBits = 4;

    // Runs Encode with PixelBits as the minimum code size over the whole of
    // source and writes the last partial byte of codes (high bits 0).
    void EncodeStream(TBoundedReader &source, TStreamWriter &destination);
    // Runs Decode with PixelBits as the minimum code size; the decoded values
    // go to destination packed PixelBits wide (the last byte filled up with 0
    // bits). Result as Decode.
    bool DecodeStream(TBoundedReader &source, TStreamWriter &destination);

protected:
    int ReadPixel() override;
    void WriteCode(int code) override;
    int ReadCode() override;
    void WriteByte(int value) override;

private:
    void ResetBits();
    TBoundedReader *FSource = nullptr;
    TStreamWriter *FDestination = nullptr;
    uint32_t FOutBits = 0;
    int FOutCount = 0;
    uint32_t FInBits = 0;
    int FInCount = 0;
};
