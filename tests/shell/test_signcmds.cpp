// The sign commands of the main window against a simulated sign in
// memory: Send, a document that declines BEFORESEND, Adjust Time without a
// document, Sign Info through its dialog, and Power Off and Clear Memory
// through the maintenance thread, the maintenance dialogs and their jobs, and
// the broadcast test, each under the progress window; Update Firmware && RNX
// Fonts through its dialog.
#include "foundation/common.h"
#include "foundation/docprotocol.h"
#include "maintenance/kqfontfile.h"
#include "maintenance/widgets/adjtimedlg.h"
#include "maintenance/widgets/broadcastinhibitdlg.h"
#include "maintenance/widgets/instosdlg.h"
#include "maintenance/widgets/signbrightnessdlg.h"
#include "maintenance/widgets/signconfigdlg.h"
#include "maintenance/widgets/signinfodlg.h"
#include "maintenance/widgets/signtemperatureoffsetdlg.h"
#include "platform/settings.h"
#include "platform/clock.h"
#include "shell/signcmds.h"
#include "signlink/widgets/progress.h"
#include "tests/maintenance/installtest.h"
#include "tests/support/sim/memlink.h"
#include "tests/support/sim/simrequests.h"
#include "tests/support/sim/simsettings.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QSlider>
#include <QStackedWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A document window for the sign commands. It reports a text document and returns BeforeSend from
// the BEFORESEND hook. It counts reset calls and plans two page files plus an autorun script. It
// sets Sent when the plan is marked sent.
class SendDocument : public QWidget, public IDocumentWindow, public ISendDocument {
public:
    // Returned by CMDocBeforeSend. At 0, Send goes ahead; the decline test sets it to 1.
    int BeforeSend = 0;
    int ResetSent = 0;
    bool Sent = false;
    TDocumentKind DocumentKind() const override { return TDocumentKind::Text; }
    void SetFileName(const QString &) override {}
    int CMDocBeforeSend() override { return BeforeSend; }
    void CMDocResetSent() override { ++ResetSent; }
    // The sending test expects the two files named here to be stored in this order before
    // autorun.rdf.
    TSendPlan PlanSend(bool) override { return {{"0000.emb", "0001.emb"}, true, true}; }
    // Index 1 gives 0001.emb: the number is padded with zeros to four digits, matching the names
    // in the plan.
    TSendFile MakeSendFile(int index) override { return {QString("%1.emb").arg(index, 4, 10, QChar('0')), "page", {}}; }
    QByteArray WriteAutorunRdf() override { return "script"; }
    void MarkSent(const TSendPlan &) override { Sent = true; }
};

// Accepts the first modal dialog of type T that comes up, after check.
template <class T>
void acceptWhenShown(std::function<void(T *)> check = {})
{
    // A heap timer that checks every 10 ms from inside the modal loop the command opens. It stops
    // and schedules its own deletion once it finds the dialog, so it outlives this function.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, check] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            // Only a visible dialog is taken, so one that is built but not yet shown waits for the
            // next tick.
            if (auto *dialog = qobject_cast<T *>(w); dialog && dialog->isVisible()) {
                // The timer is stopped before check and accept, so it cannot hand the same dialog
                // over a second time.
                timer->stop();
                timer->deleteLater();
                if (check)
                    check(dialog);
                // accept ends the dialog with OK and lets the command go on.
                dialog->accept();
                return;
            }
        }
    });
    timer->start(10);
}

class SignCommandsTest : public ::testing::Test {
protected:
    // commands is the last member, so everything its lambdas reach is built before it and outlives
    // it. Its callbacks give the active window, the open windows doc and other in that order, and
    // a call wrapper that runs the call at once.
    SignCommandsTest()
        : sign(3), server(sign),
          commands(&owner, progress,
                   [this] {
                       TLinkServices s;
                       // Every communication the commands open is a memory link to the simulated
                       // sign.
                       s.CreateCommunication = [this](const TCommSign *) -> std::unique_ptr<TCommunication> {
                           return std::make_unique<sim::TSimMemoryLink>(sign);
                       };
                       return s;
                   },
                   {[this] { return active; }, [this] { return QList<IDocumentWindow *>{&doc, &other}; },
                    [](IDocumentWindow *d, const std::function<void(IDocumentWindow *)> &call) { call(d); }})
    {
        HalfDuplexMode = true;
        sim::setProtocol(3);
    }
    // TScopedClock installs the virtual clock for the life of the fixture, and is declared after
    // the clock so it is built after it.
    TVirtualClock clock;
    TScopedClock scoped{clock};
    sim::TSimSign sign;
    // server records what reaches sign. Tests read its fields only while holding sign.Lock().
    sim::TSimRequestServer server;
    QWidget owner;
    TProgressForm progress{&owner};
    SendDocument doc, other;
    // What the active-document callback returns; a test sets it to null to mean no document.
    IDocumentWindow *active = &doc;
    TSignCommands commands;
};

}  // namespace

TEST_F(SignCommandsTest, SendReachesTheSignAndResetsTheOtherDocuments)
{
    // When the call returns the send has ended, so the checks below can read the results at once.
    commands.miCommSendAllClick(1);
    auto lock = sign.Lock();
    // Files are stored in plan order with autorun.rdf last, and the first command is a clear.
    EXPECT_EQ(server.StoredOrder, QList<QByteArray>({"0000.emb", "0001.emb", "autorun.rdf"}));
    EXPECT_EQ(server.Commands.first(), "clear ");
    EXPECT_TRUE(doc.Sent);
    // Only the document that was not sent is reset; doc is marked sent instead.
    EXPECT_EQ(other.ResetSent, 1);
    EXPECT_EQ(doc.ResetSent, 0);
    EXPECT_FALSE(progress.isVisible());
}

TEST_F(SignCommandsTest, ADocumentThatDeclinesSendsNothingAndResetsNothing)
{
    doc.BeforeSend = 1;
    // While doc declines, neither argument reaches the sign.
    commands.miCommSendAllClick(0);
    commands.miCommSendAllClick(1);
    auto lock = sign.Lock();
    EXPECT_TRUE(server.Requests.isEmpty());
    EXPECT_EQ(other.ResetSent, 0);
    EXPECT_FALSE(doc.Sent);
}

TEST_F(SignCommandsTest, AdjustTimeWorksWithoutADocument)
{
    active = nullptr;
    // The timer is armed before the call, because the command shows the dialog modally and returns
    // only after it closes.
    acceptWhenShown<TAdjtimeDlg>();
    commands.miCommSendAllClick(2);
    auto lock = sign.Lock();
    ASSERT_EQ(server.Commands.size(), 1);
    EXPECT_TRUE(server.Commands.first().startsWith("settime "));
    EXPECT_TRUE(server.StoredOrder.isEmpty());
}

TEST_F(SignCommandsTest, SignInfoShowsTheSignsLines)
{
    // The lines the simulated sign returns; the dialog shows each one through FormatInfoLine, one
    // per line.
    server.InfoLines = {"SN=77", "Baudrate=115200"};
    QString shown;
    acceptWhenShown<TSignInfoDlg>([&](TSignInfoDlg *dialog) { shown = dialog->Memo1->toPlainText(); });
    commands.miCommSignInfoClick();
    EXPECT_EQ(shown, FormatInfoLine("SN=77") + "\n" + FormatInfoLine("Baudrate=115200"));
}

TEST_F(SignCommandsTest, PowerOffAndClearMemoryRunTheirMaintenanceJobsWithoutADialog)
{
    // No acceptWhenShown is armed, so both commands must finish without any dialog.
    commands.OnSpecialClick(5);
    commands.OnSpecialClick(3);
    auto lock = sign.Lock();
    // Each config line ends in CR LF, and an empty line closes the block.
    EXPECT_EQ(server.Config, "poweroff=1\r\n\r\n");
    // Clear goes as one raw command, and the server counts exactly one clear.
    EXPECT_EQ(server.RawCommands, QList<QByteArray>{"^clear0001"});
    EXPECT_EQ(server.Clears, 1);
    EXPECT_FALSE(progress.isVisible());
}

namespace {

// A brightness record of a sign on automatic brightness: manual level 200,
// automatic 10 to 240, full level 2000 cd/m2.
QByteArray automaticRecord()
{
    // 159 bytes, zero except where set. 144 and 145 hold 0x07 and 0xD0, high byte first, which is
    // 2000.
    QByteArray r(159, '\0');
    r[36] = char(200);
    r[48] = 10;
    r[49] = char(240);
    r[144] = 0x07;
    r[145] = char(0xD0);
    r[146] = 1;
    return r;
}

struct SignAddressZero {
    // Sets SignAddress to 0 for the scope and deletes the value on exit, so later tests find no
    // stored address.
    SignAddressZero() { RegistryKey().WriteInteger(QStringLiteral("SignAddress"), 0); }
    ~SignAddressZero() { RegistryKey().DeleteValue(QStringLiteral("SignAddress")); }
};

}  // namespace

TEST_F(SignCommandsTest, MaintenanceDialogsStartTheirJobs)
{
    // Scan brightness: the sign's record is shown and sent back as the command.
    {
        auto lock = sign.Lock();
        // Set under the lock, since the job reads the server.
        server.Brightness = automaticRecord();
    }
    bool scanPage = false;
    // A sign with a record must open the dialog on page 1.
    acceptWhenShown<TSignBrightnessDlg>([&](TSignBrightnessDlg *d) { scanPage = d->Notebook1->currentIndex() == 1; });
    commands.Run(TSignCommands::cmSignBrightness);
    EXPECT_TRUE(scanPage);
    {
        auto lock = sign.Lock();
        ASSERT_FALSE(server.Commands.isEmpty());
        // The automatic range 10 to 240 from the record comes back in the command.
        EXPECT_EQ(server.Commands.last(), "brightness 1200 10 240 0 0 1 254 1 254");
        server.Brightness = QByteArray(100, '\0');  // too short: no record
    }
    // The older brightness when the sign has no record: 60 % manual.
    acceptWhenShown<TSignBrightnessDlg>();
    // With no record, the job writes config keys instead: brightmode 0 and brightness 153, which
    // is 60 % of 255.
    commands.Run(TSignCommands::cmSignBrightness);
    {
        auto lock = sign.Lock();
        EXPECT_EQ(server.Config, "brightmode=0\r\nbrightness=153\r\n\r\n");
    }
    acceptWhenShown<TSignTemperatureOffsetDlg>(
        [](TSignTemperatureOffsetDlg *d) { d->trTemperatureOffset->setValue(62); });
    commands.Run(TSignCommands::cmSignTemperatureOffset);
    {
        auto lock = sign.Lock();
        EXPECT_EQ(server.Config, "temperatureoffset=62\r\n\r\n");
    }
    // Only the first two config keys are checked, both 0.
    ProductTargetLevel = 0;
    acceptWhenShown<TSignConfigDlg>();
    commands.Run(TSignCommands::cmSignConfig);
    {
        auto lock = sign.Lock();
        EXPECT_TRUE(server.Config.startsWith("enableautoon=0\r\nenableautooff=0\r\n")) << server.Config.constData();
    }
    EXPECT_FALSE(progress.isVisible());
    // Deletes TemperatureOffset from the Config key so the value does not carry into other tests.
    RegistryKey(QStringLiteral("\\Config")).DeleteValue(QStringLiteral("TemperatureOffset"));
}

TEST_F(SignCommandsTest, BroadcastAddressShowsTheInhibitDialogInsteadOfTheJob)
{
    // At address 0, the three configure commands share one inhibit text and the baud rate command
    // has its own.
    SignAddressZero zero;
    QStringList shown;
    for (int command : {TSignCommands::cmSignConfig, TSignCommands::cmSignBrightness,
                        TSignCommands::cmSignTemperatureOffset, TSignCommands::cmSignBaudrate}) {
        // Armed again for each command, because each timer deletes itself after one dialog.
        acceptWhenShown<TBroadcastInhibitDlg>([&](TBroadcastInhibitDlg *d) { shown.append(d->labInfo->text()); });
        commands.Run(command);
    }
    const QString configure = QStringLiteral("You are trying to configure the sign, but you have setup the sign address "
                                             "to zero. Brodcasting is forbidden when configuring the sign.");
    EXPECT_EQ(shown, QStringList({configure, configure, configure,
                                  QStringLiteral("You are trying to change baud rate on the sign, but you have setup "
                                                 "the sign address to zero. Brodcasting is forbidden when changing "
                                                 "baud rate on the sign.")}));
    {
        auto lock = sign.Lock();
        // No request reached the sign for any of the four commands.
        EXPECT_TRUE(server.Requests.isEmpty());
    }
    // Clear Memory has no broadcast test.
    commands.OnSpecialClick(3);
    auto lock = sign.Lock();
    // Clear Memory still runs at address 0.
    EXPECT_EQ(server.Clears, 1);
}

TEST_F(SignCommandsTest, UpdateFirmwareAndFontsRunsJob1WithTheDialogsChoice)
{
    // The job sends the font file and the one-line font list in the app data folder.
    QDir().mkpath(GetAppDataFolder());
    testsupport::writeFile(QDir(GetAppDataFolder()).filePath("SS7.kqf"), installtest::kqf("SS7"));
    WriteFontList(FontListFileName(), {"SS7"});
    bool fontsChosen = false;
    // UpdateFonts is read just before OK, so it gives the dialog's starting choice.
    acceptWhenShown<TInstallOSDlg>([&](TInstallOSDlg *dialog) { fontsChosen = dialog->UpdateFonts(); });
    commands.Run(TSignCommands::cmInstallOS);
    EXPECT_TRUE(fontsChosen);
    {
        auto lock = sign.Lock();
        // The font arrives byte for byte, the list's line ends in CR LF, and the end bytes are
        // "z".
        EXPECT_EQ(server.Files.at("SS7.kqf").Data, installtest::kqf("SS7"));
        EXPECT_EQ(server.Files.at("fonts.lst").Data, "SS7\r\n");
        EXPECT_EQ(server.EndBytes, "z");
        // Requests are cleared so the broadcast case below can show that nothing new arrives.
        server.Requests.clear();
    }

    // For every sign: the inhibit dialog, no installation dialog, nothing sent.
    SignAddressZero zero;
    QString shown;
    acceptWhenShown<TBroadcastInhibitDlg>([&](TBroadcastInhibitDlg *d) { shown = d->labInfo->text(); });
    // Any call to the installation dialog fails the test.
    commands.AskInstallOS = [](TInstallThread &) {
        ADD_FAILURE() << "no installation dialog for every sign";
        return false;
    };
    // Entered through miInstallOSClick instead of Run.
    commands.miInstallOSClick();
    EXPECT_EQ(shown, QStringLiteral("You are trying to install OS and fonts, but you have setup the sign address to "
                                    "zero. Brodcasting is forbidden when installing OS and fonts."));
    auto lock = sign.Lock();
    EXPECT_TRUE(server.Requests.isEmpty());
}
