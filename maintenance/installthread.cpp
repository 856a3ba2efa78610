/*
 * Runs one maintenance job on a sign from the job thread. Execute checks the job number and runs
 * RunJob. With no target group, RunJob works on the link already set up; with a group, it reaches
 * the group's first sign and hangs up any modem line that is up, before and after. RunSignJob does
 * the work inside RunOnLink: DoJob picks the routine from Job, queued transfers are waited for
 * where the job needs it, and the job's end-of-session byte is sent. Context turns the file
 * routines' activity and progress into Show calls, and Fail and Release report the outcome.
 */
#include "maintenance/installthread.h"

#include "foundation/common.h"
#include "foundation/kqexception.h"
#include "foundation/resstrings.h"
#include "maintenance/instos.h"
#include "maintenance/signtexts.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "signlink/comm.h"
#include "signlink/requests.h"

#include <optional>
#include <utility>

namespace {

// Passes of the wait for a network box to take connections again, 1 s each.
constexpr int BoxReconnectPasses = 31;

}  // namespace

// DataFolder starts as the application's data folder; the install reads its files from there.
TInstallThread::TInstallThread(TLinkServices services, IJobProgress *progress)
    : TSignJobThread(std::move(services), progress), DataFolder(Paths::AppDataFolder())
{
}

TInstallThread::~TInstallThread()
{
    // Stops the thread and waits for it, so the job never outlives the fields it reads.
    StopAndWait();
}

void TInstallThread::Execute()
{
    // Cleared on each run, so a reused thread reports only the current job's failures.
    ErrorList.Clear();
    FailedSigns.clear();
    // Any other number would silently rewrite the sign's configuration.
    if (Job < 0 || Job > LastJob) {
        // The number is rejected before any link work begins.
        Fail(QStringLiteral("Unknown maintenance job %1.").arg(Job));
        return;
    }
    RunLeased([this] { RunJob(); });
}

void TInstallThread::RunJob()
{
    // Progress from queued transfers goes to the same Show as the job's own texts.
    FTransfers.OnProgress = [this](int state, const QString &text, int64_t maximum, int64_t position) {
        Show(state, text, maximum, position);
    };
    // No group means the job uses the link already set up, with no sign record (sign is null).
    if (TargetGroup.isEmpty()) {
        FSucceeded = RunSignJob(nullptr);
        return;
    }
    TCommSignList signs;
    // Without a book the list stays empty, which fails just like an unknown group.
    if (Book)
        Book->CollectGroup(TargetGroup, signs);
    if (signs.Count() == 0) {
        // The group name replaces the catalogue text's %s.
        Fail(LoadResString(STargetSignsDoesNotExist).replace(QStringLiteral("%s"), TargetGroup));
        return;
    }
    const TLinkServices::TStatus status = [this](const QString &text) { Show(stActivity, text); };
    // A modem line left up from earlier work is hung up before dialing, and again after the job.
    if (ModemUp() && FServices.HangUp)
        FServices.HangUp(status);

    // Only the group's first sign is served.
    const TCommSign &sign = signs.GetItem(0);
    // The caption is set before Show so the connecting state names this sign.
    FSignCaption = SignCaptionOf(sign.Address, sign.Name, sign.Group);
    Show(stConnecting);
    bool reached = true;
    bool dialFailed = false;
    try {
        // ReachSign returns false when the modem answers but gives no connection, and throws when
        // dialing itself fails.
        reached = ReachSign(sign, status);
    } catch (const std::exception &e) {
        FFailure = QString::fromUtf8(e.what());
        ListFailure(sign, FFailure);
        dialFailed = true;
    }
    bool jobFailed = false;
    if (dialFailed) {
        // The job stops here: on the bare modem port it would only fail again.
    } else if (!reached) {
        // The modem's answer (NO CARRIER, BUSY ...) is the job's failure.
        Fail(CurrentText());
        jobFailed = true;
    } else {
        jobFailed = !RunSignJob(&sign);
        FSucceeded = !jobFailed;
    }
    if (ModemUp() && FServices.HangUp)
        FServices.HangUp(status);

    // The failed sign addresses are joined with a trailing comma each, for example "12,15,", and
    // shown as one message.
    if (ErrorList.Count() > 0) {
        QString text;
        for (const QString &address : FailedSigns)
            text += address + QStringLiteral(",");
        Show(stMessage, text);
        // Release(true) is skipped when the job failed, because Fail has already released with
        // false.
        Release(false);
    } else if (!jobFailed) {
        Release(true);
    }
}

bool TInstallThread::RunSignJob(const TCommSign *sign)
{
    // Transfer state and LastError are reset for each sign; LastError stays -1 unless a rename
    // sets it.
    FTransfers.Reset();
    LastError = -1;
    FServedSign = sign;
    const bool ok = RunOnLink(
        sign, stWorking,
        [&](TSignRequests &requests, TCommunication &link) {
            // Set before DoJob so that every request of the job uses it.
            requests.StripPath = true;
            DoJob(requests, link);
            // These jobs do their own waiting or queue nothing. Every other job waits for its
            // queued transfers before the session ends, so a failed transfer still fails the job.
            switch (Job) {
            case ijInstall:
            case ijClearMemory:
            case ijRestartSign:
            case ijDownloadFile:
            case ijListDirectory:
                break;
            default:
                FTransfers.WaitTransfers();
            }
            // A zero byte means the job ends no session; 'z' is passed as true.
            if (const char end = EndSessionByte(link))
                requests.EndSession(end == 'z');
        },
        [&](const QString &message) { Fail(message); });
    // With a sign, RunJob decides the release after the hang-up. Without one, success is released
    // here, and failure was released by the Fail callback.
    if (ok && !sign)
        Release(true);
    return ok;
}

void TInstallThread::Fail(const QString &message)
{
    // Kept in FFailure for the caller, shown, and released as failed.
    FFailure = message;
    Show(stMessage, message);
    Release(false);
}

char TInstallThread::EndSessionByte(const TCommunication &link) const
{
    switch (Job) {
    case ijUploadFile:
    case ijDownloadFile:
    case ijListDirectory:
    case ijRenameFile:
    case ijRemoveFiles:
    case ijWriteBrightnessCommand:
        return 'y';
    case ijInstall: {
        TInstallSettings settings;
        settings.UseBootLoader = UseBootLoader;
        settings.UpdateFonts = UpdateFonts;
        // The install's end byte depends on the boot loader and font settings.
        return InstallEndSessionByte(settings);
    }
    case ijChangeBaudRate:
    case ijConfiguration:
    case ijWriteTemperatureOffset:
        return 'z';
    case ijWriteConfiguration:
    case ijPowerOn:
    case ijPowerOff:
    case ijWriteBrightnessSchedule:
        // Below protocol version 3 these jobs end no session.
        return link.ProtocolVersion >= 3 ? 'z' : '\0';
    default:  // 3, 6: the raw texts end nothing
        return '\0';
    }
}

void TInstallThread::DoJob(TSignRequests &requests, TCommunication &link)
{
    switch (Job) {
    case ijWriteConfiguration:
    case ijConfiguration:
        WriteConfiguration(requests);
        break;
    case ijInstall:
        Install(requests, link);
        break;
    case ijChangeBaudRate:
        ChangeBaudRate(requests, link);
        break;
    case ijClearMemory:
    case ijRestartSign:
        SendRawCommand(requests);
        break;
    case ijPowerOn:
    case ijPowerOff:
        SetPower(requests);
        break;
    case ijUploadFile:
        UploadFiles(requests);
        break;
    case ijDownloadFile:
        DownloadFiles(requests);
        break;
    case ijListDirectory:
        ListDirectory(requests);
        break;
    case ijRenameFile:
        RenameFile(requests);
        break;
    case ijRemoveFiles:
        RemoveFiles(requests);
        break;
    case ijWriteBrightnessSchedule:
        Activity(LoadResString(SWritingBrightness));
        requests.PutConfigText(BrightnessScheduleText(ReadBrightnessSchedule()), true);
        break;
    case ijWriteTemperatureOffset:
        // No text of its own: the window keeps "Connecting...".
        requests.PutConfigText(TemperatureOffsetText(ReadTemperatureOffset()), true);
        break;
    case ijWriteBrightnessCommand:
        WriteBrightnessCommand(requests);
        break;
    default:
        break;
    }
}

void TInstallThread::WriteConfiguration(TSignRequests &requests)
{
    Activity(LoadResString(SWritingConfiguration));
    // Both configuration jobs write the same text, built from the stored sign configuration.
    requests.PutConfigText(ConfigurationText(ReadSignConfig(NormalizeColorType), ProductTargetLevel), true);
}

void TInstallThread::SetPower(TSignRequests &requests)
{
    const bool on = Job == ijPowerOn;
    Activity(LoadResString(on ? STurningPowerON : STurningPowerOFF));
    // The second argument is true only for a link whose address is not 0.
    requests.PutConfigText(PowerText(on), requests.Link.Address != 0);
}

void TInstallThread::WriteBrightnessCommand(TSignRequests &requests)
{
    Activity(LoadResString(SWritingBrightness));
    if (!requests.IsPacketProtocol())
        return;  // the letter protocol has no such command
    requests.PutData(VirtualFile::Command, BrightnessCommandText(ReadBrightnessCommand()));
}

void TInstallThread::SendRawCommand(TSignRequests &requests)
{
    const bool clear = Job == ijClearMemory;
    Activity(LoadResString(clear ? SClearingMemory : SRestartingTheSign));
    // Both commands go out as raw text, not through a file transfer.
    requests.SendRawCommand(clear ? QByteArrayLiteral("^clear") : QByteArrayLiteral("^restart"));
}

void TInstallThread::Wait(int64_t ms)
{
    // Every wait in a job is a cancel point: an interrupted pause raises the user break.
    if (!Pause(ms))
        RaiseUserBreak();
}

void TInstallThread::ChangeBaudRate(TSignRequests &requests, TCommunication &link)
{
    Activity(LoadResString(SChangingBaudrate));
    const auto *serial = dynamic_cast<const TSerialComms *>(&link);
    const auto *tcp = dynamic_cast<const TTCPIPComms *>(&link);
    // Refused before anything is sent when the requested rate equals the rate the link is using
    // now.
    if ((serial && BaudRate == serial->BaudRate) || (tcp && BaudRate == tcp->BoxBaudRate))
        throw Exception(LoadResString(SThisBaudrateIsCurrentlyUsed));

    if (requests.IsPacketProtocol()) {
        // The sign is told the new rate first; "confirm" is sent only after the local side has
        // switched and waited 500 ms, so it travels at the new rate.
        requests.PutData(VirtualFile::Command, "baud " + QByteArray::number(BaudRate));
        SwitchLocalBaudRate(link);
        Wait(500);
        Activity(LoadResString(SConfirmingBaudrate));
        requests.PutData(VirtualFile::Command, QByteArrayLiteral("confirm"));
    } else {
        requests.SendBaudLetter(BaudRate);
        SwitchLocalBaudRate(link);
        // Only a link with a nonzero address waits for the '9' status.
        if (link.Address != 0)
            requests.AwaitLetterStatus('9');
    }

    RegistryKey root;
    // The new rate is stored and flushed at once; the per-sign store is called only when a sign
    // record was served.
    root.WriteInteger(QStringLiteral("BaudRate"), BaudRate);
    root.Flush();
    if (FServices.StoreSignBaudRate && FServedSign)
        FServices.StoreSignBaudRate(*FServedSign, BaudRate);
}

void TInstallThread::SwitchLocalBaudRate(TCommunication &link)
{
    auto *tcp = dynamic_cast<TTCPIPComms *>(&link);
    if (tcp) {
        // The TCP link is closed before the box's rate changes and opened again after the
        // reconnect wait.
        link.Close();
        Activity(LoadResString(SChangingTCPIPIPBaudrate));
    }
    Wait(500);
    if (auto *serial = dynamic_cast<TSerialComms *>(&link))
        serial->SetBaudRate(BaudRate);
    if (!tcp)
        return;
    tcp->SetBoxBaudRate(BaudRate);
    Show(stWorking, QString(), 100, 100);
    Activity(LoadResString(SWaitingTCPIPConnect));
    int64_t done = 0;
    // 31 passes of one second give the box about 31 s to accept connections again.
    for (int pass = 0; pass < BoxReconnectPasses; ++pass) {
        Wait(1000);
        // The bar grows by 4 on every third pass and by 3 on the others.
        done += pass % 3 == 0 ? 4 : 3;
        Show(stWorking, QString(), 100, done);
    }
    link.Open(true);
}

TInstallContext TInstallThread::Context(TCommunication &link)
{
    TInstallContext context;
    context.Link = &link;
    // Shared by both callbacks, so progress uses the total that the latest activity set; it starts
    // at 100.
    auto total = std::make_shared<int64_t>(100);
    context.OnActivity = [this, total](const QString &text, int64_t newTotal) {
        *total = newTotal;
        Show(stWorking, text, newTotal, 0);
    };
    context.OnProgress = [this, total](int64_t done) { Show(stWorking, QString(), *total, done); };
    return context;
}

void TInstallThread::Install(TSignRequests &requests, TCommunication &link)
{
    // Only the job's install fields go into the settings that the install routine reads.
    const TInstallContext context = Context(link);
    TInstallSettings settings;
    settings.FormatDisk = FormatDisk;
    settings.UpdateOS = UpdateOS;
    settings.UpdateFonts = UpdateFonts;
    settings.UseBootLoader = UseBootLoader;
    settings.OSFile = OSFile;
    settings.DataFolder = DataFolder;
    ::Install(context, requests, settings);
}

// ---- The sign file jobs ----------------------------------------------------
// Each runs on the open link with the job's fields; failures raised.

void TInstallThread::UploadFiles(TSignRequests &requests)
{
    ::UploadFiles(Context(requests.Link), requests, FileNames);
}

// Missing names are raised by the routine only after every other name was read.
void TInstallThread::DownloadFiles(TSignRequests &requests)
{
    ::DownloadFiles(Context(requests.Link), requests, FileNames, TargetFolder);
}

void TInstallThread::ListDirectory(TSignRequests &requests)
{
    // The rows and the bar reach the window together, once every
    // ListingBatchMs: a call into the window for each row (or block) costs a
    // round trip between the threads and a repaint of the list each.
    TInstallContext context = Context(requests.Link);
    // The plain callbacks are kept here, and the batching wrappers below replace them in context.
    const auto showActivity = context.OnActivity;
    const auto showProgress = context.OnProgress;
    QList<TListingRow> rows;
    std::optional<int64_t> done;
    int64_t handedAt = Clock().NowMs();
    // Only the newest progress position is sent, before the rows; rows go through Synchronize only
    // when there are some, a handler is set and the thread is not ending.
    const auto handOver = [&] {
        if (done)
            showProgress(*std::exchange(done, std::nullopt));
        if (!rows.isEmpty() && ShowListingRows && !Terminated())
            Synchronize([&] { ShowListingRows(rows); });
        rows.clear();
        handedAt = Clock().NowMs();
    };
    // Hands over once at least ListingBatchMs have passed since the last hand-over; rows arriving
    // faster wait for the next one.
    const auto handOverInTime = [&] {
        if (Clock().NowMs() - handedAt >= ListingBatchMs)
            handOver();
    };
    // A new activity first hands over what is pending, so earlier rows and progress are not shown
    // under the new text.
    context.OnActivity = [&](const QString &text, int64_t total) {
        handOver();
        showActivity(text, total);
    };
    context.OnProgress = [&](int64_t position) {
        // Only the latest position is stored; positions in between are dropped.
        done = position;
        handOverInTime();
    };
    try {
        // In the letter protocol the result is empty, and the rows reach the window only through
        // the batches.
        Directory = ::ListDirectory(context, requests, [&](const TListingRow &row) {
            rows << row;
            handOverInTime();
        });
    } catch (...) {
        // The rows that came before the failure are shown all the same.
        handOver();
        throw;
    }
    // The last rows and the totals row are handed over after the listing ends.
    handOver();
}

void TInstallThread::RenameFile(TSignRequests &requests)
{
    // Kept in LastError for the caller: 0 on success, otherwise the sign's code or -1.
    LastError = ::RenameFile(Context(requests.Link), requests, OldName, NewName);
}

// Every name is checked before any is removed.
void TInstallThread::RemoveFiles(TSignRequests &requests)
{
    ::RemoveFiles(Context(requests.Link), requests, FileNames);
}
