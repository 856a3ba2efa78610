#include "platform/codepage.h"

#include "platform/exceptions.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <limits>
#include <optional>

namespace {

std::atomic<int> ActiveCodePage{CodePageWindows1252};

// ---- Windows-1252 ----------------------------------------------------------

// 0x80..0x9F; the rest of the page equals Latin-1.
const char16_t High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

int windows1252Byte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int i = 0; i < 32; ++i)
        if (High[i] == c)
            return 0x80 + i;
    return -1;
}

// ---- GBK through the C library's iconv ("CP936": GBK with the euro sign at 0x80)

// Where a byte that starts no GBK character is kept.
constexpr char16_t GbkByteEscape = 0xF700;

class TIconv {
public:
    TIconv(const char *to, const char *from) : FHandle(iconv_open(to, from))
    {
        if (FHandle == iconv_t(-1))
            throw EConvertError(QStringLiteral("The code page GBK (936) is not available on this system."));
    }
    ~TIconv() { iconv_close(FHandle); }
    TIconv(const TIconv &) = delete;
    TIconv &operator=(const TIconv &) = delete;

    // Converts from *in, moving it on; false with errno set when the input
    // stops at a sequence that has no conversion.
    bool Convert(char *&in, size_t &inLeft, char *&out, size_t &outLeft)
    {
        return iconv(FHandle, &in, &inLeft, &out, &outLeft) != size_t(-1);
    }

private:
    iconv_t FHandle;
};

// Appends the GBK bytes of one UTF-16 unit (not a surrogate); false when GBK
// has none.
bool appendGbk(TIconv &encoder, char16_t c, QByteArray &out)
{
    if (c < 0x80) {
        out.append(char(c));
        return true;
    }
    if (c >= GbkByteEscape + 0x80 && c <= GbkByteEscape + 0xFF) {
        out.append(char(c - GbkByteEscape));
        return true;
    }
    char in[2] = {char(c & 0xFF), char(c >> 8)};
    char bytes[8];
    char *inp = in, *outp = bytes;
    size_t inLeft = 2, outLeft = sizeof bytes;
    if (!encoder.Convert(inp, inLeft, outp, outLeft))
        return false;
    out.append(bytes, qsizetype(outp - bytes));
    return true;
}

QString fromGbk(const char *data, qsizetype size)
{
    TIconv decoder("UTF-16LE", "CP936");
    // One unit at most per byte.
    QString out(size, Qt::Uninitialized);
    char *in = const_cast<char *>(data);
    size_t inLeft = size_t(size);
    char *outp = reinterpret_cast<char *>(out.data());
    size_t outLeft = size_t(size) * 2;
    while (inLeft > 0) {
        if (decoder.Convert(in, inLeft, outp, outLeft))
            break;
        // A byte that starts no character (a lead byte without its trail
        // byte, 0xFF) is kept on its own; decoding goes on after it.
        const char16_t escaped = GbkByteEscape + uint8_t(*in);
        std::memcpy(outp, &escaped, 2);
        outp += 2;
        outLeft -= 2;
        ++in;
        --inLeft;
    }
    out.truncate(qsizetype(outp - reinterpret_cast<char *>(out.data())) / 2);
    return out;
}

QString nameOf(char32_t c)
{
    const QString code = QStringLiteral("U+%1").arg(QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    if (c >= 0xD800 && c <= 0xDFFF)  // half of a pair: not showable alone
        return code;
    return QStringLiteral("\"%1\" (%2)").arg(QString::fromUcs4(&c, 1), code);
}

QString problemMessage(char32_t c)
{
    const bool gbk = ActiveCodePage.load() == CodePageGbk;
    return QStringLiteral("The character %1 cannot be stored: the program's code page (%2) has no such character.")
        .arg(nameOf(c), gbk ? QStringLiteral("GBK") : QStringLiteral("Windows-1252"));
}

// Converts text to the code page in use, at most maxBytes of it, whole
// characters only. A character without bytes: lossy gives '?', else the
// result is empty and *refused holds the character.
QByteArray encode(const QString &text, qsizetype maxBytes, bool lossy, char32_t *refused)
{
    QByteArray out;
    out.reserve(std::min(text.size(), maxBytes));
    const bool gbk = ActiveCodePage.load() == CodePageGbk;
    std::optional<TIconv> encoder;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const qsizetype before = out.size();
        bool ok;
        if (!gbk) {
            const int b = windows1252Byte(c);
            ok = b >= 0;
            if (ok)
                out.append(char(b));
        } else if (QChar::isSurrogate(c)) {
            ok = false;  // GBK holds no character outside the first plane
        } else {
            if (!encoder && c >= 0x80)
                encoder.emplace("CP936", "UTF-16LE");
            ok = appendGbk(*encoder, c, out);
        }
        if (!ok) {
            if (!lossy) {
                if (refused) {
                    const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate();
                    *refused = pair ? QChar::surrogateToUcs4(c, text[i + 1].unicode()) : char32_t(c);
                }
                return QByteArray();
            }
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
            out.append('?');
        }
        if (out.size() > maxBytes) {
            out.truncate(before);
            break;
        }
    }
    return out;
}

}  // namespace

int CodePageOfLocale(int32_t locale)
{
    return locale == 2052 ? CodePageGbk : CodePageWindows1252;
}

int AnsiCodePage()
{
    return ActiveCodePage.load();
}

void SetAnsiCodePage(int codePage)
{
    ActiveCodePage.store(codePage == CodePageGbk ? CodePageGbk : CodePageWindows1252);
}

QString AnsiTextProblem(const QString &text)
{
    char32_t refused = 0;
    const qsizetype all = std::numeric_limits<qsizetype>::max();
    if (encode(text, all, false, &refused).isEmpty() && refused != 0)
        return problemMessage(refused);
    return QString();
}

bool IsAnsiText(const QString &text)
{
    return AnsiTextProblem(text).isEmpty();
}

void CheckAnsiText(const QString &text)
{
    const QString problem = AnsiTextProblem(text);
    if (!problem.isEmpty())
        throw EConvertError(problem);
}

QByteArray ToAnsi(const QString &text, qsizetype maxBytes)
{
    char32_t refused = 0;
    QByteArray bytes = encode(text, maxBytes, false, &refused);
    if (refused != 0)
        throw EConvertError(problemMessage(refused));
    return bytes;
}

QByteArray ToAnsi(const QString &text)
{
    return ToAnsi(text, std::numeric_limits<qsizetype>::max());
}

QByteArray ToAnsiLossy(const QString &text)
{
    return encode(text, std::numeric_limits<qsizetype>::max(), true, nullptr);
}

QString FromAnsi(const char *data, qsizetype size)
{
    if (ActiveCodePage.load() == CodePageGbk) {
        qsizetype i = 0;
        while (i < size && uint8_t(data[i]) < 0x80)
            ++i;
        if (i < size)
            return fromGbk(data, size);
    }
    return FromWindows1252(data, size);
}

QString FromWindows1252(const char *data, qsizetype size)
{
    QString out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        const auto b = uint8_t(data[i]);
        out[i] = QChar(b >= 0x80 && b < 0xA0 ? High[b - 0x80] : char16_t(b));
    }
    return out;
}

QString FromAnsi(const QByteArray &bytes)
{
    return FromAnsi(bytes.constData(), bytes.size());
}
