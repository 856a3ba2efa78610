#pragma once
// Helpers of the installation tests.
#include "platform/exceptions.h"

#include <QByteArray>
#include <QString>

namespace installtest {

// The message of the Exception f raised, or "<no failure>".
template <class F>
QString messageOf(F f)
{
    try {
        f();
    } catch (const Exception &e) {
        return e.Message();
    }
    return QStringLiteral("<no failure>");
}

// A firmware image of size bytes (at least 8) behind the firmware signature.
inline QByteArray firmware(int size, int seed = 13)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * seed + i / 256) & 0xFF);
    b.replace(0, 8, QByteArray("\x89PE5S\x0A\x1A\x0A", 8));
    return b;
}

// A sign font file with its name, from the file layout.
inline QByteArray kqf(const QByteArray &name)
{
    auto u32 = [](uint32_t v) {
        const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        return QByteArray(b, 4);
    };
    auto chunk = [&](const char *type, const QByteArray &data) {
        return u32(uint32_t(data.size())) + QByteArray(type, 4) + data + u32(0);
    };
    return QByteArray("\x89KQF\r\n\x1a\n", 8) + chunk("tEXt", "FontName" + QByteArray(1, '\0') + name) +
           chunk("FDAT", QByteArray(40, 'g')) + chunk("FEND", {});
}

}  // namespace installtest
