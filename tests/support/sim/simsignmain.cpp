// lumacor-simsign: the simulated sign as a program, so that the running
// program (or a test) can send to it over TCP on 127.0.0.1 or through a
// pseudo-terminal. It keeps the sign's files in a store folder and prints
// what the sign receives.
#include "tests/support/sim/simboot.h"
#include "tests/support/sim/simrequests.h"
#include "tests/support/sim/simrunner.h"
#include "tests/support/sim/simsign.h"
#include "tests/support/sim/simstore.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QImage>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>

namespace {

// Set only by the SIGINT and SIGTERM handlers below. A volatile sig_atomic_t is the type a handler
// may write. The poll timer reads it on each tick, so a stop takes effect within about 100 ms.
volatile std::sig_atomic_t StopAsked = 0;

// Maps the --fault names to the sign's link faults. The keys are lower case because addFault
// lowers the name before it looks it up. This table is searched first, so a name found here never
// reaches the request table.
const std::map<QString, sim::TFault> LinkFaults = {
    {"drop", sim::TFault::Drop},           {"corrupt", sim::TFault::CorruptChecksum},
    {"badheader", sim::TFault::CorruptHeader}, {"duplicate", sim::TFault::Duplicate},
    {"delay", sim::TFault::Delay},         {"dropack", sim::TFault::DropAck},
    {"corruptack", sim::TFault::CorruptAck}, {"lower", sim::TFault::LowerVersion},
    {"silence", sim::TFault::Silence},     {"disconnect", sim::TFault::Disconnect},
    {"restart", sim::TFault::Restart},
};
// Request-server faults, searched only when the name is not a link fault. Of these, only the
// faults for which AimedFault is true may carry a request letter and a file.
const std::map<QString, sim::TRequestFault> RequestFaults = {
    {"stale", sim::TRequestFault::StaleId},     {"badstatus", sim::TRequestFault::BadStatus},
    {"longblock", sim::TRequestFault::LongBlock}, {"shortblock", sim::TRequestFault::ShortBlock},
    {"hugesize", sim::TRequestFault::HugeSize}, {"reorder", sim::TRequestFault::Reorder},
    {"noreply", sim::TRequestFault::NoReply},
};

// Flushes after every line. A test or program reading this process through a pipe then sees each
// line as soon as it is printed, not when a buffer fills.
void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

// "name[:count[:ms]]"; for disconnect and restart the third value is the
// number of link frames taken first; badstatus and noreply may aim at one
// request letter and one file: "badstatus:1:H:0000.emb". Returns what is
// wrong with the fault, empty when it was added.
QString addFault(sim::TSimSign &sign, sim::TSimRequestServer &server, const QString &fault)
{
    // QStringList::value gives an empty string past the end, so a bare name such as "drop" leaves
    // letter and file empty and count at 1.
    const QStringList parts = fault.split(u':');
    const QString name = parts.value(0).toLower();
    bool ok = true;
    // ok stays true when no count is given. "drop:x" fails the number check, and "drop:0" fails
    // the lower bound.
    const int count = parts.size() > 1 ? parts[1].toInt(&ok) : 1;
    if (!ok || count < 1)
        return QStringLiteral("The count of a fault is a number of at least 1: %1").arg(fault);
    // For a link fault the third part is the Delay fault's milliseconds, or the link frames taken
    // before a Disconnect or Restart. For example, "delay:2:500" delays the next two answers by
    // 500 ms each. A fourth part is refused.
    if (auto it = LinkFaults.find(name); it != LinkFaults.end()) {
        const qint64 ms = parts.size() > 2 ? parts[2].toLongLong(&ok) : 0;
        // ok is reused here. The count already parsed well, so only the third part can clear it.
        if (!ok || parts.size() > 3)
            return QStringLiteral("A link fault takes a count and one number: %1").arg(fault);
        sign.AddFault(it->second, count, ms);
        return {};
    }
    // "badstatus:1:H:0000.emb" gives letter "H" and file "0000.emb". "badstatus:1:H" is taken with
    // an empty file. A file after an empty letter is refused, and so is a letter of two
    // characters.
    if (auto it = RequestFaults.find(name); it != RequestFaults.end()) {
        const QString letter = parts.value(2);
        const QByteArray file = parts.value(3).toLatin1();
        if (parts.size() > 2 && !sim::AimedFault(it->second))
            return QStringLiteral("Only badstatus and noreply take a request letter and a file: %1").arg(fault);
        if (parts.size() > 4 || letter.size() > 1 || (parts.size() > 3 && (letter.isEmpty() || file.isEmpty())))
            return QStringLiteral("A request fault is name:count:letter:file, the letter one character: %1").arg(fault);
        // A fault without a letter is passed a letter of 0.
        server.AddFault(it->second, count, letter.isEmpty() ? 0 : char(letter[0].toLatin1()), file);
        return {};
    }
    return QStringLiteral("Unknown fault: %1").arg(fault);
}

// What the sign shows: three coloured bars on black, as a BMP file.
QByteArray screenPicture(int width, int height)
{
    // Either side 0 gives no picture, which is how "0x0" means no screen; "5x0" gives none as
    // well.
    if (width == 0 || height == 0)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    const QRgb bars[3] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(255, 255, 0)};
    // The bars fill the middle half of the rows. Columns repeat every width/3+1 pixels, and the
    // first width/4 of each period are coloured. At 128x32 that is rows 8 to 23: red at x 0 to 31,
    // green at 43 to 74, yellow at 86 to 117, with black gaps between.
    for (int y = height / 4; y < height - height / 4; ++y)
        for (int x = 0; x < width; ++x)
            if (x % (width / 3 + 1) < width / 4)
                image.setPixel(x, y, bars[x / (width / 3 + 1) % 3]);
    // QBuffer lets QImage write the BMP straight into the byte array.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumacor-simsign"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A simulated LED sign for the QOR Sign Software."));
    parser.addHelpOption();
    // With port 0 the runner listens on a port it chooses. The line printed after opening shows
    // runner->Port().
    QCommandLineOption tcp(QStringLiteral("tcp"), QStringLiteral("Listen on 127.0.0.1 at <port> (0: any)."),
                           QStringLiteral("port"), QStringLiteral("5005"));
    QCommandLineOption pty(QStringLiteral("pty"), QStringLiteral("Serve a pseudo-terminal instead of TCP."));
    QCommandLineOption store(QStringLiteral("store"), QStringLiteral("Folder of the sign's files."),
                             QStringLiteral("folder"), QStringLiteral("simsign-store"));
    QCommandLineOption protocol(QStringLiteral("protocol"), QStringLiteral("Protocol version 0 to 4."),
                                QStringLiteral("version"), QStringLiteral("3"));
    QCommandLineOption address(QStringLiteral("address"), QStringLiteral("The sign's address."),
                               QStringLiteral("n"), QStringLiteral("1"));
    // May be given many times. values(fault) returns every occurrence in command-line order, and
    // the faults are added in that order.
    QCommandLineOption fault(QStringLiteral("fault"),
                             QStringLiteral("A fault, name[:count[:ms, frames or request letter[:file]]]; may repeat. "
                                            "Names: drop corrupt badheader duplicate delay dropack corruptack "
                                            "lower silence disconnect restart stale badstatus longblock shortblock "
                                            "hugesize reorder noreply. disconnect (the connection drops) and "
                                            "restart (the sign restarts) strike after that many link frames; badstatus and "
                                            "noreply may aim at one request letter and one file: "
                                            "badstatus:1:H:0000.emb (versions 0 to 2 write with letter 3)."),
                             QStringLiteral("fault"));
    QCommandLineOption info(QStringLiteral("info"), QStringLiteral("A sign information line; may repeat."),
                            QStringLiteral("line"));
    QCommandLineOption screen(QStringLiteral("screen"),
                              QStringLiteral("Size of the sign's screen, read as \"screen.bmp\" (0x0: none)."),
                              QStringLiteral("WxH"), QStringLiteral("128x32"));
    QCommandLineOption brightness(QStringLiteral("brightness"),
                                  QStringLiteral("The brightness record \"$BRIGHT$\" as hex bytes (none: empty)."),
                                  QStringLiteral("hex"));
    QCommandLineOption image(QStringLiteral("image"),
                             QStringLiteral("Where the board's boot loader writes the firmware it programmed."),
                             QStringLiteral("file"));
    QCommandLineOption loseEvery(QStringLiteral("lose-every"),
                                 QStringLiteral("A line that loses every nth frame the program writes (n at least 2)."),
                                 QStringLiteral("n"));
    QCommandLineOption anyOrder(QStringLiteral("any-order"),
                                QStringLiteral("Take the blocks of a file in any order, instead of refusing a block "
                                               "past the end of what the file holds."));
    QCommandLineOption bootRaw(QStringLiteral("boot-raw"),
                               QStringLiteral("The boot loader answers with the raw control bytes 1 to 4 instead of "
                                              "'^' and a letter."));
    parser.addOptions(
        {tcp, pty, store, protocol, address, fault, info, screen, brightness, image, loseEvery, anyOrder, bootRaw});
    // QCommandLineParser::process prints help or an error and ends the program itself for --help
    // or an unknown option.
    parser.process(app);

    bool ok = false;
    // Bad usage ends with exit code 2; a medium that cannot be opened ends with 1.
    const int version = parser.value(protocol).toInt(&ok);
    if (!ok || version < 0 || version > 4) {
        say(QStringLiteral("The protocol version is 0 to 4."));
        return 2;
    }
    sim::TSimSign sign(version);
    sign.Address = uint8_t(parser.value(address).toUInt());
    sim::TSimRequestServer server(sign);
    // The option is read only when given. A value of 1 would lose every frame the program writes,
    // so 2 is the smallest accepted.
    if (parser.isSet(loseEvery)) {
        sign.LoseEvery = parser.value(loseEvery).toInt(&ok);
        if (!ok || sign.LoseEvery < 2) {
            say(QStringLiteral("--lose-every takes a number of at least 2."));
            return 2;
        }
    }
    server.BlocksInAnyOrder = parser.isSet(anyOrder);
    if (parser.isSet(info)) {
        // Any --info line replaces the server's own lines entirely rather than adding to them.
        server.InfoLines.clear();
        for (const QString &line : parser.values(info))
            server.InfoLines.append(line.toLatin1());
    }
    // "128x32" splits into width 128 and height 32. A part that is not a number reads as 0, so it
    // passes the check and gives no picture.
    const QStringList size = parser.value(screen).split(QLatin1Char('x'));
    const int width = size.value(0).toInt(), height = size.value(1).toInt();
    if (size.size() != 2 || width < 0 || height < 0 || width > 4096 || height > 512) {
        say(QStringLiteral("The screen size is WxH, at most 4096x512."));
        return 2;
    }
    server.Screen = screenPicture(width, height);
    // An absent option gives an empty record. QByteArray::fromHex skips characters that are not
    // hex digits.
    server.Brightness = QByteArray::fromHex(parser.value(brightness).toLatin1());
    // The first bad fault stops the program with its message and exit code 2; faults added before
    // it are dropped with the process.
    for (const QString &f : parser.values(fault)) {
        if (const QString wrong = addFault(sign, server, f); !wrong.isEmpty()) {
            say(wrong);
            return 2;
        }
    }
    // The board's boot loader: 32 '?' while the firmware runs stand for the
    // user's reset into it.
    sim::TSimBootLoader boot(sign);
    boot.RawReplies = parser.isSet(bootRaw);
    // Loads the store folder's files into the server; Loaded is their count, printed just below.
    sim::TSimStoreFolder folder(server, parser.value(store));
    // The disk holds the folder's files and still has its usual room.
    server.DiskTotal = uint32_t(std::min<uint64_t>(server.UsedBytes() + server.DiskTotal, UINT32_MAX));
    say(QStringLiteral("Store %1: %2 files, %3 bytes free")
            .arg(QDir(parser.value(store)).absolutePath())
            .arg(folder.Loaded)
            .arg(server.FreeBytes()));

    std::unique_ptr<sim::TSimRunner> runner;
    // --pty wins over --tcp when both are given.
    if (parser.isSet(pty)) {
        runner = sim::TSimRunner::OverPty(sign);
        if (runner)
            say(QStringLiteral("Pseudo-terminal %1, protocol %2").arg(runner->DevicePath()).arg(version));
    } else {
        // Ports above 65535 are refused before the cast to uint16_t. A bad port leaves runner null
        // and leads to "Cannot open the medium".
        const uint port = parser.value(tcp).toUInt(&ok);
        runner = ok && port <= 65535 ? sim::TSimRunner::OverTcp(sign, uint16_t(port)) : nullptr;
        if (runner)
            say(QStringLiteral("Listening on 127.0.0.1:%1, protocol %2").arg(runner->Port()).arg(version));
    }
    if (!runner) {
        say(QStringLiteral("Cannot open the medium."));
        return 1;
    }

    // What the sign received, as it comes.
    qsizetype commands = 0, ends = 0, raws = 0;
    // Counts of log entries already printed. Each tick prints only the entries past these counts,
    // so every event is printed once.
    int disconnects = 0, restarts = 0, lost = 0, erases = 0;
    QByteArray clock, config, programmed;
    // The timer runs on the main thread while the runner thread drives the sign, so the tick takes
    // sign.Lock() before it reads the logs of the sign, server and boot loader.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // quit() only makes exec() return once control is back in the event loop, so the rest of
        // this tick still runs and prints.
        if (StopAsked)
            QCoreApplication::quit();
        auto lock = sign.Lock();
        for (; commands < server.Commands.size(); ++commands)
            say(QStringLiteral("Command: %1").arg(QString::fromLatin1(server.Commands[commands])));
        for (; raws < server.RawCommands.size(); ++raws)
            say(QStringLiteral("Raw command: %1").arg(QString::fromLatin1(server.RawCommands[raws].toHex(' '))));
        for (; disconnects < sign.Disconnects; ++disconnects)
            say(QStringLiteral("Connection dropped"));
        for (; restarts < sign.Restarts; ++restarts)
            say(QStringLiteral("Sign restarted"));
        // Lost frames are printed as a running total whenever it changes, not once per lost frame.
        if (sign.FramesLost != lost) {
            lost = sign.FramesLost;
            say(QStringLiteral("Frames lost: %1").arg(lost));
        }
        for (; ends < server.EndBytes.size(); ++ends)
            say(QStringLiteral("End of session: %1").arg(QChar(server.EndBytes[ends])));
        // Each CRLF in the configuration is shown as "|" so that it prints on one line.
        if (server.Config != config) {
            config = server.Config;
            QString shown = QString::fromLatin1(config);
            shown.replace(QLatin1String("\r\n"), QLatin1String("|"));
            say(QStringLiteral("Configuration: %1").arg(shown));
        }
        for (; erases < boot.Erases; ++erases)
            say(QStringLiteral("Storage erased by the boot loader"));
        // The image file is rewritten each time the programmed bytes change. A failure to write is
        // reported but does not stop the program.
        if (boot.Programmed != programmed) {
            programmed = boot.Programmed;
            say(QStringLiteral("Programmed: %1 bytes, %2 pages").arg(programmed.size()).arg(boot.ProgrammedPages));
            if (parser.isSet(image)) {
                QFile out(parser.value(image));
                if (!out.open(QIODevice::WriteOnly) || out.write(programmed) != programmed.size())
                    say(QStringLiteral("Cannot write %1").arg(parser.value(image)));
            }
        }
        if (server.ClockBytes != clock) {
            clock = server.ClockBytes;
            say(QStringLiteral("Clock: %1").arg(QString::fromLatin1(clock.toHex(' '))));
        }
    });
    poll.start(100);
    // The handlers only set the flag. These lambdas capture nothing, so they convert to plain
    // function pointers for std::signal.
    std::signal(SIGINT, [](int) { StopAsked = 1; });
    std::signal(SIGTERM, [](int) { StopAsked = 1; });
    const int result = app.exec();
    // Stops the runner once the event loop has ended, while the sign, server and boot loader it
    // works on still exist.
    runner->Stop();
    return result;
}
