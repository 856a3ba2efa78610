#include "platform/doctypes.h"
#include "platform/exceptions.h"
#include "platform/settings.h"
#include "platform/singleinstance.h"
#include "shell/kqapplication.h"
#include "shell/main.h"
#include "shell/startup.h"
#include "maintenance/widgets/signspec.h"
#include "signlink/addressbook.h"
#include "signlink/gprscomms.h"
#include "signlink/widgets/addressform.h"
#include "signlink/widgets/setupcomm.h"
#include "textedit/widgets/insertsymboldlg.h"
#include "tests/support/sim/simdtu.h"
#include "textedit/kqedit.h"
#include "textedit/kqtfile.h"
#include "textedit/widgets/textform.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <atomic>
#include <latch>
#include <gtest/gtest.h>
#include <unistd.h>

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
        {{"/home/u/register"}, TStartSwitch::None},         // an absolute path
        {{"-x", "/y", "-unreg", "-register"}, TStartSwitch::Unregister},
        {{}, TStartSwitch::None},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseStartSwitch(c.params), c.expected) << c.params.join(' ').toStdString();
}

TEST(CommandLine, OnlyTheFirstFileCounts)
{
    const struct { QStringList params; QString file; } cases[] = {
        {{}, ""},
        {{"-x", "-register"}, ""},
        {{"/register", "/Unreg"}, ""},
        {{"-unknown", "a.kqt"}, "a.kqt"},
        {{"a.kqt", "b.rdf"}, "a.kqt"},
        // "/" starts every absolute path, so only a switch word is a switch.
        {{"/home/u/msg.kqt"}, "/home/u/msg.kqt"},
        {{"/y", "a.kqt"}, "/y"},
        {{"/register", "/tmp/a b.kqt"}, "/tmp/a b.kqt"},
        {{"-", "/registerx"}, "/registerx"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetCommandLineFile(c.params), c.file) << c.params.join(' ').toStdString();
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
    QSignalSpy opened(&first, &SingleInstance::commandReceived);
    QSignalSpy activated(&first, &SingleInstance::activateRequested);

    SingleInstance second(name);
    // A relative name is handed over as an absolute path.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    EXPECT_EQ(second.Start("message.kqt"), SingleInstance::Role::Secondary);
    QDir::setCurrent(cwd);

    ASSERT_TRUE(opened.wait(30000));
    EXPECT_EQ(opened.at(0).at(0).toString(), "open=" + QFileInfo(file).absoluteFilePath());
    EXPECT_GE(activated.count(), 1);

    // A start without a file only brings the first copy to the front.
    SingleInstance third(name);
    EXPECT_EQ(third.Start(QString()), SingleInstance::Role::Secondary);
    EXPECT_TRUE(activated.count() >= 2 || activated.wait(30000));
    EXPECT_EQ(opened.count(), 1);
}

TEST(SingleInstanceTest, HandsOnAbsoluteNamesOnly)
{
    const QString name = uniqueName();
    SingleInstance server(name);
    ASSERT_EQ(server.Start(QString()), SingleInstance::Role::Primary);
    QSignalSpy opened(&server, &SingleInstance::commandReceived);
    QSignalSpy activated(&server, &SingleInstance::activateRequested);
    EXPECT_TRUE(SingleInstance::Send(server.ServerPath(), "open=relative.kqt"));
    EXPECT_TRUE(SingleInstance::Send(server.ServerPath(), "rm -rf /"));
    EXPECT_TRUE(SingleInstance::Send(server.ServerPath(), QByteArray(20000, 'x')));
    QTest::qWait(200);
    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(activated.count(), 0);

    // A missing file still reaches the opener, which tells the user so.
    EXPECT_TRUE(SingleInstance::Send(server.ServerPath(), "open=/no/such/file.kqt"));
    ASSERT_TRUE(opened.wait(30000));
    EXPECT_EQ(opened.at(0).at(0).toString(), "open=/no/such/file.kqt");
    EXPECT_EQ(activated.count(), 1);
}

TEST(SingleInstanceTest, EachDisplayOfAUserHasItsOwnRunningCopy)
{
    const QByteArray saved = qgetenv("DISPLAY");
    const bool hadDisplay = qEnvironmentVariableIsSet("DISPLAY");
    const QString display = uniqueName();
    const auto nameOn = [&](const QString &screen) {
        qputenv("DISPLAY", (display + screen).toLocal8Bit());
        return WinCommSocketName();
    };
    const QString first = nameOn(":1"), again = nameOn(":1"), second = nameOn(":2");
    if (hadDisplay)
        qputenv("DISPLAY", saved);
    else
        qunsetenv("DISPLAY");
    EXPECT_EQ(first, again);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.contains(QString::number(::getuid()))) << first.toStdString();

    SingleInstance onFirst(first), onSecond(second);
    ASSERT_EQ(onFirst.Start(QString()), SingleInstance::Role::Primary);
    EXPECT_EQ(onSecond.Start(QStringLiteral("message.kqt")), SingleInstance::Role::Primary);
    SingleInstance laterOnFirst(again);
    EXPECT_EQ(laterOnFirst.Start(QString()), SingleInstance::Role::Secondary);
}

TEST(SingleInstanceTest, TwoSimultaneousStartsMakeOneServer)
{
    const QString name = uniqueName();
    std::atomic<int> primaries{0}, secondaries{0};
    std::latch decided(2);
    auto start = [&] {
        SingleInstance *s = new SingleInstance(name);
        if (s->Start(QString()) == SingleInstance::Role::Primary)
            ++primaries;
        else
            ++secondaries;
        decided.arrive_and_wait();  // keep serving while the other copy decides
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

// --- the windows of the run -------------------------------------------------

namespace {
// The sign size dialog (TSignSpecDlg) stays away, as after the first start.
void hideSignSpec(bool hide = true)
{
    RegistryKey key;
    key.WriteBool("HideSignSpec", hide);
    key.Flush();
}

// Start-up starts the GPRS service on a port that was free a moment ago; the
// port, or 0 when none could be found.
quint16 startGprsServiceOnAFreePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    RegistryKey key;
    key.WriteInteger("GPRSServicePort", port);
    key.WriteBool("GPRSAutoStart", true);
    key.Flush();
    return port;
}
}

TEST(StartupTest, TheMainWindowOwnsTheRunWindowsInStartupOrder)
{
    // An address book on disk is loaded by start-up.
    TCommSignList stored;
    stored.Add({"7", "Gate", "", "North", "RS232", "COM1", "9600", ""});
    QDir().mkpath(QFileInfo(TAddressBook::DefaultFileName()).path());
    stored.SaveToFile(TAddressBook::DefaultFileName());

    hideSignSpec();
    RegisterTextForm();
    auto *mainForm = new TMainForm;
    // Each window the main window gets, with the number of documents open
    // as it came: the empty text window lives in the document area, so its
    // place shows where that number grows.
    struct TChildCounter : QObject {
        TMainForm &Main;
        QHash<QObject *, qsizetype> DocumentsAtAdd;
        explicit TChildCounter(TMainForm &main) : Main(main) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::ChildAdded)
                DocumentsAtAdd[static_cast<QChildEvent *>(e)->child()] = Main.Documents().size();
            return false;
        }
    } counter(*mainForm);
    mainForm->installEventFilter(&counter);
    RunStartupSteps(*mainForm);
    mainForm->removeEventFilter(&counter);
    // The one document is the empty text window.
    ASSERT_EQ(mainForm->Documents().size(), 1);
    EXPECT_EQ(mainForm->ActiveDocument()->DocumentKind(), TDocumentKind::Text);
    EXPECT_EQ(mainForm->ActiveDocument()->CMDocFileName(), "Untitled.kqt");
    QStringList windows;
    for (QObject *child : mainForm->children())
        if (auto *w = qobject_cast<QWidget *>(child); w && w->isWindow()) {
            if (counter.DocumentsAtAdd.value(w) > 0 && !windows.contains("TextForm"))
                windows << "TextForm";
            windows << w->objectName();
        }
    EXPECT_EQ(windows, QStringList({"SignSpecDlg", "BiColorEditor", "AddressForm", "InsertSymbolDlg", "TextForm",
                                    "ProgressForm", "SetupGPRSDlg", "SetupCommDlg", "FilemanForm", "RdfPreviewForm"}));

    // Insert > Symbol of the text window shows the one picker, which inserts
    // into that window.
    auto *text = dynamic_cast<TTextForm *>(mainForm->ActiveDocument());
    ASSERT_NE(text, nullptr);
    auto *symbols = mainForm->findChild<TInsertSymbolDlg *>("InsertSymbolDlg");
    ASSERT_TRUE(text->miInsertSymbol->isEnabled());
    text->miInsertSymbol->trigger();
    EXPECT_TRUE(symbols->isVisible());
    symbols->btnInsert->click();
    EXPECT_TRUE(text->CMDocModified());
    symbols->close();
    auto *addressForm = mainForm->findChild<TAddressForm *>("AddressForm");
    addressForm->EnsureWindow();
    EXPECT_EQ(addressForm->ListView1->rowCount(), 1);
    EXPECT_TRUE(mainForm->findChild<TAddressForm *>()->IsGroup("North"));

    // The Comm menu's Setup item runs the link set-up dialog over the
    // stored settings; OK saves what it shows.
    RegistryKey().WriteString("ComPort", "TCPIP");
    auto *setup = mainForm->findChild<TSetupCommDlg *>("SetupCommDlg");
    ASSERT_TRUE(setup);
    QString shownPort;
    QTimer::singleShot(0, setup, [&] {
        shownPort = setup->cbComPort->currentText();
        setup->edRemoteHost->setText("127.0.0.1");
        setup->btnOK->click();
    });
    mainForm->findChild<QAction *>("miCommSetup")->trigger();
    EXPECT_EQ(shownPort, "TCPIP");
    EXPECT_EQ(RegistryKey().ReadString("RemoteHost"), "127.0.0.1");

    // They go with the main window.
    QPointer<QWidget> address = mainForm->findChild<TAddressForm *>();
    delete mainForm;
    EXPECT_TRUE(address.isNull());
    QFile::remove(TAddressBook::DefaultFileName());
}

// On a first start "Default Sign Specifications" asks for the sign before the main window
// shows. A later start handing a file over meanwhile opens it, and it stays
// open beside the first start's own file: only the empty text window
// start-up made gives way, also when the first start had no file, and the
// file the user asked for last is the one in front. The main window shows
// once it is whole.
TEST(StartupTest, AFileHandedOverDuringTheSignQuestionStaysOpen)
{
    RegisterTextForm();
    QTemporaryDir dir;
    const QString own = dir.filePath("t1.kqt"), handed = dir.filePath("t2.kqt");
    {
        TKQEdit edit;
        SaveToFile(edit, own);
        SaveToFile(edit, handed);
    }
    const struct {
        const char *Name;
        QString File;  // of the first start's command line
        QStringList Open;
        QString Front;
    } cases[] = {
        {"a first start with its own file", own, {handed, own}, own},
        {"a first start without a file", QString(), {handed}, handed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        hideSignSpec(false);
        const QString name = uniqueName();
        SingleInstance instance(name);
        ASSERT_EQ(instance.Start(c.File), SingleInstance::Role::Primary);
        auto mainForm = std::make_unique<TMainForm>();

        bool asked = false, opened = false, shownWhileAsked = false;
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto *question = qobject_cast<TSignSpecDlg *>(QApplication::activeModalWidget());
            if (!question)
                return;
            answer.stop();
            asked = true;
            SingleInstance later(name);
            EXPECT_EQ(later.Start(handed), SingleInstance::Role::Secondary);
            opened = QTest::qWaitFor([&] { return mainForm->Documents().size() == 1; }, 30000);
            shownWhileAsked = mainForm->isVisible();
            QTest::keyClick(question, Qt::Key_Return);
        });
        answer.start();
        StartMainWindow(*mainForm, instance, c.File);
        hideSignSpec();

        ASSERT_TRUE(asked);
        EXPECT_TRUE(opened);
        EXPECT_FALSE(shownWhileAsked);
        EXPECT_TRUE(mainForm->isVisible());
        QStringList files;
        for (IDocumentWindow *doc : mainForm->Documents())
            files << doc->CMDocFileName();
        EXPECT_EQ(files, c.Open);
        ASSERT_NE(mainForm->ActiveDocument(), nullptr);
        EXPECT_EQ(mainForm->ActiveDocument()->CMDocFileName(), c.Front);
        const QList<QMdiSubWindow *> stacked = mainForm->MDIArea()->subWindowList(QMdiArea::StackingOrder);
        ASSERT_FALSE(stacked.isEmpty());
        EXPECT_EQ(TMainForm::DocumentOf(stacked.last())->CMDocFileName(), c.Front) << "not in front";
    }
}

// With the GPRS service started by start-up, a unit that calls in is taken
// in by the poll of the link settings window, which nobody has opened.
TEST(StartupTest, AGprsUnitCallingInAfterStartupIsKnownWithoutOpeningSetupComm)
{
    const quint16 gprsPort = startGprsServiceOnAFreePort();
    ASSERT_NE(gprsPort, 0);
    GPRSServiceAddress = "127.0.0.1";
    hideSignSpec();
    RegisterTextForm();
    auto *mainForm = new TMainForm;
    RunStartupSteps(*mainForm);
    ASSERT_TRUE(GPRSServiceRunning());
    auto *setup = mainForm->findChild<TSetupCommDlg *>("SetupCommDlg");
    ASSERT_TRUE(setup);
    EXPECT_FALSE(setup->isVisible());
    // The user waits at most one poll, which is at most 2 s.
    EXPECT_TRUE(setup->Timer1->isActive());
    EXPECT_LE(setup->Timer1->interval(), 2000);

    sim::TSimDtuUnit unit;
    ASSERT_TRUE(unit.Connect(gprsPort, sim::TSimDtuUnit::Registration("77", "Gate")));
    EXPECT_TRUE(QTest::qWaitFor([] { return FindGPRSClient("Gate") != nullptr; }, 30000))
        << "the unit was not taken in";
    EXPECT_FALSE(setup->isVisible());

    unit.Disconnect();
    delete mainForm;
    StopGPRSServer();
    GPRSServiceAddress.clear();
    GPRSServicePort = DefaultGPRSServicePort;
    RegistryKey key;
    key.DeleteValue("GPRSServicePort");
    key.DeleteValue("GPRSAutoStart");
    key.Flush();
}

// --- the program end to end ---------------------------------------------------

namespace {
// The built program, started as a user would, on the offscreen platform with
// this test's private HOME and XDG folders; its start-up log is read back.
class Program {
public:
    explicit Program(const QStringList &args, const QString &folder = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_LOGGING_RULES", "lumacor.startup.debug=true");
        FProcess.setProcessEnvironment(env);
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        if (!folder.isEmpty())
            FProcess.setWorkingDirectory(folder);
        FProcess.start(LUMACOR_EXE, args);
    }
    ~Program()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }
    // Waits until the log holds the line, or a step line of that step;
    // false after the time-out.
    bool WaitFor(const QString &line, int timeoutMs = 60000)
    {
        const auto logged = [&] {
            return Lines().contains(line) || (line.startsWith("step ") && Steps().contains(line.section(' ', 1, 1)));
        };
        QElapsedTimer timer;
        timer.start();
        while (!logged()) {
            if (timer.elapsed() > timeoutMs || FProcess.state() == QProcess::NotRunning)
                return logged();
            FProcess.waitForReadyRead(100);
        }
        return true;
    }
    // Waits for the end; the exit code, or -1 when it did not end.
    int Finish(int timeoutMs = 60000)
    {
        if (!FProcess.waitForFinished(timeoutMs))
            return -1;
        return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
    }
    // Everything the program wrote to its error output so far.
    std::string Output()
    {
        FLog += FProcess.readAllStandardError();
        return FLog.toStdString();
    }
    QStringList Lines()
    {
        Output();
        QStringList lines;
        for (const QByteArray &l : FLog.split('\n'))
            if (l.startsWith("lumacor.startup: "))
                lines << QString::fromLocal8Bit(l.mid(17));
        return lines;
    }
    QStringList Steps()
    {
        QStringList steps;
        for (const QString &l : Lines())
            if (l.startsWith("step "))
                steps << l.section(' ', 1, 1);  // "step <name> <ms> ms"
        return steps;
    }

private:
    QProcess FProcess;
    QByteArray FLog;
};

// Every step of a start, in order.
const QStringList StartupSteps = {"MainForm",      "SignSpecDlg",     "BiColorEditor", "AddressForm",
                                  "CheckSignSpec", "InsertSymbolDlg", "TextForm",      "ProgressForm",
                                  "SetupGPRSDlg",  "SetupCommDlg",    "FilemanForm",   "RdfPreviewForm",
                                  "Show"};

void touch(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
}
}

TEST(RunProgramTest, StartsOnceAndTakesOverTheFilesOfLaterStarts)
{
    // The GPRS service starts with the run when the setting asks for it.
    const quint16 gprsPort = startGprsServiceOnAFreePort();
    ASSERT_NE(gprsPort, 0);
    hideSignSpec();

    Program first({});
    ASSERT_TRUE(first.WaitFor("running")) << first.Lines().join('\n').toStdString();
    EXPECT_EQ(first.Steps(), StartupSteps);
    QTcpSocket gprs;
    gprs.connectToHost(QHostAddress::LocalHost, gprsPort);
    EXPECT_TRUE(gprs.waitForConnected(3000)) << "the GPRS service did not start";
    gprs.abort();

    QTemporaryDir dir;
    const QString absolute = dir.filePath("absolute.kqt");
    touch(absolute);
    touch(dir.filePath("relative.kqt"));
    touch(dir.filePath("styled.kqt"));
    const struct { QStringList args; QString opened; } handOvers[] = {
        {{"-unknown", absolute}, absolute},
        {{"-unknown", "relative.kqt"}, dir.filePath("relative.kqt")},
        {{"-unknown", dir.filePath("missing.kqt")}, dir.filePath("missing.kqt")},  // reported there
        // The toolkit's own options and their values are not files.
        {{"-style", "fusion", "styled.kqt"}, dir.filePath("styled.kqt")},
    };
    for (const auto &h : handOvers) {
        Program later(h.args, dir.path());
        EXPECT_EQ(later.Finish(), 0) << h.args.join(' ').toStdString() << "\n" << later.Output();
        EXPECT_TRUE(later.Lines().contains("handed over to the running copy")) << later.Output();
        EXPECT_TRUE(later.Steps().isEmpty());  // no window of its own
        // The running copy's copy-data command parser gets the file.
        EXPECT_TRUE(first.WaitFor("command open=" + h.opened)) << first.Lines().join('\n').toStdString();
    }

    // A start without a file only brings the running copy to the front.
    Program plain({});
    EXPECT_EQ(plain.Finish(), 0) << plain.Output();
    RegistryKey key;
    key.DeleteValue("GPRSServicePort");
    key.DeleteValue("GPRSAutoStart");
    key.Flush();
}

TEST(RunProgramTest, OpensTheFileOfItsOwnCommandLineByItsAbsolutePath)
{
    hideSignSpec();
    QTemporaryDir dir;
    touch(dir.filePath("message.kqt"));
    // The toolkit's own options and their values are not files.
    for (const QStringList &args : {QStringList{"message.kqt"}, QStringList{"-style", "fusion", "message.kqt"}}) {
        Program program(args, dir.path());
        EXPECT_TRUE(program.WaitFor("open " + dir.filePath("message.kqt")))
            << args.join(' ').toStdString() << "\n" << program.Lines().join('\n').toStdString();
        EXPECT_EQ(program.Steps(), StartupSteps);
    }
}

TEST(RunProgramTest, RegisterAndUnregisterEndWithoutAWindow)
{
    Program reg({"/Register", "/tmp/a.kqt"});
    EXPECT_EQ(reg.Finish(), 0) << reg.Output();
    EXPECT_TRUE(reg.Steps().isEmpty());
    EXPECT_TRUE(QFile::exists(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                              + "/applications/lumacor.desktop"));
    Program unreg({"-unreg"});
    EXPECT_EQ(unreg.Finish(), 0) << unreg.Output();
    EXPECT_FALSE(QFile::exists(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                               + "/applications/lumacor.desktop"));
}

// Unregistering where nothing was ever registered removes nothing and says
// nothing: the desktop's cache updaters do not run on folders that are not
// there.
TEST(RunProgramTest, UnregisterOnADataFolderWithoutRegistrationsSaysNothing)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    for (const char *folder : {"/mime", "/applications"})
        ASSERT_TRUE(QDir(data + folder).removeRecursively());
    Program unreg({"-unreg"});
    EXPECT_EQ(unreg.Finish(), 0);
    const std::string output = unreg.Output();
    EXPECT_EQ(output.find("does not exist"), std::string::npos) << output;
    EXPECT_EQ(output.find("could not be updated"), std::string::npos) << output;
    EXPECT_FALSE(QFileInfo::exists(data + "/mime"));
}

TEST(RunProgramTest, FirstStartWaitsForTheSignSpecificationBeforeTheMainWindow)
{
    hideSignSpec(false);
    Program first({});
    ASSERT_TRUE(first.WaitFor("step AddressForm")) << first.Lines().join('\n').toStdString();
    // The dialog is up: the check has not ended and the window is not shown.
    EXPECT_FALSE(first.WaitFor("running", 1500));
    EXPECT_FALSE(first.Steps().contains("CheckSignSpec"));
    hideSignSpec();
}
