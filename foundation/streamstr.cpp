#include "foundation/streamstr.h"

#include "platform/codepage.h"

void WriteShortStr(TStreamWriter &stream, const QString &text)
{
    const QByteArray bytes = ToAnsi(text).left(255);
    stream.WriteU8(uint8_t(bytes.size()));
    stream.WriteBytes(bytes);
}

void ReadShortStr(TBoundedReader &stream, QString &text)
{
    const uint8_t n = stream.ReadU8();
    if (n > 0)
        text = FromAnsi(stream.ReadBytes(n));
}

void WriteWordStr(TStreamWriter &stream, const QString &text)
{
    const QByteArray bytes = ToAnsi(text);
    if (bytes.size() > 0xFFFF)
        throw EConvertError(QStringLiteral("The text is too long to store (%1 bytes, at most 65535).").arg(bytes.size()));
    stream.WriteU16(uint16_t(bytes.size()));
    stream.WriteBytes(bytes);
}

void ReadWordStr(TBoundedReader &stream, QString &text)
{
    const uint16_t n = stream.ReadU16();
    if (n > 0)
        text = FromAnsi(stream.ReadBytes(n));
}

void WriteWideStr(TStreamWriter &stream, const QString &text)
{
    stream.WriteU32(uint32_t(text.size()));
    for (QChar c : text)
        stream.WriteU16(c.unicode());
}

void ReadWideStr(TBoundedReader &stream, QString &text)
{
    const uint32_t n = stream.ReadU32();
    stream.Require(qsizetype(n) * 2);
    QString s(qsizetype(n), Qt::Uninitialized);
    for (uint32_t i = 0; i < n; ++i)
        s[i] = QChar(stream.ReadU16());
    text = s;
}
