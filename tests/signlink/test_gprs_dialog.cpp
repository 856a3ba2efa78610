// The "Setup GPRS" dialog: automatic start, the start/stop button and saving
// the port, with the service on 127.0.0.1.
#include "platform/settings.h"
#include "signlink/dtuset.h"
#include "signlink/gprscomms.h"
#include "signlink/widgets/setupgprsdlg.h"
#include "tests/signlink/linkfixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using linkfixture::TPort;

namespace {

class SetupGPRSDlg : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service listens on the loopback address, so every test uses only local ports.
        GPRSServiceAddress = "127.0.0.1";
        RegistryKey key;
        key.DeleteValue("GPRSServicePort");
        key.DeleteValue("GPRSAutoStart");
        // The deletions are flushed so the RegistryKey the dialog reads finds no stored port or
        // auto-start value.
        key.Flush();
    }
    // Any service a test left running is stopped, and the address and port globals are put back,
    // so the next test starts from the default port.
    void TearDown() override
    {
        StopGPRSServer();
        GPRSServiceAddress.clear();
        GPRSServicePort = DefaultGPRSServicePort;
    }
    // Writes the two values the dialog reads when it is constructed, so each test sets them before
    // making a dialog.
    void Store(int port, bool autoStart)
    {
        RegistryKey key;
        key.WriteInteger("GPRSServicePort", port);
        key.WriteBool("GPRSAutoStart", autoStart);
        key.Flush();
    }
};

TEST_F(SetupGPRSDlg, CreationStartsTheServiceOnlyWhenAutoStartIsSet)
{
    // The inner block destroys the first dialog before the second is built, so each construction
    // reads the settings afresh; only the one built with auto-start set may start the service.
    TPort free(false);
    Store(free.Port, false);
    {
        TSetupGPRSDlg dlg;
        EXPECT_EQ(GPRSServicePort, free.Port);
        EXPECT_FALSE(GPRSServiceRunning());
        // While stopped, the button offers to start and the port field stays editable; while
        // running, the field is locked.
        EXPECT_EQ(dlg.btnStartStop->text(), "Start GPRS Service");
        EXPECT_TRUE(dlg.edPort->isEnabled());
    }
    Store(free.Port, true);
    TSetupGPRSDlg dlg;
    EXPECT_TRUE(GPRSServiceRunning());
    EXPECT_EQ(DTUServerPort(GPRSServer), free.Port);
    EXPECT_EQ(dlg.btnStartStop->text(), "Stop GPRS Service");
    EXPECT_FALSE(dlg.edPort->isEnabled());
}

// A failed automatic start on a held port does not stop construction: the dialog shows the stopped
// state.
TEST_F(SetupGPRSDlg, AutoStartOnATakenPortLeavesTheServiceStopped)
{
    TPort taken(true);
    Store(taken.Port, true);
    TSetupGPRSDlg dlg;
    EXPECT_FALSE(GPRSServiceRunning());
    EXPECT_EQ(dlg.btnStartStop->text(), "Start GPRS Service");
    EXPECT_TRUE(dlg.edPort->isEnabled());
}

TEST_F(SetupGPRSDlg, ButtonSavesAndStartsThenStops)
{
    TSetupGPRSDlg dlg;
    EXPECT_EQ(GPRSServicePort, DefaultGPRSServicePort);  // nothing stored
    // With nothing stored, the field shows the default port as the text 5010.
    EXPECT_EQ(dlg.edPort->text(), "5010");
    TPort free(false);
    // The spaces around the number check that the text is trimmed before it is parsed.
    dlg.edPort->setText(QString(" %1 ").arg(free.Port));
    dlg.chkAutoStart->setChecked(true);
    // One click stores the field and the check box and starts the service on the new port.
    dlg.btnStartStop->click();
    EXPECT_TRUE(GPRSServiceRunning());
    EXPECT_EQ(DTUServerPort(GPRSServer), free.Port);
    EXPECT_EQ(RegistryKey().ReadInteger("GPRSServicePort", 0), free.Port);
    EXPECT_TRUE(RegistryKey().ReadBool("GPRSAutoStart", false));
    EXPECT_EQ(dlg.btnStartStop->text(), "Stop GPRS Service");
    EXPECT_FALSE(dlg.edPort->isEnabled());
    // A locked field takes the button colour as its base, and the stop returns it to the default
    // palette's base.
    EXPECT_EQ(dlg.edPort->palette().color(QPalette::Base), dlg.edPort->palette().color(QPalette::Button));

    dlg.btnStartStop->click();
    EXPECT_FALSE(GPRSServiceRunning());
    EXPECT_EQ(dlg.btnStartStop->text(), "Start GPRS Service");
    EXPECT_TRUE(dlg.edPort->isEnabled());
    EXPECT_EQ(dlg.edPort->palette().color(QPalette::Base), QPalette().color(QPalette::Base));
}

TEST_F(SetupGPRSDlg, ExecuteShowsTheStateAndSavesOnOKOnly)
{
    TPort taken(true);
    Store(taken.Port, true);  // the automatic start fails
    TSetupGPRSDlg dlg;
    ASSERT_FALSE(GPRSServiceRunning());
    // Each entry is the text typed before OK and the port that must then be in force and stored;
    // text that is not a usable port gives 5010, not the port saved before it: "abc" after " 6001
    // " gives 5010, not 6001.
    const struct {
        const char *text;
        int expected;
    } ports[] = {{" 6001 ", 6001}, {"abc", 5010}, {"", 5010}, {"70000", 5010}, {"-4", 5010}};
    for (const auto &p : ports) {
        SCOPED_TRACE(p.text);
        // Execute runs a modal loop, so the checks and the click are queued on a zero timer to run
        // inside it; each run also checks that the field shows the port in force and that the box
        // shows the stored auto-start.
        QTimer::singleShot(0, &dlg, [&] {
            EXPECT_EQ(dlg.edPort->text(), QString::number(GPRSServicePort));
            EXPECT_TRUE(dlg.chkAutoStart->isChecked());
            dlg.edPort->setText(p.text);
            dlg.btnOK->click();
        });
        EXPECT_TRUE(dlg.Execute());
        EXPECT_EQ(GPRSServicePort, p.expected);
        EXPECT_EQ(RegistryKey().ReadInteger("GPRSServicePort", 0), p.expected);
    }
    // Cancel must change neither the port, still 5010 from the last OK, nor the stored auto-start,
    // though the box was cleared.
    QTimer::singleShot(0, &dlg, [&] {
        dlg.edPort->setText("7002");
        dlg.chkAutoStart->setChecked(false);
        dlg.btnCancel->click();
    });
    EXPECT_FALSE(dlg.Execute());
    EXPECT_EQ(GPRSServicePort, 5010);
    EXPECT_TRUE(RegistryKey().ReadBool("GPRSAutoStart", false));

    // Execute tells the windows the service's current state.
    TPort free(false);
    GPRSServicePort = free.Port;
    ASSERT_TRUE(StartGPRSServer());
    // The button text is spoiled first, so the check inside the loop proves Execute set it from
    // the running service.
    dlg.btnStartStop->setText("?");
    QTimer::singleShot(0, &dlg, [&] {
        EXPECT_EQ(dlg.btnStartStop->text(), "Stop GPRS Service");
        dlg.btnCancel->click();
    });
    dlg.Execute();
}

}  // namespace
