/*
 * Registers the test font files with Qt's font database and returns the first family each defines,
 * throwing when a file cannot be loaded.
 */
#include "tests/support/testfont.h"

#include "tests/support/testsupport.h"

#include <QFontDatabase>
#include <QStringList>
#include <stdexcept>

namespace testsupport {
namespace {

QString Register(const QString &file)
{
    const int id = QFontDatabase::addApplicationFont(dataPath(file));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (id < 0 || families.isEmpty())
        throw std::runtime_error("cannot load test font " + file.toStdString());
    return families.first();
}

} // namespace

QString TestFontFamily()
{
    // The local static registers the font on the first call only. If Register throws, the static
    // stays uninitialised and the next call tries again.
    static const QString family = Register("lumatest.ttf");
    return family;
}

QString TestSignFontFamily()
{
    static const QString family = Register("jvttest.ttf");
    return family;
}

} // namespace testsupport
