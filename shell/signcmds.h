#pragma once
// The sign commands of the main window: Quick Send, Send, Adjust Time, Sign
// Info and Sign Snapshot through the send thread; Sign Brightness,
// Temperature Offset, Config, Change Baudrate, Update Firmware && RNX Fonts,
// Power Off and On, Restart and Clear Memory through the maintenance thread. Each runs its job under the
// progress window and returns when the window closed.
#include "foundation/resstrings.h"
#include "signlink/commthread.h"

#include <QList>
#include <functional>

class IDocumentWindow;
class QWidget;
class TInstallThread;
class TProgressForm;

class TSignCommands {
public:
    struct TDocuments {
        std::function<IDocumentWindow *()> Active;
        std::function<QList<IDocumentWindow *>()> All;
        // A queued call on a document window.
        std::function<void(IDocumentWindow *, const std::function<void(IDocumentWindow *)> &)> Post;
    };

    TSignCommands(QWidget *owner, TProgressForm &progress, std::function<TLinkServices()> services,
                  TDocuments documents);

    // The commands that the main window starts by number.
    enum TCommand {
        cmQuickSend = 0,
        cmSend = 1,
        cmAdjustTime = 2,
        cmSignInfo = 3,
        cmSignSnapshot = 4,
        cmSignBrightness = 5,
        cmSignTemperatureOffset = 6,
        cmSignConfig = 7,
        cmSignBaudrate = 8,
        cmInstallOS = 9,
    };
    void Run(int command);

    // Send (job 1), Quick Send (job 0) and Adjust Time (job 2), by tag.
    void miCommSendAllClick(int tag);
    void miCommSignInfoClick();
    void miSignPictureClick();

    // Each after the broadcast test: its dialog, and on OK the maintenance
    // job the dialog chose (brightness 15 or 13, temperature 14,
    // configuration 0, baud rate 2 with the chosen rate).
    void miSignBrightnessClick();
    void miSignTemperatureOffsetClick();
    void miSignConfigClick();
    void miSignBaudrateClick();
    // After the broadcast test: the installation dialog, then job 1 with its
    // choices and the boot loader.
    void miInstallOSClick();
    // The dialog step of miInstallOSClick: true on OK, the job's installation
    // fields filled in.
    std::function<bool(TInstallThread &job)> AskInstallOS;

    // Power off (5), power on (4), restart (6), clear memory (3): the
    // maintenance job of that number, without a dialog or broadcast test.
    void OnSpecialClick(int tag);

    // Runs one job under the progress window; Cancel reaches this job only.
    void RunJob(TSignJobThread &job);

private:
    // With the link's sign address 0 (every sign would take the job): the
    // broadcast-inhibit dialog with what was tried; true then.
    bool BroadcastInhibited(ResStringId action, ResStringId doing);
    // The maintenance job, set up by setup, under the progress window.
    void RunMaintenance(int job, const std::function<void(TInstallThread &)> &setup = {});

    QWidget *FOwner;
    TProgressForm &FProgress;
    std::function<TLinkServices()> FServices;
    TDocuments FDocuments;
};
