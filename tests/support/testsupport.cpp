#include "tests/support/testsupport.h"

#include "platform/settings.h"

#include <QFile>
#include <QSettings>
#include <algorithm>
#include <exception>
#include <sys/resource.h>

namespace testsupport {
QString dataPath(const QString &name)
{
    return QStringLiteral(LUMACOR_TEST_DATA) + "/" + name;
}

QByteArray fromHex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

std::string withinAddressSpace(qint64 room, const std::function<void()> &step)
{
    std::string raised;
    const auto run = [&] {
        try {
            step();
        } catch (const std::exception &e) {
            raised = e.what();
        }
    };
#if defined(__SANITIZE_ADDRESS__)
    (void)room;
    run();
#else
    qint64 used = -1;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmSize:"))
                used = line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    rlimit saved{};
    if (used <= 0 || getrlimit(RLIMIT_AS, &saved) != 0)
        return "no limit";
    rlimit limit = saved;
    limit.rlim_cur = std::min<rlim_t>(saved.rlim_max, rlim_t(used + room));
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        return "no limit";
    run();
    setrlimit(RLIMIT_AS, &saved);
#endif
    return raised;
}

void resetProgramState()
{
    QSettings settings(RegistryKey::FileName(), QSettings::IniFormat);
    settings.clear();
    settings.sync();
}
}
