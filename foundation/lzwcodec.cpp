/*
 * Implements the LZW codec's encoder, its least-significant-bit-first code reader and the
 * encoder's hash dictionary, plus TLzwStream, which binds the virtual hooks to a bounded reader
 * and a stream writer. Encode pulls values from ReadPixel, looks up (string code, value) pairs in
 * the hash table and emits codes through WriteCode. Decode resets the code reader and runs
 * DecodeWith, which pulls codes through ReadCode and hands each decoded value to WriteByte. The
 * base hooks read -1 and write nothing, so a subclass overrides them. TLzwStream packs pixels most
 * significant bit first and codes least significant bit first; its two entry points clear its bit
 * buffers and stream pointers both before and after each run.
 */
#include "foundation/lzwcodec.h"

#include <algorithm>

// The dictionary arrays hold one slot per 12-bit code; the stack has one slot more because a code
// equal to the next free entry appends a value after a spelled string.
TLzwCodec::TLzwCodec()
    : FPrefix(MaxEntries), FSuffix(MaxEntries), FFirst(MaxEntries), FLength(MaxEntries), FStack(MaxEntries + 1),
      FHashKey(HashSize), FHashCode(HashSize)
{
}

TLzwCodec::~TLzwCodec() = default;

int TLzwCodec::ReadByte() { return -1; }

void TLzwCodec::WriteByte(int) {}

int TLzwCodec::ReadPixel() { return -1; }

void TLzwCodec::WriteCode(int) {}

void TLzwCodec::ResetCodeReader()
{
    FReadBits = 0;
    FReadCount = 0;
}

// Example at width 9: bytes 0xAB then 0x01 give FReadBits 0x1AB with 16 bits, so the code is 0x1AB
// and 7 bits stay buffered for the next code.
int TLzwCodec::ReadCode()
{
    while (FReadCount < FCodeWidth) {
        const int b = ReadByte();
        if (b < 0) {
            if (FReadCount == 0)
                return -1;
            FReadCount = FCodeWidth;  // the missing bits count as 0
            break;
        }
        FReadBits |= uint32_t(b & 0xFF) << FReadCount;
        FReadCount += 8;
    }
    const int code = int(FReadBits & ((1u << FCodeWidth) - 1));
    FReadBits >>= FCodeWidth;
    FReadCount -= FCodeWidth;
    return code;
}

bool TLzwCodec::Decode(int minCodeSize)
{
    // The virtual sources and sinks, a code and a value at a time.
    struct TVirtualCodes {
        TLzwCodec &Codec;
        int Next() { return Codec.ReadCode(); }
    };
    struct TVirtualValues {
        TLzwCodec &Codec;
        bool Put(const uint16_t *values, int n)
        {
            for (int i = 0; i < n; ++i)
                Codec.WriteByte(values[i]);
            return true;
        }
    };
    // Without this reset, bits left over from an earlier run would start the first code.
    ResetCodeReader();
    TVirtualCodes codes{*this};
    TVirtualValues values{*this};
    return DecodeWith(minCodeSize, codes, values);
}

void TLzwCodec::ClearHash()
{
    std::fill(FHashKey.begin(), FHashKey.end(), 0u);
}

int TLzwCodec::FindEntry(uint32_t key) const
{
    // The top 13 bits of a multiplicative hash pick a slot in 0..8191. The probe always ends
    // because Encode clears the table before it holds more than 4096 entries, so at least half of
    // the slots stay empty.
    uint32_t slot = (key * 2654435761u) >> (32 - 13);
    for (;;) {
        const uint32_t k = FHashKey[slot];
        if (k == 0)
            return -1;
        // Keys are stored plus 1, so the key 0 (string 0 followed by value 0) is not taken for an
        // empty slot.
        if (k == key + 1)
            return FHashCode[slot];
        slot = (slot + 1) & (HashSize - 1);
    }
}

void TLzwCodec::AddEntry(uint32_t key, int code)
{
    uint32_t slot = (key * 2654435761u) >> (32 - 13);
    while (FHashKey[slot] != 0)
        slot = (slot + 1) & (HashSize - 1);
    FHashKey[slot] = key + 1;
    FHashCode[slot] = uint16_t(code);
}

void TLzwCodec::Encode(int minCodeSize)
{
    if (minCodeSize < 0 || minCodeSize > MaxCodeWidth - 1)
        return;
    // Example: minCodeSize 4 gives clear 16, end 17, first free code 18 and codes starting 5 bits
    // wide.
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    const int firstFree = clear + 2;
    FCodeWidth = minCodeSize + 1;
    int next = firstFree;
    ClearHash();
    WriteCode(clear);
    int current = -1;
    for (int value; (value = ReadPixel()) >= 0;) {
        value &= clear - 1;
        if (current < 0) {
            current = value;  // a first value finds its root
            continue;
        }
        // A code and a value are both below 4096, so 12 bits each make a unique 24-bit key.
        const uint32_t key = (uint32_t(current) << MaxCodeWidth) | uint32_t(value);
        const int found = FindEntry(key);
        if (found >= 0) {
            current = found;
            continue;
        }
        WriteCode(current);
        // The next free code no longer fits the width. The encoder widens, or at 12 bits sends a
        // clear code, restarts the dictionary and begins a new string with the pending value.
        if (next == (1 << FCodeWidth)) {
            if (FCodeWidth == MaxCodeWidth) {
                WriteCode(clear);
                FCodeWidth = minCodeSize + 1;
                next = firstFree;
                ClearHash();
                current = value;
                continue;
            }
            ++FCodeWidth;
        }
        AddEntry(key, next++);
        current = value;
    }
    // An empty input writes only the clear and end codes.
    if (current >= 0)
        WriteCode(current);
    WriteCode(end);
}

// ---- TLzwStream ---------------------------------------------------------------

void TLzwStream::ResetBits()
{
    FOutBits = FInBits = 0;
    FOutCount = FInCount = 0;
}

// Most significant bits first: with 4-bit pixels, the byte 0xA7 yields 0xA and then 0x7.
int TLzwStream::ReadPixel()
{
    while (FInCount < PixelBits) {
        if (FSource->AtEnd())
            return -1;
        FInBits = (FInBits << 8) | FSource->ReadU8();
        FInCount += 8;
    }
    FInCount -= PixelBits;
    return int((FInBits >> FInCount) & ((1u << PixelBits) - 1));
}

void TLzwStream::WriteCode(int code)
{
    FOutBits |= uint32_t(code) << FOutCount;
    FOutCount += CodeWidth();
    while (FOutCount >= 8) {
        FDestination->WriteU8(uint8_t(FOutBits));
        FOutBits >>= 8;
        FOutCount -= 8;
    }
}

int TLzwStream::ReadCode()
{
    while (FInCount < CodeWidth()) {
        if (FSource->AtEnd()) {
            if (FInCount == 0)
                return -1;
            FInCount = CodeWidth();  // the missing bits count as 0
            break;
        }
        FInBits |= uint32_t(FSource->ReadU8()) << FInCount;
        FInCount += 8;
    }
    const int code = int(FInBits & ((1u << CodeWidth()) - 1));
    FInBits >>= CodeWidth();
    FInCount -= CodeWidth();
    return code;
}

void TLzwStream::WriteByte(int value)
{
    // A final partial byte is written by DecodeStream, shifted to the top.
    FOutBits = (FOutBits << PixelBits) | (uint32_t(value) & ((1u << PixelBits) - 1));
    FOutCount += PixelBits;
    while (FOutCount >= 8) {
        FOutCount -= 8;
        FDestination->WriteU8(uint8_t(FOutBits >> FOutCount));
    }
}

void TLzwStream::EncodeStream(TBoundedReader &source, TStreamWriter &destination)
{
    ResetBits();
    FSource = &source;
    FDestination = &destination;
    Encode(PixelBits);
    if (FOutCount > 0)
        destination.WriteU8(uint8_t(FOutBits));
    ResetBits();
    FSource = nullptr;
    FDestination = nullptr;
}

bool TLzwStream::DecodeStream(TBoundedReader &source, TStreamWriter &destination)
{
    ResetBits();
    FSource = &source;
    FDestination = &destination;
    const bool ok = Decode(PixelBits);
    // Example with 4-bit values: one leftover value 0x5 is written as 0x50.
    if (FOutCount > 0)
        destination.WriteU8(uint8_t(FOutBits << (8 - FOutCount)));
    ResetBits();
    FSource = nullptr;
    FDestination = nullptr;
    return ok;
}
