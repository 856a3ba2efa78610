// The sign specification: the colour-type mapping of config.ini's shades, the
// dialog and the start-up step, against private settings and config.ini.
#include "foundation/common.h"
#include "maintenance/widgets/signspec.h"
#include "platform/privateprofile.h"
#include "platform/settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// Each test starts with an empty settings file and a config.ini path in a fresh folder; that file
// exists only once WriteIni writes it. The colour globals a test changes are reset after it, so no
// value carries over into the next test.
class SignSpecTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings settings(RegistryKey::FileName(), QSettings::IniFormat);
        // Clearing and syncing the settings file removes what earlier tests stored, so the
        // first-start path can run.
        settings.clear();
        settings.sync();
        Ini = Dir.filePath(QStringLiteral("config.ini"));
        PrivateProfile::SetConfigIniPath(Ini);
        SignColorType = 1;
    }
    void TearDown() override
    {
        PrivateProfile::SetConfigIniPath(QString());
        // These globals keep their values between tests, so -1 is put back for the next one.
        ColourShades = -1;
        ForcedColourType = -1;
        SignColorType = 1;
    }
    void WriteIni(const QByteArray &text)
    {
        QFile f(Ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // Runs the action on the dialog when it shows; records that it showed.
    void OnDialog(std::function<void(TSignSpecDlg *)> action)
    {
        // A zero-delay timer fires from the first event loop that runs, which is the dialog's
        // modal exec, so activeModalWidget returns the dialog at that point.
        QTimer::singleShot(0, [this, action] {
            auto *dlg = qobject_cast<TSignSpecDlg *>(QApplication::activeModalWidget());
            if (!dlg)
                return; // the test counts the showings
            ++Shown;
            action(dlg);
        });
    }
    // The start-up step with a fresh dialog; the number of times it applied.
    int RunCheck()
    {
        TSignSpecDlg dialog;
        int applied = 0;
        // applied counts calls of the apply callback. The tests below expect 1 whether or not the
        // dialog showed.
        CheckSignSpec(dialog, [&applied] { ++applied; });
        // A timer left for a dialog that never showed must not fire later.
        QCoreApplication::processEvents();
        return applied;
    }

    QTemporaryDir Dir;
    QString Ini;
    int Shown = 0;
};
}

TEST_F(SignSpecTest, NormalizeByShadesAndStoredType)
{
    // Each row gives the expected type for inputs 0 to 8. With -1 shades types stay as they are, 8
    // maps each type to 3 + type mod 3, 256 to 6 + type mod 3, and 0 to type mod 3; for example,
    // type 7 with 8 shades gives 4.
    const struct { int shades; int expected[9]; } cases[] = {
        {-1, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {8, {3, 4, 5, 3, 4, 5, 3, 4, 5}},
        {256, {6, 7, 8, 6, 7, 8, 6, 7, 8}},
        {0, {0, 1, 2, 0, 1, 2, 0, 1, 2}},
    };
    for (const auto &c : cases)
        for (int type = 0; type < 9; ++type) {
            ColourShades = c.shades;
            EXPECT_EQ(NormalizeColorType(type), c.expected[type]) << "shades " << c.shades << " type " << type;
        }
    ColourShades = -1;
    // With 256 shades, type 7 is index 1 and index 3 gives type 8. ValidColorType turns anything
    // outside 0-8 into 1.
    EXPECT_EQ(ColorTypeToIndex(7), 7);
    ColourShades = 256;
    EXPECT_EQ(ColorTypeToIndex(7), 1);
    EXPECT_EQ(ColorTypeFromIndex(1), 7);
    EXPECT_EQ(ColorTypeFromIndex(3), 8);
    EXPECT_EQ(ValidColorType(9), 1);
    EXPECT_EQ(ValidColorType(-1), 1);
    EXPECT_EQ(ValidColorType(8), 8);
}

TEST_F(SignSpecTest, FirstStartShowsTheDialogOnceThenNotAgain)
{
    OnDialog([](TSignSpecDlg *d) {
        // On a first start with empty settings, the dialog offers all nine types with Tri-Colour,
        // type 2, chosen, and a 128 x 32 sign.
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Default Sign Specifications"));
        EXPECT_EQ(d->cbColorType->count(), 9);
        EXPECT_EQ(d->cbColorType->currentText(), QStringLiteral("Tri-Colour"));
        EXPECT_TRUE(d->cbColorType->isEnabled());
        EXPECT_EQ(d->edSignWidth->text(), QStringLiteral("128"));
        EXPECT_EQ(d->edSignHeight->text(), QStringLiteral("32"));
        EXPECT_TRUE(d->chkHideSignSpec->isChecked());
        EXPECT_FALSE(d->whirlCheck->isChecked());
        d->accept();
    });
    EXPECT_EQ(RunCheck(), 1);
    EXPECT_EQ(Shown, 1);
    const RegistryKey root;
    // Accepting writes the type, the size and both boxes; the unchecked whirl box is stored as
    // SignRotate false.
    EXPECT_EQ(root.ReadInteger("ColorType", -1), 2);
    EXPECT_EQ(root.ReadInteger("SignWidth", -1), 128);
    EXPECT_EQ(root.ReadInteger("SignHeight", -1), 32);
    EXPECT_TRUE(root.ReadBool("HideSignSpec", false));
    EXPECT_FALSE(root.ReadBool("SignRotate", true));

    // The next start shows nothing and takes the stored type.
    SignColorType = 0;
    OnDialog([](TSignSpecDlg *d) { d->reject(); });
    EXPECT_EQ(RunCheck(), 1);
    EXPECT_EQ(Shown, 1);
    EXPECT_EQ(int(SignColorType), 2);
}

TEST_F(SignSpecTest, ForcedTypeDisablesTheChoiceAndWinsOverTheStoredOne)
{
    // config.ini forces type 4, so the list is disabled and shows 4 although 2 is stored.
    WriteIni("[Settings]\nColourType=4\n");
    RegistryKey().WriteInteger("ColorType", 2);
    OnDialog([](TSignSpecDlg *d) {
        EXPECT_FALSE(d->cbColorType->isEnabled());
        EXPECT_EQ(d->cbColorType->currentIndex(), 4);
        d->accept();
    });
    RunCheck();
    EXPECT_EQ(Shown, 1);
    EXPECT_EQ(int(SignColorType), 4);
    EXPECT_EQ(RegistryKey().ReadInteger("ColorType", -1), 4); // the list's mapped value
}

TEST_F(SignSpecTest, EightShadesMapAStoredTriColourToType5)
{
    // With 8 shades the list has three entries, and the stored type 2 shows as Tri-Colour. The
    // type applied is 2 mapped to 5, and cancelling keeps the stored 2 despite the changed index.
    WriteIni("[Settings]\nColourShades=8\n");
    RegistryKey().WriteInteger("ColorType", 2);
    OnDialog([](TSignSpecDlg *d) {
        EXPECT_EQ(d->cbColorType->count(), 3);
        EXPECT_EQ(d->cbColorType->currentText(), QStringLiteral("Tri-Colour"));
        d->cbColorType->setCurrentIndex(1);
        d->reject(); // cancel writes nothing
    });
    RunCheck();
    EXPECT_EQ(int(SignColorType), 5);
    EXPECT_EQ(RegistryKey().ReadInteger("ColorType", -1), 2);
}

TEST_F(SignSpecTest, HiddenDialogStillAppliesTheType)
{
    // Shown stays 0 because the timer finds no modal dialog. The callback still runs once and
    // applies the stored 6.
    RegistryKey root;
    root.WriteBool("HideSignSpec", true);
    root.WriteInteger("ColorType", 6);
    EXPECT_EQ(RunCheck(), 1);
    EXPECT_EQ(Shown, 0);
    EXPECT_EQ(int(SignColorType), 6);
}

TEST_F(SignSpecTest, SizeThatIsNoNumberInRangeKeepsTheDialogOpen)
{
    RegistryKey().WriteInteger("ColorType", 0);
    OnDialog([](TSignSpecDlg *d) {
        // A non-number, or a width of 0 or 4097, keeps the dialog visible with its message shown.
        for (const char *bad : {"wide", "0", "4097"}) {
            d->edSignWidth->setText(QLatin1String(bad));
            d->accept();
            EXPECT_TRUE(d->isVisible()) << bad;
            EXPECT_FALSE(d->lbMessage->isHidden());
        }
        // Spaces around a number are accepted, but a height of 513 is not, so heights stop at 512
        // while widths reach 4096.
        d->edSignWidth->setText(QStringLiteral(" 4096 "));
        d->edSignHeight->setText(QStringLiteral("513"));
        d->accept();
        EXPECT_TRUE(d->isVisible());
        EXPECT_FALSE(RegistryKey().ValueExists("SignWidth")); // nothing written yet
        d->edSignHeight->setText(QStringLiteral("512"));
        d->whirlCheck->setChecked(true);
        d->accept();
    });
    TSignSpecDlg dialog;
    // Execute returns true when the dialog is accepted; the next test shows it returns false when
    // the dialog is rejected.
    EXPECT_TRUE(dialog.Execute());
    const RegistryKey root;
    EXPECT_EQ(root.ReadInteger("SignWidth", -1), 4096);
    EXPECT_EQ(root.ReadInteger("SignHeight", -1), 512);
    EXPECT_EQ(root.ReadInteger("ColorType", -1), 0);
    EXPECT_TRUE(root.ReadBool("SignRotate", false));
}

TEST_F(SignSpecTest, StoredSizesAreClampedWhereverTheyAreRead)
{
    RegistryKey root;
    // Stored sizes outside the range are clamped, 100000 to 4096 and -3 to 1, and a non-number
    // falls back to the default 128. The dialog shows the clamped height as well.
    root.WriteInteger("SignWidth", 100000);
    root.WriteInteger("SignHeight", -3);
    EXPECT_EQ(ReadSignSize(), QSize(4096, 1));
    root.WriteString("SignWidth", "junk");
    EXPECT_EQ(ReadSignSize().width(), 128);
    OnDialog([](TSignSpecDlg *d) {
        EXPECT_EQ(d->edSignHeight->text(), QStringLiteral("1"));
        d->reject();
    });
    TSignSpecDlg dialog;
    EXPECT_FALSE(dialog.Execute());
}
