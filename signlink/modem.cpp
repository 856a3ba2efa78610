#include "signlink/modem.h"

#include "foundation/common.h"
#include "foundation/kqexception.h"
#include "foundation/resstrings.h"
#include "platform/clock.h"
#include "signlink/comm.h"
#include "signlink/connfactory.h"

#include <QDateTime>
#include <chrono>

std::atomic<bool> ModemConnected{false};
std::atomic<int64_t> ModemConnectTime{0};

namespace {
// Tries of each dial phase.
constexpr int32_t Tries = 60;
// The quiet time around "+++".
constexpr int64_t GuardMs = 1000;
// A modem that keeps talking without the awaited reply counts as silent
// after this many lines or this much time.
constexpr int32_t ReplyLineLimit = 64;
constexpr int64_t ReplyLimitMs = 10 * DefaultLinkTimeout;

bool sameText(const QByteArray &a, const char *b)
{
    return a.compare(QByteArrayView(b), Qt::CaseInsensitive) == 0;
}

void checkStop(const TCommunication &link)
{
    if (link.UserBreak())
        RaiseUserBreak();
}

[[noreturn]] void raiseTimeout()
{
    throw EKqappException(EKqappException::ecTimeout);
}

// Reads reply lines until one equals want (ignoring case); a failed read
// raises the transport's error.
void awaitReply(TCommunication &link, const QByteArray &want)
{
    const int64_t deadline = Clock().NowMs() + ReplyLimitMs;
    for (int32_t lines = 0; lines < ReplyLineLimit && Clock().NowMs() < deadline; ++lines) {
        checkStop(link);
        if (sameText(link.ReadLine().trimmed(), want.constData()))
            return;
    }
    raiseTimeout();
}

bool isTimeout(const EKqappException &e)
{
    return e.Code == EKqappException::ecTimeout;
}

// Opens a dial link without synchronisation at the default time-out.
void openForDial(TSerialComms &link)
{
    link.SetTimeout(DefaultLinkTimeout);
    link.Open(false);
    if (!link.IsOpen())
        throw Exception(LoadResString(SCanNotOpen) + QLatin1Char(' ') + link.PortName + QLatin1Char('.'));
}
}

bool IsDialCharacter(QChar c)
{
    return (c >= u'0' && c <= u'9') || c == u',' || c == u' ';
}

QString DialString(const QString &number)
{
    QString dial, refused;
    for (const QChar c : number) {
        if (IsDialCharacter(c))
            dial.append(c);
        else if (!QStringView(u"-().").contains(c) && !refused.contains(c))
            refused.append(c);
    }
    if (refused.isEmpty())
        return dial.trimmed();
    // Line ends and other control characters are shown, not acted on.
    const auto shown = [](const QString &text) {
        QString out;
        for (const QChar c : text)
            out += c.unicode() < 32 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0')) : QString(c);
        return out;
    };
    throw Exception(QStringLiteral("The phone number \"%1\" holds \"%2\"; only digits, commas and blanks are dialled.")
                        .arg(shown(number), shown(refused)));
}

bool ModemDial(TCommunication &link, const QString &number, const TModemStatus &status)
{
    const QByteArray command = "ATD" + DialString(number).toLatin1();
    const QString dialing = LoadResString(SDialing);
    status(dialing);
    // Echo on, loudness 2, speaker on until connect, no auto-answer.
    link.WriteLine("AT E1 L2 M1 S0=0");

    // Phase 1: the modem answers "OK" and echoes the dial command.
    bool dialled = false;
    for (int32_t attempt = 0; attempt < Tries && !dialled; ++attempt) {
        checkStop(link);
        try {
            link.WriteLine("AT Q0 V1");
            awaitReply(link, "OK");
            link.WriteLine(command);
            awaitReply(link, command);
            dialled = true;
        } catch (const EKqappException &e) {
            if (!isTimeout(e))
                throw;
        }
    }
    if (!dialled)
        throw Exception(LoadResString(SModemFailed));

    // Phase 2: the result line. Blank lines, "OK" and "ERROR" are passed
    // over; a modem that sends nothing else still runs out of tries.
    int32_t failures = 0;
    int32_t passedOver = 0;
    while (failures < Tries) {
        checkStop(link);
        QByteArray line;
        try {
            line = link.ReadLine().trimmed();
        } catch (const EKqappException &e) {
            if (!isTimeout(e))
                throw;
            ++failures;
            continue;
        }
        if (line.isEmpty() || sameText(line, "OK") || sameText(line, "ERROR")) {
            if (++passedOver % ReplyLineLimit == 0)
                ++failures;
            continue;
        }
        status(dialing + QString::fromLatin1(line));
        if (!sameText(line.left(7), "CONNECT"))
            return false;
        ModemConnectTime = QDateTime::currentMSecsSinceEpoch();
        ModemConnected = true;
        return true;
    }
    throw Exception(LoadResString(SModemTimeout));
}

QString ModemHangUp(TCommunication &link, THangUpConfirm confirm, const TModemStatus &status)
{
    const QString hangingUp = LoadResString(SHangingUp);
    QString failure;
    try {
        link.ResetSession();
        status(hangingUp);
        Clock().Sleep(GuardMs);
        link.WriteText("+++");
        link.Flush();
        Clock().Sleep(GuardMs);
        awaitReply(link, "OK");
        link.WriteLine("ATH");
        awaitReply(link, confirm == THangUpConfirm::Echo ? QByteArray("ATH") : QByteArray("OK"));
        status(hangingUp + LoadResString(SOK));
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // A modem that ignored the escape still hangs up when DTR drops.
    if (auto *serial = dynamic_cast<TSerialComms *>(&link))
        serial->DropDTR();
    ModemConnected = false;
    return failure;
}

bool DialModem(const TCommSign &sign, const TModemStatus &status, const TDialLink &onDialLink)
{
    // A number or an address that is refused touches no port.
    DialString(sign.Parameter3);
    const int32_t address = AddressOfSign(sign);
    CurrentConnection.FreeConnection();
    bool ok = false;
    const int baud = sign.Parameter2.trimmed().toInt(&ok);
    auto link = std::make_shared<TSerialComms>(sign.Parameter1.trimmed(), ok ? baud : 9600);
    link->Address = address;
    if (onDialLink)
        onDialLink(link);
    openForDial(*link);
    if (!ModemDial(*link, sign.Parameter3, status))
        return false;
    CurrentConnection.SetConnection(link);
    return true;
}

QString HangUpModem(const TModemStatus &status)
{
    QString failure;
    if (const std::shared_ptr<TCommunication> link = CurrentConnection.Connection())
        failure = ModemHangUp(*link, THangUpConfirm::Ok, status);
    ModemConnected = false;
    CurrentConnection.FreeConnection();
    return failure;
}

// TModemGroupLine ---------------------------------------------------------

bool TModemGroupLine::Reach(const TCommSign &sign, const TModemStatus &status, const TDialLink &onDialLink)
{
    // A sign the link cannot address fails before the line is touched.
    const int32_t address = AddressOfSign(sign);
    if (!sign.IsModem()) {
        if (ModemConnected)
            HangUpModem(status);
        FLastPhone.clear();
        return true;
    }
    if (sign.Parameter3 != FLastPhone) {
        if (ModemConnected)
            HangUpModem(status);
        FLastPhone = sign.Parameter3;
        if (!DialModem(sign, status, onDialLink))
            return false;
    } else if (!ModemConnected) {
        return false;  // this number did not connect a moment ago
    }
    if (const std::shared_ptr<TCommunication> link = CurrentConnection.Connection())
        link->Address = address;
    return true;
}

void TModemGroupLine::Finish(const TModemStatus &status)
{
    if (ModemConnected)
        HangUpModem(status);
    FLastPhone.clear();
}

// TDialThread -------------------------------------------------------------

TDialThread::TDialThread(QObject *parent) : TJobThread(parent)
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

QString TDialThread::Status() const
{
    QMutexLocker lock(&FLock);
    return FStatus;
}

void TDialThread::SetStatus(const QString &status)
{
    {
        QMutexLocker lock(&FLock);
        FStatus = status;
    }
    if (OnStatus)
        Synchronize([this, status] { OnStatus(status); });
}

void TDialThread::Execute()
{
    FResult = ResultNothing;
    if (!CurrentConnection.Acquire([this] { return Terminated(); }, std::chrono::milliseconds(50))) {
        SetStatus(LoadResString(SErrUserBreak));
        emit Done(FResult, Status());
        return;
    }
    struct TRelease {
        ~TRelease() { CurrentConnection.Release(); }
    } release;
    try {
        if (HangUp)
            HangUpLine();
        else
            Dial();
    } catch (const std::exception &e) {
        SetStatus(QString::fromUtf8(e.what()));
    }
    emit Done(FResult, Status());
}

void TDialThread::Dial()
{
    const TModemStatus status = [this](const QString &s) { SetStatus(s); };
    // A number that is refused leaves the line and the port as they are.
    DialString(PhoneNumber);
    // A line still up is hung up before another number is dialled.
    if (ModemConnected)
        HangUpLine();
    FResult = ResultNothing;
    CurrentConnection.FreeConnection();
    const std::shared_ptr<TCommunication> link = CreateCommunication(nullptr);
    auto *serial = dynamic_cast<TSerialComms *>(link.get());
    if (!serial)
        throw Exception(QStringLiteral("A modem is dialled on a serial port; the port set is %1.")
                            .arg(TLinkSettings::Load().ComPort));
    link->SetBreak(CancelToken());
    openForDial(*serial);
    if (ModemDial(*link, PhoneNumber, status)) {
        // The line outlives this thread: it no longer stops with it.
        link->SetBreak(nullptr);
        CurrentConnection.SetConnection(link);
        FResult = ResultConnected;
    }
}

void TDialThread::HangUpLine()
{
    const std::shared_ptr<TCommunication> link = CurrentConnection.Connection();
    if (ModemConnected && link) {
        link->SetBreak(CancelToken());
        // A modem that does not confirm is not reported: the line counts as down.
        ModemHangUp(*link, THangUpConfirm::Echo, [this](const QString &s) { SetStatus(s); });
        CurrentConnection.FreeConnection();
    }
    ModemConnected = false;
    FResult = ResultHungUp;
}
