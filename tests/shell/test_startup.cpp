#include "platform/doctypes.h"
#include "platform/exceptions.h"
#include "platform/singleinstance.h"
#include "shell/kqapplication.h"
#include "shell/startup.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <atomic>
#include <gtest/gtest.h>

// This test program runs on the program's own application class, so that its
// exception handling can be tested.
QApplication *makeTestApplication(int &argc, char **argv)
{
    return new TKQApplication(argc, argv);
}

TEST(CommandLine, Switches)
{
    const struct { QStringList params; TStartSwitch expected; } cases[] = {
        {{"-register"}, TStartSwitch::Register},
        {{"/REGISTER"}, TStartSwitch::Register},
        {{"-ReGiStEr"}, TStartSwitch::Register},
        {{"/unreg"}, TStartSwitch::Unregister},
        {{"-UnReg", "a.kqt"}, TStartSwitch::Unregister},
        {{"a.kqt", "-register"}, TStartSwitch::Register},  // the switch wins over a file
        {{"-registerx"}, TStartSwitch::None},
        {{"-reg"}, TStartSwitch::None},
        {{"register"}, TStartSwitch::None},                 // no prefix: a file name
        {{"-x", "/y", "-unreg", "-register"}, TStartSwitch::Unregister},
        {{}, TStartSwitch::None},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseStartSwitch(c.params), c.expected) << c.params.join(' ').toStdString();
}

TEST(CommandLine, OnlyTheFirstFileCounts)
{
    EXPECT_EQ(GetCommandLineFile({}), "");
    EXPECT_EQ(GetCommandLineFile({"-x", "/y"}), "");
    EXPECT_EQ(GetCommandLineFile({"-unknown", "a.kqt"}), "a.kqt");
    EXPECT_EQ(GetCommandLineFile({"a.kqt", "b.rdf"}), "a.kqt");
}

namespace {
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}

TEST(DocumentTypes, RegisterAndUnregisterKeepAForeignType)
{
    QTemporaryDir data;
    // Another program already maps "*.kqt".
    const QString foreign = data.filePath("mime/packages/other.xml");
    QDir().mkpath(data.filePath("mime/packages"));
    const QByteArray foreignXml =
        "<?xml version=\"1.0\"?>\n<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">"
        "<mime-type type=\"text/x-other\"><glob pattern=\"*.kqt\"/></mime-type></mime-info>\n";
    QFile f(foreign);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(foreignXml);
    f.close();

    const DocTypes::Result r = DocTypes::RegisterFileTypes("/opt/lumacor dir/lumacor", data.path());
    ASSERT_TRUE(r.ok) << r.errors.join('\n').toStdString();

    const QByteArray kqt = readAll(data.filePath("mime/packages/lumacor-kqt.xml"));
    const QByteArray rdf = readAll(data.filePath("mime/packages/lumacor-rdf.xml"));
    EXPECT_TRUE(kqt.contains("application/x-kq-richtext"));
    EXPECT_TRUE(kqt.contains("<glob pattern=\"*.kqt\"/>"));
    EXPECT_TRUE(kqt.contains("value=\"\\x8bKQT\\r\\n\\x1a\\n\""));
    EXPECT_TRUE(rdf.contains("<glob pattern=\"*.rdf\"/>"));
    EXPECT_TRUE(rdf.contains("value=\"\\x8bRDF\\r\\n\\x1a\\n\""));
    const QByteArray desktop = readAll(data.filePath("applications/lumacor.desktop"));
    EXPECT_TRUE(desktop.contains("Exec=\"/opt/lumacor dir/lumacor\" %f"));
    EXPECT_TRUE(desktop.contains("MimeType=application/x-kq-richtext;application/x-kq-runningdescript;"));
    EXPECT_TRUE(QFile::exists(data.filePath("icons/hicolor/48x48/mimetypes/application-x-kq-richtext.png")));

    // The other program's type is untouched by registering.
    EXPECT_EQ(readAll(foreign), foreignXml);

    ASSERT_TRUE(DocTypes::UnregisterFileTypes(data.path()).ok);
    EXPECT_FALSE(QFile::exists(data.filePath("mime/packages/lumacor-kqt.xml")));
    EXPECT_FALSE(QFile::exists(data.filePath("mime/packages/lumacor-rdf.xml")));
    EXPECT_FALSE(QFile::exists(data.filePath("applications/lumacor.desktop")));
    EXPECT_EQ(readAll(foreign), foreignXml);
}

TEST(DocumentTypes, RegisterReportsAFolderItCannotWrite)
{
    QTemporaryDir data;
    // A file where the folder should be makes every write fail.
    QFile blocker(data.filePath("applications"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const DocTypes::Result r = DocTypes::RegisterFileTypes("/usr/bin/lumacor", data.path());
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.errors.isEmpty());
}

namespace {
QString uniqueName()
{
    return "lumacor-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
}
}

TEST(SingleInstanceTest, SecondStartHandsItsFileToTheFirst)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("message.kqt");
    QFile(file).open(QIODevice::WriteOnly);

    const QString name = uniqueName();
    SingleInstance first(name);
    ASSERT_EQ(first.Start(QString()), SingleInstance::Role::Primary);
    QSignalSpy opened(&first, &SingleInstance::openRequested);
    QSignalSpy activated(&first, &SingleInstance::activateRequested);

    SingleInstance second(name);
    // A relative name is handed over as an absolute path.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    EXPECT_EQ(second.Start("message.kqt"), SingleInstance::Role::Secondary);
    QDir::setCurrent(cwd);

    ASSERT_TRUE(opened.wait(3000));
    EXPECT_EQ(opened.at(0).at(0).toString(), QFileInfo(file).absoluteFilePath());
    EXPECT_GE(activated.count(), 1);

    // A start without a file only brings the first copy to the front.
    SingleInstance third(name);
    EXPECT_EQ(third.Start(QString()), SingleInstance::Role::Secondary);
    EXPECT_TRUE(activated.wait(3000) || activated.count() >= 2);
    EXPECT_EQ(opened.count(), 1);
}

TEST(SingleInstanceTest, RefusesMessagesThatAreNotAnExistingFile)
{
    const QString name = uniqueName();
    SingleInstance server(name);
    ASSERT_EQ(server.Start(QString()), SingleInstance::Role::Primary);
    QSignalSpy opened(&server, &SingleInstance::openRequested);
    QSignalSpy activated(&server, &SingleInstance::activateRequested);
    EXPECT_TRUE(SingleInstance::Send(server.ServerPath(), "open=/no/such/file.kqt"));
    EXPECT_TRUE(SingleInstance::Send(server.ServerPath(), "open=relative.kqt"));
    EXPECT_TRUE(SingleInstance::Send(server.ServerPath(), "rm -rf /"));
    EXPECT_TRUE(SingleInstance::Send(server.ServerPath(), QByteArray(20000, 'x')));
    QTest::qWait(200);
    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(activated.count(), 0);
}

TEST(SingleInstanceTest, TwoSimultaneousStartsMakeOneServer)
{
    const QString name = uniqueName();
    std::atomic<int> primaries{0}, secondaries{0};
    auto start = [&] {
        SingleInstance *s = new SingleInstance(name);
        if (s->Start(QString()) == SingleInstance::Role::Primary)
            ++primaries;
        else
            ++secondaries;
        QThread::msleep(300);  // keep serving while the other copy decides
        delete s;
    };
    QThread *a = QThread::create(start);
    QThread *b = QThread::create(start);
    a->start();
    b->start();
    a->wait();
    b->wait();
    delete a;
    delete b;
    EXPECT_EQ(primaries, 1);
    EXPECT_EQ(secondaries, 1);
}

namespace {
QStringList shownMessages;
void collect(const QString &m)
{
    shownMessages << m;
}

class Thrower : public QObject {
public:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            throw EConvertError("'abc' is not a valid integer value");
        return QObject::event(e);
    }
};
}

TEST(ApplicationTest, ExceptionsInEventsAreShownNotPropagated)
{
    TKQApplication::SetExceptionSink(collect);
    Thrower t;
    QCoreApplication::postEvent(&t, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    TKQApplication::SetExceptionSink(nullptr);
    ASSERT_EQ(shownMessages.size(), 1);
    EXPECT_EQ(shownMessages[0], "'abc' is not a valid integer value");
}
