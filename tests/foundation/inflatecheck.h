#pragma once
// Our inflate against zlib's raw inflate on the same bytes. Shared by the
// PNG tests, the replay of the inflate corpus and the inflate fuzz target.
#include "foundation/png.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <zlib.h>

// Inflates a byte array handed out in spans of spanSize bytes (all at once when 0).
class TMemoryInflate : public THuffmanStream {
public:
    TMemoryInflate(const QByteArray &input, qsizetype spanSize = 0) : FInput(input), FSpan(spanSize) {}
    QByteArray Output;

protected:
    bool ReadSource(const uint8_t *&data, qsizetype &size) override
    {
        if (FPos >= FInput.size())
            return false;
        data = reinterpret_cast<const uint8_t *>(FInput.constData()) + FPos;
        size = FSpan ? std::min(FSpan, FInput.size() - FPos) : FInput.size() - FPos;
        FPos += size;
        return true;
    }
    void WriteDest(const uint8_t *data, qsizetype size) override
    {
        Output.append(reinterpret_cast<const char *>(data), size);
    }

private:
    QByteArray FInput;
    qsizetype FSpan;
    qsizetype FPos = 0;
};

struct TInflateRun {
    bool Ok = false;    // the final block ended
    QByteArray Output;  // what was inflated, also on failure
    QString Message;    // our EPngError's text, or zlib's message
    bool Capped = false; // zlib only: stopped at the output cap, no verdict
};

inline TInflateRun OurInflateRaw(const QByteArray &stream, int windowBits = 15, qsizetype spanSize = 0)
{
    TInflateRun run;
    TMemoryInflate inf(stream, spanSize);
    inf.SetWindowBits(windowBits);
    try {
        run.Ok = inf.Inflate();
    } catch (const EPngError &e) {
        run.Message = e.Message();
    }
    run.Output = inf.Output;
    return run;
}

// zlib's raw inflate. In one call zlib lets a distance reach back over all of
// that call's output, whatever the window; below a 32 KB window the output
// from exactFrom on is therefore taken one byte a call, so that from there
// distances are held to the window as ours are.
inline TInflateRun ZlibInflateRaw(const QByteArray &stream, int windowBits = 15,
                                  qsizetype outputCap = 64 * 1024 * 1024, qsizetype exactFrom = 0)
{
    TInflateRun run;
    z_stream z{};
    if (inflateInit2(&z, -windowBits) != Z_OK) {
        run.Message = QStringLiteral("inflateInit2 failed");
        return run;
    }
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.constData()));
    z.avail_in = uInt(stream.size());
    qsizetype used = 0;
    int rc = Z_OK;
    for (;;) {
        const qsizetype step = windowBits >= 15 ? 64 * 1024 : used < exactFrom ? exactFrom - used : 1;
        if (used >= outputCap) {
            run.Capped = true;
            break;
        }
        if (used + step > run.Output.size())
            run.Output.resize(std::max(run.Output.size() + 64 * 1024, used + step));
        z.next_out = reinterpret_cast<Bytef *>(run.Output.data() + used);
        z.avail_out = uInt(step);
        rc = inflate(&z, Z_NO_FLUSH);
        used += step - qsizetype(z.avail_out);
        if (rc != Z_OK)
            break;
        if (z.avail_out != 0) {
            rc = Z_BUF_ERROR;  // the input ended inside the stream
            break;
        }
    }
    run.Output.resize(used);
    run.Ok = rc == Z_STREAM_END;
    if (!run.Ok && z.msg)
        run.Message = QString::fromLatin1(z.msg);
    inflateEnd(&z);
    return run;
}

// Refusals of zlib that our inflate, as the PNG reader needs it, does not
// make: incomplete code sets (a code that never comes raises "code not found"
// when it does) and alphabets declared longer than their valid symbols.
inline bool ZlibStricterThanUs(const QString &zlibMessage)
{
    return zlibMessage == QLatin1String("invalid code lengths set") ||
           zlibMessage == QLatin1String("invalid literal/lengths set") ||
           zlibMessage == QLatin1String("invalid distances set") ||
           zlibMessage == QLatin1String("too many length or distance symbols");
}

// Empty when our inflate agrees with zlib on the stream, else what differs:
// when zlib inflates the stream, ours gives the same bytes; when ours ends the
// final block, zlib gives the same bytes or refuses for a reason above; and
// whatever either does, neither writes a byte the other does not.
inline QString CompareInflateWithZlib(const QByteArray &stream, int windowBits = 15, qsizetype spanSize = 0,
                                      qsizetype outputCap = 64 * 1024 * 1024)
{
    const TInflateRun ours = OurInflateRaw(stream, windowBits, spanSize);
    // zlib at the full window first, as it is quick: it differs from zlib at
    // our window only in taking distances past our window. Where ours stopped
    // and zlib did not, zlib at our window decides, exact from that point.
    TInflateRun zlib = ZlibInflateRaw(stream, 15, outputCap);
    if (windowBits < 15 && zlib.Ok && !ours.Ok)
        zlib = ZlibInflateRaw(stream, windowBits, outputCap, ours.Output.size());
    const auto describe = [&](const char *what) {
        return QStringLiteral("%1 (window bits %2, span %3): ours %4 %5 bytes \"%6\", zlib %7 %8 bytes \"%9\"")
            .arg(QLatin1String(what))
            .arg(windowBits)
            .arg(spanSize)
            .arg(ours.Ok ? "ok" : "failed")
            .arg(ours.Output.size())
            .arg(ours.Message)
            .arg(zlib.Ok ? "ok" : "failed")
            .arg(zlib.Output.size())
            .arg(zlib.Message);
    };
    const qsizetype common = std::min(ours.Output.size(), zlib.Output.size());
    if (ours.Output.left(common) != zlib.Output.left(common))
        return describe("different bytes");
    if (zlib.Capped)
        return QString();
    if (zlib.Ok && (!ours.Ok || ours.Output.size() != zlib.Output.size()))
        return describe("zlib inflates it, ours does not or to other bytes");
    if (ours.Ok && !zlib.Ok && !ZlibStricterThanUs(zlib.Message))
        return describe("ours inflates it, zlib does not");
    return QString();
}

// One input of the inflate fuzz target and its corpus: the first byte chooses
// window bits 8 + (byte & 7) and input spans of (byte >> 3) bytes (0: all at
// once); the rest is the raw deflate stream. zlib's side stops at 1 MB, so
// that a small input that inflates to much stays quick.
inline QString CheckInflateInput(const QByteArray &input)
{
    if (input.isEmpty())
        return QString();
    const uint8_t how = uint8_t(input.at(0));
    return CompareInflateWithZlib(input.mid(1), 8 + (how & 7), how >> 3, 1024 * 1024);
}
