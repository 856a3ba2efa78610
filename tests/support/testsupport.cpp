/*
 * Gives the tests ways to read and write fixture files, measure processor time, and read /proc
 * counters. It also builds GIF streams of many tiny frames, counts opens of a file through
 * inotify, and runs a step under a lowered address-space limit. Apart from OpenCounter's
 * descriptor and count, the helpers keep no state; withinAddressSpace changes process-wide limits
 * around its step.
 */
#include "tests/support/testsupport.h"

#include "platform/settings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <algorithm>
#include <exception>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

namespace testsupport {
QString dataPath(const QString &name)
{
    return QStringLiteral(LUMACOR_TEST_DATA) + "/" + name;
}

QByteArray fromHex(const char *hex)
{
    // Spaces go first: "FF C0 01" becomes "FFC001", which gives the three bytes 0xFF 0xC0 0x01.
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList corpusFaults(const QString &folder, const std::function<QString(const QByteArray &)> &check)
{
    // The folder is taken one level above the fixtures, so it is relative to the tests directory.
    // Names are sorted so faults come in a stable order.
    const QDir dir(QStringLiteral(LUMACOR_TEST_DATA "/../") + folder);
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    if (names.isEmpty())
        return {dir.path() + QStringLiteral(": no inputs")};
    QStringList faults;
    for (const QString &name : names) {
        QFile file(dir.filePath(name));
        // An unreadable file counts as a fault without check being called.
        const QString fault = file.open(QIODevice::ReadOnly) ? check(file.readAll()) : QStringLiteral("cannot be read");
        if (!fault.isEmpty())
            faults << name + QStringLiteral(": ") + fault;
    }
    return faults;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Truncate drops the old content, so a shorter file leaves no tail. A short write returns
    // false.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

static std::chrono::nanoseconds processorNanoseconds()
{
    timespec now{};
    // CLOCK_PROCESS_CPUTIME_ID sums the processor time of all the process's threads.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::chrono::milliseconds processorTime()
{
    // duration_cast truncates, so 1.9 ms reads as 1 ms.
    return std::chrono::duration_cast<std::chrono::milliseconds>(processorNanoseconds());
}

TLeastCosts leastOfInterleaved(int rounds, const std::function<void(int)> &a, const std::function<void(int)> &b)
{
    const auto timed = [](const std::function<void(int)> &step, int round) {
        const auto start = processorNanoseconds();
        step(round);
        return processorNanoseconds() - start;
    };
    // Starting at the maximum makes the first round's times the first minima. With zero rounds,
    // both stay at the maximum.
    TLeastCosts least{std::chrono::nanoseconds::max(), std::chrono::nanoseconds::max()};
    for (int round = 0; round < rounds; ++round) {
        // A is timed before B in every round. The two minima may come from different rounds.
        least.A = std::min(least.A, timed(a, round));
        least.B = std::min(least.B, timed(b, round));
    }
    return least;
}

qint64 bytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

QByteArray tinyFramesGif(int w, int h, int frames)
{
    QByteArray gif("GIF89a");
    // Each dimension is written as 16-bit little-endian: 300 becomes 0x2C then 0x01.
    for (int v : {w, h})
        gif.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    gif.append(QByteArray::fromHex("a10000" "000000" "ff0000" "00ff00" "ffff00"));
    // Descriptor 1 x 1 at (0, 0), minimum code size 2, codes clear, 1, end.
    const QByteArray frame = QByteArray::fromHex("2c000000000100010000" "02024c0100");
    const qsizetype head = gif.size();
    // Sized once for all frames plus the one-byte trailer, so a million frames do not grow the
    // array a million times.
    gif.resize(head + frame.size() * frames + 1);
    char *p = gif.data() + head;
    for (int i = 0; i < frames; ++i, p += frame.size())
        std::memcpy(p, frame.constData(), size_t(frame.size()));
    *p = ';';
    return gif;
}

OpenCounter::OpenCounter(const QString &path)
{
    // Closes are watched too: two opens in a row with nothing between would
    // come as one event.
    FFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (FFd >= 0 && inotify_add_watch(FFd, QFile::encodeName(path).constData(), IN_OPEN | IN_CLOSE) < 0) {
        ::close(FFd);
        // With FFd at -1, Opens reports -1 and the destructor closes nothing.
        FFd = -1;
    }
}

OpenCounter::~OpenCounter()
{
    if (FFd >= 0)
        ::close(FFd);
}

int OpenCounter::Opens()
{
    if (FFd < 0)
        return -1;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        // The descriptor is non-blocking, so read fails once the queue is empty and the drain
        // ends. FOpens keeps the total across calls.
        const ssize_t n = ::read(FFd, buffer, sizeof buffer);
        if (n <= 0)
            return FOpens;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->mask & IN_OPEN)
                ++FOpens;
            // Events vary in length: the fixed header plus len bytes of name.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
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
    // Threads that start under the limit (Qt converts large pictures on a
    // pool) share the heaps there are: each new one would reserve 64 MB of
    // address space that holds nothing.
    mallopt(M_ARENA_MAX, 1);
    rlimit limit = saved;
    // The soft limit is current use plus room, capped at the hard limit, which it may not exceed.
    // For example, 200 MB used plus 64 MB of room gives 264 MB.
    limit.rlim_cur = std::min<rlim_t>(saved.rlim_max, rlim_t(used + room));
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        return "no limit";
    run();
    // run catches a std::exception from step, so the saved limit is put back after such a throw
    // too.
    setrlimit(RLIMIT_AS, &saved);
#endif
    return raised;
}

QByteArray onePixelFramesGif(int width, int height, int frames)
{
    QByteArray gif("GIF89a");
    const auto u16 = [&gif](int v) { gif.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    u16(width);
    u16(height);
    // The packed field, background index and aspect ratio, as a GIF89a screen descriptor lays them
    // out after the size.
    gif.append(char(0xA1)).append(char(0)).append(char(0));
    gif.append(QByteArray::fromHex("000000" "ff0000" "00ff00" "ffff00"));
    for (int i = 0; i < frames; ++i) {
        gif.append(QByteArray::fromHex("21f904" "08" "0400" "00" "00")); // disposal 2, 4/100 s
        gif.append(char(0x2C));
        // qint64 keeps i * 37 from overflowing int at large frame counts. With width 100 and i =
        // 3, x = 111 % 100 = 11.
        u16(int(qint64(i) * 37 % width));
        u16(int(qint64(i) * 11 % height));
        u16(1);
        u16(1);
        gif.append(char(0));
        // Minimum code size 2; clear (4), the index, end (5) in 3 bits each.
        const int codes = 4 | (1 + i % 3) << 3 | 5 << 6;
        // The minimum code size, a sub-block of two bytes holding the codes, then a zero-length
        // block that ends the image data.
        gif.append(char(2)).append(char(2)).append(char(codes & 0xFF)).append(char(codes >> 8)).append(char(0));
    }
    return gif.append(';');
}

void resetProgramState()
{
    // Opens the INI file named by RegistryKey::FileName. sync writes the emptied store to disk
    // before the test runs.
    QSettings settings(RegistryKey::FileName(), QSettings::IniFormat);
    settings.clear();
    settings.sync();
}
}
