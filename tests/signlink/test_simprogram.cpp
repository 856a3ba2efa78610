// The runnable simulated sign (lumacor-simsign), started as a user starts it:
// the program sends to it over TCP loopback and a pseudo-terminal, and the
// sign's store folder holds what was sent, keeps it for the next start, and
// empties when the sign is cleared; a connection it drops when asked.
#include "foundation/common.h"
#include "signlink/comm.h"
#include "signlink/requests.h"
#include "tests/signlink/linkfixture.h"
#include "tests/support/sim/simstore.h"
#include "tests/support/testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using linkfixture::setProtocol;

namespace {

// The simulated sign program; stopped when this goes.
class SignProgram {
public:
    explicit SignProgram(const QStringList &arguments)
    {
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        FProcess.start(QStringLiteral(LUMACOR_SIMSIGN_PROGRAM), arguments);
    }
    // A stop ends the program cleanly: under Sanitize its leak check runs at
    // that exit and fails the exit code.
    ~SignProgram()
    {
        FProcess.terminate();
        const bool ended = FProcess.waitForFinished(30000);
        if (!ended)
            FProcess.kill();
        FProcess.waitForFinished(3000);
        EXPECT_TRUE(ended && FProcess.exitStatus() == QProcess::NormalExit && FProcess.exitCode() == 0)
            << FProcess.readAllStandardError().toStdString();
    }
    // The first output line that matches pattern, its first group.
    QString WaitFor(const QString &pattern)
    {
        const QRegularExpression re(pattern);
        for (int i = 0; i < 100; ++i) {
            while (FProcess.canReadLine()) {
                const QString line = QString::fromUtf8(FProcess.readLine()).trimmed();
                FOutput.append(line);
                const auto m = re.match(line);
                if (m.hasMatch())
                    return m.captured(1);
            }
            FProcess.waitForReadyRead(50);
        }
        return QString();
    }
    QStringList FOutput;

private:
    QProcess FProcess;
};

TKQFile fileOf(const QString &name, const QByteArray &data)
{
    TKQFile f;
    f.Name = name;
    f.Size = uint32_t(data.size());
    f.Data = data;
    return f;
}

}  // namespace

TEST(SimSignProgram, StoresWhatIsSentOverTcpAndAPseudoTerminal)
{
    HalfDuplexMode = true;
    setProtocol(3);
    QTemporaryDir store;
    testsupport::writeFile(store.filePath("old.txt"), "kept");
    for (bool pty : {false, true}) {
        SCOPED_TRACE(pty);
        SignProgram sign({"--store", store.path(), "--protocol", "3", pty ? "--pty" : "--tcp=0", "--info",
                          "Model: X", "--info", "Width: 96"});
        std::unique_ptr<TCommunication> link;
        if (pty) {
            const QString device = sign.WaitFor("^Pseudo-terminal (\\S+),");
            ASSERT_FALSE(device.isEmpty()) << sign.FOutput.join('\n').toStdString();
            link = std::make_unique<TSerialComms>(device, 115200);
        } else {
            const QString port = sign.WaitFor("^Listening on 127\\.0\\.0\\.1:(\\d+),");
            ASSERT_FALSE(port.isEmpty()) << sign.FOutput.join('\n').toStdString();
            link = std::make_unique<TTCPIPComms>("127.0.0.1", uint16_t(port.toUInt()));
        }
        link->Open(true);
        TSignRequests requests(*link);
        QBuffer old;
        old.open(QIODevice::ReadWrite);
        requests.GetFile("old.txt", old);
        EXPECT_EQ(old.data(), "kept");  // the folder's files are the sign's
        TKQFile f = fileOf("Page.EMB", QByteArray(1300, 'p'));
        requests.PutFile(f);
        EXPECT_EQ(requests.ReadSignInfo(), QStringList({"Model: X", "Width: 96"}));
        requests.EndSession(true);
        EXPECT_EQ(sign.WaitFor("^End of session: (z)"), "z");
        link->Close();
        EXPECT_EQ(testsupport::readFile(store.filePath("page.emb")), QByteArray(1300, 'p'));
    }
    // A cleared sign leaves an empty folder.
    SignProgram sign({"--store", store.path(), "--tcp=0"});
    const QString port = sign.WaitFor("^Listening on 127\\.0\\.0\\.1:(\\d+),");
    TTCPIPComms link("127.0.0.1", uint16_t(port.toUInt()));
    link.Open(true);
    TSignRequests requests(link);
    requests.ClearSignMemory();
    EXPECT_EQ(sign.WaitFor("^Command: (clear)"), "clear");
    link.Close();
    EXPECT_TRUE(QDir(store.path()).entryList(QDir::Files).isEmpty());
}

// On the letter protocol a write is request "3": the refusal aimed at one
// file strikes that file only.
TEST(SimSignProgram, RefusesTheLetterWriteOfTheFileItIsAimedAt)
{
    setProtocol(1);
    QTemporaryDir store;
    SignProgram sign({"--store", store.path(), "--protocol", "1", "--tcp=0", "--fault", "badstatus:1:3:b.emb"});
    const QString port = sign.WaitFor("^Listening on 127\\.0\\.0\\.1:(\\d+),");
    ASSERT_FALSE(port.isEmpty()) << sign.FOutput.join('\n').toStdString();
    TTCPIPComms link("127.0.0.1", uint16_t(port.toUInt()));
    link.Open(true);
    TSignRequests requests(link);
    for (const char *name : {"a.emb", "b.emb", "c.emb"}) {
        TKQFile f = fileOf(name, QByteArray(1300, name[0]));
        if (name[0] == 'b')
            EXPECT_EQ(linkfixture::messageOf([&] { requests.PutFile(f); }), "b.emb: Writing disk failed.");
        else
            requests.PutFile(f);
    }
    link.Close();
    EXPECT_EQ(QDir(store.path()).entryList(QDir::Files), QStringList({"a.emb", "c.emb"}));
}

TEST(SimSignProgram, DropsTheConnectionInMidSessionWhenAsked)
{
    HalfDuplexMode = true;
    setProtocol(3);
    QTemporaryDir store;
    SignProgram sign({"--store", store.path(), "--tcp=0", "--fault", "disconnect:1:2"});
    const QString port = sign.WaitFor("^Listening on 127\\.0\\.0\\.1:(\\d+),");
    ASSERT_FALSE(port.isEmpty()) << sign.FOutput.join('\n').toStdString();
    for (bool dropped : {true, false}) {
        SCOPED_TRACE(dropped);
        TTCPIPComms link("127.0.0.1", uint16_t(port.toUInt()));
        link.Open(true);
        TSignRequests requests(link);
        TKQFile f = fileOf("page.emb", QByteArray(1300, 'p'));
        if (dropped) {
            EXPECT_ANY_THROW(requests.PutFile(f));
            EXPECT_TRUE(sign.WaitFor("^(Connection dropped)$").size());
        } else {
            requests.PutFile(f);
        }
        link.Close();
    }
    EXPECT_EQ(testsupport::readFile(store.filePath("page.emb")), QByteArray(1300, 'p'));

    QProcess help;
    help.start(QStringLiteral(LUMACOR_SIMSIGN_PROGRAM), {"--help"});
    ASSERT_TRUE(help.waitForFinished(5000));
    const QString text = QString::fromUtf8(help.readAllStandardOutput()).simplified();
    EXPECT_TRUE(text.contains("silence disconnect restart stale")) << text.toStdString();
}

TEST(SimSignProgram, RefusesBadOptionsAndStoreNamesThatAreNoFileNames)
{
    for (const QStringList &arguments :
         {QStringList{"--protocol", "7"}, QStringList{"--fault", "nosuch"}, QStringList{"--fault", "drop:0"},
          QStringList{"--lose-every", "1"}, QStringList{"--lose-every", "x"},
          // Only badstatus and noreply take a request letter and a file.
          QStringList{"--fault", "stale:1:E"}, QStringList{"--fault", "reorder:1:H:a.txt"},
          QStringList{"--fault", "badstatus:1:HE"}, QStringList{"--fault", "noreply:1::a.txt"},
          QStringList{"--fault", "drop:1:5:x"}}) {
        QProcess p;
        p.start(QStringLiteral(LUMACOR_SIMSIGN_PROGRAM), arguments);
        ASSERT_TRUE(p.waitForFinished(5000));
        EXPECT_EQ(p.exitCode(), 2) << arguments.join(' ').toStdString();
    }
    for (const char *name : {"", ".", "..", "a/b", "a\\b", "a\x01", "thirteen.char"})
        EXPECT_FALSE(sim::IsStoreName(name)) << name;
    EXPECT_TRUE(sim::IsStoreName("0000.emb"));
}

TEST(SimSignProgram, KeepsServingAfterTheProgramBrokeOffInMidReply)
{
    HalfDuplexMode = true;
    setProtocol(3);
    QTemporaryDir store;
    // Both answers come late, after the program has gone: the sign writes
    // them to a closed connection.
    SignProgram sign({"--store", store.path(), "--protocol", "3", "--tcp=0", "--fault", "delay:2:300"});
    const QString port = sign.WaitFor("^Listening on 127\\.0\\.0\\.1:(\\d+),");
    ASSERT_FALSE(port.isEmpty()) << sign.FOutput.join('\n').toStdString();
    {
        // What a cancel leaves: requests sent, the connection closed before their replies.
        TTCPIPComms link("127.0.0.1", uint16_t(port.toUInt()));
        link.Open(true);
        link.SetNoAck();
        for (uint32_t id : {7u, 8u}) {
            const QByteArray request = QByteArray("E") + QByteArray(reinterpret_cast<const char *>(&id), 4) + "R" +
                                       QByteArray("$INF$").leftJustified(12, '\0');
            link.WriteBytes(request.constData(), int32_t(request.size()));
            link.SendData();
        }
        link.Close();
    }
    // The sign takes the next connection once it has written both late answers.
    TTCPIPComms link("127.0.0.1", uint16_t(port.toUInt()));
    link.Open(true);
    TSignRequests requests(link);
    TKQFile f = fileOf("next.emb", QByteArray(700, 'n'));
    requests.PutFile(f);
    link.Close();
    EXPECT_EQ(testsupport::readFile(store.filePath("next.emb")), QByteArray(700, 'n'));
}

// A change to a sign holding many files writes the file it changed and
// removes the file it deleted; the other files in the store folder are left
// as they were, not written again.
TEST(SimSignProgram, AStoreFolderChangeWritesOnlyTheFilesThatChanged)
{
    QTemporaryDir store;
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-2);
    for (int i = 0; i < 300; ++i) {
        const QString path = store.filePath(QStringLiteral("%1.emb").arg(i, 4, 10, QChar(u'0')));
        ASSERT_TRUE(testsupport::writeFile(path, QByteArray(100, char('a' + i % 26))));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    sim::TSimSign sign;
    sim::TSimRequestServer server(sign);
    sim::TSimStoreFolder folder(server, store.path());
    ASSERT_EQ(folder.Loaded, 300);
    server.Store("0007.emb", "changed");
    server.Store("new.emb", "new");
    server.Files.erase("0009.emb");
    folder.Save();

    const QDir dir(store.path());
    EXPECT_EQ(dir.entryList(QDir::Files).size(), 300);
    EXPECT_EQ(testsupport::readFile(store.filePath("0007.emb")), QByteArray("changed"));
    EXPECT_EQ(testsupport::readFile(store.filePath("new.emb")), QByteArray("new"));
    EXPECT_FALSE(dir.exists("0009.emb"));
    int rewritten = 0;
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files))
        rewritten += info.lastModified() > old.addSecs(60);
    EXPECT_EQ(rewritten, 2);
}
