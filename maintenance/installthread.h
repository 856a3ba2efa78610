#pragma once
// The maintenance thread: one maintenance job against one sign (the
// settings' sign, or the first sign of the target group) under the progress
// window: configuration, power, brightness and temperature texts, the baud
// rate, "^clear" and "^restart", firmware and fonts, and the sign file jobs.
//
// It shares the send thread's base: CurrentConnection's lease for the whole
// run, the link that the job's stop breaks, reports synchronised into the
// window, a modem sign dialled first and the line hung up after. Every
// failure ends the job with its message on the window, which then stays open.
#include "foundation/kqfile.h"
#include "maintenance/filejobs.h"
#include "signlink/signjob.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class TCommunication;
class TSignRequests;

class TInstallThread : public TSignJobThread {
    Q_OBJECT
public:
    enum TInstallJob {
        ijWriteConfiguration = 0,
        ijInstall = 1,
        ijChangeBaudRate = 2,
        ijClearMemory = 3,
        ijPowerOn = 4,
        ijPowerOff = 5,
        ijRestartSign = 6,
        ijConfiguration = 7,  // runs job 0
        ijUploadFile = 8,
        ijDownloadFile = 9,
        ijListDirectory = 10,
        ijRenameFile = 11,
        ijRemoveFiles = 12,
        ijWriteBrightnessSchedule = 13,
        ijWriteTemperatureOffset = 14,
        ijWriteBrightnessCommand = 15,
    };
    static constexpr int LastJob = ijWriteBrightnessCommand;

    // Created suspended; progress may be null (no window).
    TInstallThread(TLinkServices services, IJobProgress *progress);
    ~TInstallThread() override;

    // The job; numbers outside 0-15 are refused with a message.
    int Job = ijWriteConfiguration;
    // Job 2: the new baud rate.
    int32_t BaudRate = 0;
    // Job 1: what to install, the firmware file and the folder of
    // "fontlist.txt" and the fonts (default: the application-data folder).
    bool FormatDisk = false;
    bool UpdateOS = false;
    bool UpdateFonts = false;
    bool UseBootLoader = true;
    QString OSFile;
    QString DataFolder;
    // Job 0: the stored colour type goes through this when set.
    std::function<int32_t(int32_t)> NormalizeColorType;

    // The file jobs. FileNames: local paths (8) or sign file names (9, 12);
    // TargetFolder receives read files (9); OldName and NewName (11);
    // LastError: the result of 11, -1 at the start of every job.
    QStringList FileNames;
    QString TargetFolder;
    QString OldName;
    QString NewName;
    int32_t LastError = -1;
    // Job 10: the packet protocol's listing; the letter protocol's rows go
    // to ShowListingRows, run on the user-interface thread, in batches: the
    // rows that came since the last batch, every ListingBatchMs and after
    // the last, so that a shown list takes many rows per repaint. The
    // progress bar moves with each batch.
    TSignDirectory Directory;
    std::function<void(const QList<TListingRow> &rows)> ShowListingRows;
    static constexpr int64_t ListingBatchMs = 100;

    // "Sign #<address>, <name>, <group>" of the sign served.
    QString SignCaption() const { return FSignCaption; }
    // The job ran to its end on its sign.
    bool Succeeded() const { return FSucceeded; }
    // The message the job failed with, also after a cancel; empty after a success.
    QString Failure() const { return FFailure; }

protected:
    void Execute() override;

private:
    void RunJob();
    // The job on one sign (null: the link settings' sign); false when it
    // failed, its message then shown and the window let go.
    bool RunSignJob(const TCommSign *sign);
    void DoJob(TSignRequests &requests, TCommunication &link);
    // The end-of-session byte of the job on link: 'z', 'y' or none ('\0').
    char EndSessionByte(const TCommunication &link) const;
    void Activity(const QString &text) { Show(stWorking, text, 100, 0); }

    void WriteConfiguration(TSignRequests &requests);
    void SetPower(TSignRequests &requests);
    void ChangeBaudRate(TSignRequests &requests, TCommunication &link);
    // The local side of a baud change: a serial link's own rate, or the
    // network box's rate and the wait for the link to come back.
    void SwitchLocalBaudRate(TCommunication &link);
    void SendRawCommand(TSignRequests &requests);
    void Install(TSignRequests &requests, TCommunication &link);
    // What the installation and file routines report through; the link's
    // break cancels them.
    TInstallContext Context(TCommunication &link);
    void WriteBrightnessCommand(TSignRequests &requests);
    // Sleeps ms; "User break." when the job is stopped first.
    void Wait(int64_t ms);

    // ---- The sign file jobs (8 to 12) ----
    void UploadFiles(TSignRequests &requests);    // job 8
    void DownloadFiles(TSignRequests &requests);  // job 9
    void ListDirectory(TSignRequests &requests);  // job 10
    void RenameFile(TSignRequests &requests);     // job 11
    void RemoveFiles(TSignRequests &requests);    // job 12

    // Shows message on the window's message page and lets go of the window.
    void Fail(const QString &message);
    bool FSucceeded = false;
    QString FFailure;
    // The address-book sign being served (null: the link settings' sign).
    const TCommSign *FServedSign = nullptr;
};
