// The one safe writer of whole files: the old file stays until every byte of
// the new one is written, and a failure reports the system's reason.
#include "platform/exceptions.h"
#include "platform/safefile.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <utility>
#include <unistd.h>

namespace {

using testsupport::readFile;
using testsupport::writeFile;

bool writeText(const char *path, const QByteArray &text)
{
    const int fd = open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.constData(), size_t(text.size())) == text.size();
    close(fd);
    return ok;
}

// What a save under a fault produced, as seen from outside.
struct FaultResult {
    bool produced = false;  // the environment could make the fault
    bool reported = false;  // TryWriteWholeFile said it failed
    QString error;
    QByteArray oldFile;     // the target's bytes afterwards
    QStringList leftOver;   // files in the folder besides the target
};

// Runs a save of `size` bytes over a file holding "old" in a child process
// whose environment `setUp` makes faulty (it returns the folder to use, or an
// empty text when it cannot make the fault), so no limit leaks into the tests.
// The ways to save `size` bytes: true when saved, else error holds the reason.
using SaveWay = std::function<bool(const QString &path, qsizetype size, QString *error)>;

bool SaveWhole(const QString &path, qsizetype size, QString *error)
{
    return TryWriteWholeFile(path, QByteArray(size, 'x'), error);
}

// In 16 KB pieces as they are made, as a schedule streams its carried files.
bool SaveInPieces(const QString &path, qsizetype size, QString *error)
{
    try {
        WriteWholeFile(path, [size](QIODevice &file) {
            const QByteArray piece(16 * 1024, 'x');
            for (qsizetype done = 0; done < size; done += piece.size())
                if (!WriteAll(file, piece.constData(), std::min(piece.size(), size - done)))
                    throw Exception(file.errorString());
        });
    } catch (const Exception &e) {
        *error = e.Message();
        return false;
    }
    return true;
}

FaultResult SaveUnderFault(const std::function<QString()> &setUp, qsizetype size, const SaveWay &save = SaveWhole)
{
    int pipeFd[2];
    if (pipe(pipeFd) != 0)
        return {};
    const pid_t child = fork();
    if (child < 0)
        return {};
    if (child == 0) {
        close(pipeFd[0]);
        const QString dir = setUp();
        QByteArray out;
        if (!dir.isEmpty() && writeFile(dir + "/doc.kqt", "old")) {
            QString error;
            const bool ok = save(dir + "/doc.kqt", size, &error);
            QStringList others = QDir(dir).entryList(QDir::Files | QDir::Hidden);
            others.removeAll("doc.kqt");
            out = QByteArray("1") + (ok ? "0" : "1") + '\n' + error.toUtf8() + '\n' +
                  readFile(dir + "/doc.kqt").toHex() + '\n' + others.join('|').toUtf8();
        } else {
            out = "00\n";
        }
        (void)!write(pipeFd[1], out.constData(), size_t(out.size()));
        _exit(0);
    }
    close(pipeFd[1]);
    QByteArray in;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFd[0], buffer, sizeof buffer)) > 0;)
        in.append(buffer, n);
    close(pipeFd[0]);
    waitpid(child, nullptr, 0);
    const QList<QByteArray> parts = in.split('\n');
    FaultResult r;
    if (parts.size() < 4 || !parts[0].startsWith('1'))
        return r;
    r.produced = true;
    r.reported = parts[0] == "11";
    r.error = QString::fromUtf8(parts[1]);
    r.oldFile = QByteArray::fromHex(parts[2]);
    if (!parts[3].isEmpty())
        r.leftOver = QString::fromUtf8(parts[3]).split('|');
    return r;
}

}  // namespace

TEST(SafeFile, ReplacesTheFileWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.dat");
    ASSERT_TRUE(writeFile(path, "old contents that are longer"));
    WriteWholeFile(path, "new");
    EXPECT_EQ(readFile(path), "new");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.dat"});

    QString error;
    EXPECT_FALSE(TryWriteWholeFile(dir.filePath("no-folder/a.dat"), "x", &error));
    EXPECT_TRUE(error.contains("no-folder")) << error.toStdString();
    EXPECT_THROW(WriteWholeFile(dir.filePath("no-folder/a.dat"), "x"), Exception);
}

// A save that fails part-way keeps the old file, leaves no half-written file
// and names the system's reason. The faults: a full disk (a 64 KB tmpfs in a
// private mount namespace, where the system allows one) and the file-size
// limit (any system).
TEST(SafeFile, FailurePartWayKeepsTheOldFileAndNamesTheReason)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const struct {
        const char *name;
        std::function<QString()> setUp;
        int error;
    } cases[] = {
        {"disk full",
         [&]() -> QString {
             const QByteArray uid = QByteArray::number(getuid()), gid = QByteArray::number(getgid());
             if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                 return {};
             writeText("/proc/self/setgroups", "deny");
             if (!writeText("/proc/self/uid_map", "0 " + uid + " 1") ||
                 !writeText("/proc/self/gid_map", "0 " + gid + " 1"))
                 return {};
             if (mount("tmpfs", folder.toLocal8Bit().constData(), "tmpfs", 0, "size=64k") != 0)
                 return {};
             return folder;
         },
         ENOSPC},
        {"file size limit",
         [&]() -> QString {
             signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG
             const rlimit limit{96 * 1024, 96 * 1024};
             if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                 return {};
             return folder;
         },
         EFBIG},
    };
    const std::pair<const char *, SaveWay> ways[] = {{"whole", SaveWhole}, {"in pieces", SaveInPieces}};
    for (const auto &c : cases)
        for (const auto &[way, save] : ways) {
            SCOPED_TRACE(std::string(c.name) + ", " + way);
            const FaultResult r = SaveUnderFault(c.setUp, 1024 * 1024, save);
            if (!r.produced) {
                std::cout << "[ SKIPPED  ] " << c.name << ": this environment cannot make the fault\n";
                continue;
            }
            EXPECT_TRUE(r.reported);
            EXPECT_EQ(r.oldFile, "old");
            EXPECT_TRUE(r.leftOver.isEmpty()) << r.leftOver.join(' ').toStdString();
            EXPECT_TRUE(r.error.contains(QString::fromLocal8Bit(std::strerror(c.error)))) << r.error.toStdString();
            EXPECT_TRUE(r.error.contains("doc.kqt")) << r.error.toStdString();
        }
}
