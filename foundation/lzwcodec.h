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

    int FCodeWidth = 0;

private:
    void OutputString(int code);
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
