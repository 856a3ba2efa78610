#include "platform/codepage.h"

#include "platform/exceptions.h"

namespace {
// 0x80..0x9F; the rest of the page equals Latin-1.
const char16_t High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

int toByte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int i = 0; i < 32; ++i)
        if (High[i] == c)
            return 0x80 + i;
    return -1;
}
}

bool IsAnsiText(const QString &text)
{
    for (QChar c : text)
        if (toByte(c.unicode()) < 0)
            return false;
    return true;
}

QByteArray ToAnsi(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const int b = toByte(c.unicode());
        if (b < 0)
            throw EConvertError(QStringLiteral("The character \"%1\" (U+%2) cannot be stored in this text.")
                                    .arg(c)
                                    .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'))));
        out.append(char(b));
    }
    return out;
}

QByteArray ToAnsiLossy(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const int b = toByte(c.unicode());
        out.append(b < 0 ? '?' : char(b));
    }
    return out;
}

QString FromAnsi(const char *data, qsizetype size)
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
