/*
 * Reads a sign's information as "key=value" lines, formats each one into aligned, translated
 * columns and shows them in a read-only memo, which the user can refresh or export. Each Execute
 * and each Refresh calls the reading function given to the constructor and replaces the memo's
 * whole text with the lines FormatInfoLine makes from it. Export saves what the memo shows, not a
 * fresh reading, as a text file with CRLF line ends, converted by ToAnsi.
 */
#include "maintenance/widgets/signinfodlg.h"

#include "foundation/resstrings.h"
#include "foundation/utilit.h"
#include "platform/codepage.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <cstring>

namespace {

// Maps a key as the sign sends it to the resource string shown as its caption.
struct TCaption {
    const char *Key;
    ResStringId Caption;
};

// Keys are matched without regard to case and the first match wins; both spellings of the display
// colour key share one caption.
const TCaption Captions[] = {
    {"Mainboard", SInfoMainboard},
    {"SN", SInfoSN},
    {"OS", SInfoOS},
    {"Display Mode", SInfoDisplayMode},
    {"Display Size", SInfoDisplaySize},
    {"Display Color", SInfoDisplayColour},
    {"Display Colour", SInfoDisplayColour},
    {"Power", SInfoPower},
    {"Time On Board", SInfoTimeOnBoard},
    {"Temperature", SInfoTemperature},
    {"TempFromDS", SInfoATemperature},
    {"TempFromHu", SInfoBTemperature},
    {"Humidity", SInfoHumidity},
    {"Dew Point", SInfoDewPoint},
    {"Protocol", SInfoProtocol},
    {"Frequency", SInfoFrequency},
    {"Baudrate", SInfoBaudrate},
    {"Sign Address", SInfoSignAddress},
    {"Sign Group", SInfoSignGroup},
    {"Memory Size", SInfoMemorySize},
    {"Memory Free", SInfoMemoryFree},
    {"Disk Size", SInfoDiskSize},
    {"Disk Free", SInfoDiskFree},
    {"Brightness mode", SInfoBrightnessMode},
    {"Manual brightness", SInfoManualBrightness},
    {"Schedule one", SInfoScheduleOne},
    {"Schedule two", SInfoScheduleTwo},
    {"Schedule three", SInfoScheduleThree},
    {"Schedule four", SInfoScheduleFour},
    {"No data retention", SInfoNoDataRetention},
    {"No COMMS warning", SInfoNoCOMMSWarning},
    {"EN inverted", SInfoENInverted},
    {"DATA inverted", SInfoDATAInverted},
    {"Outdoor", SInfoOutdoor},
    {"LEN Control", SInfoLENControl},
    {"DI40 full lines", SInfoDI40FullLines},
    {"Max Compatibility", SInfoMaxCompatibility},
    {"Scan Mode", SInfoScanMode},
    {"Maximum EN duty", SInfoMaximumENDuty},
    {"EDV Tradition", SInfoEDVTradition},
    {"Text A Size", SInfoTextASize},
    {"Var A Size", SInfoVarASize},
    {"RNX Timeout", SInfoRNXTimeout},
    {"Run on power up", SInfoRunOnPowerUp},
    {"RNX no shakehands", SInfoRNXNoShakehands},
    {"RNX Checksum", SInfoRNXChecksum},
    {"RNX Fonts", SInfoRNXFonts},
    {"Auto Power ON", SInfoAutoPowerON},
    {"Auto Power OFF", SInfoAutoPowerOFF},
    {"Daylight Saving", SInfoDaylightSaving},
    {"DST Start", SInfoDSTStart},
    {"DST End", SInfoDSTEnd},
    {"Power ON Schedule", SInfoPowerOnSchedule},
};

// A linear search of Captions; a key with no entry is shown exactly as the sign sent it.
QString captionOf(const QString &key)
{
    for (const TCaption &c : Captions) {
        if (key.compare(QLatin1String(c.Key), Qt::CaseInsensitive) == 0)
            return LoadResString(c.Caption);
    }
    return key;
}

bool startsWith(const QString &value, const char *prefix)
{
    return value.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// The order of the tests matters: prefix tests replace either the whole value or only the matched
// prefix, and the first matching rule wins.
QString valueWords(const QString &value)
{
    // The prefix is swapped for its caption and the rest is kept, so "KQOS 3.1" becomes the
    // caption followed by " 3.1".
    if (startsWith(value, "KQOS"))
        return LoadResString(SInfoKQOS) + value.mid(4);
    const std::pair<const char *, ResStringId> words[] = {
        {"ON", SInfoON},     {"OFF", SInfoOFF},         {"true", SInfoTrue},
        {"false", SInfoFalse}, {"enabled", SInfoEnabled}, {"disabled", SInfoDisabled},
    };
    // These must equal the whole value, so "ON" is translated but "ONLINE" is not.
    for (const auto &[word, id] : words) {
        if (value.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
            return LoadResString(id);
    }
    if (startsWith(value, "(none)"))
        return LoadResString(SInfoNoneLower);
    const std::pair<const char *, ResStringId> colours[] = {
        {"Single-Colour", SSingleColour}, {"Single-Color", SSingleColour}, {"Bi-Colour", SBiColour},
        {"Bi-Color", SBiColour},          {"Tri-Colour", STriColour},      {"Tri-Color", STriColour},
    };
    for (const auto &[prefix, id] : colours) {
        // The suffix is kept, so "Bi-Colour 16" becomes the translated caption followed by " 16".
        if (startsWith(value, prefix))
            return LoadResString(id) + value.mid(qsizetype(std::strlen(prefix)));
    }
    // "Auto adjustment" must come before "auto", or the shorter prefix would match it first; any
    // value starting with "auto" becomes the auto caption.
    const std::pair<const char *, ResStringId> modes[] = {
        {"Auto adjustment", SInfoAutoAdjustment}, {"auto", SInfoAuto}, {"strict", SInfoStrict},
        {"Manual adjustment", SInfoManualAdjustment}, {"Schedule adjustment", SInfoScheduleAdjustment},
    };
    for (const auto &[prefix, id] : modes) {
        if (startsWith(value, prefix))
            return LoadResString(id);
    }
    return value;
}

}  // namespace

// Splits at the first '='. A line without one is all key with an empty value, and a line with an
// empty key becomes an empty string, which shows as a blank line.
QString FormatInfoLine(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    const QString key = (eq < 0 ? line : line.left(eq)).trimmed();
    QString value = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
    if (key.isEmpty())
        return QString();

    QString extra;
    bool whole = false;
    // Only values that parse completely as a 64-bit integer get units or extras; "21.5" or "12 V"
    // stays as text.
    const qint64 number = value.toLongLong(&whole);
    if (whole) {
        if (key == QLatin1String("Temperature") || key == QLatin1String("Dew Point") ||
            key == QLatin1String("TempFromDS") || key == QLatin1String("TempFromHu")) {
            // Temperatures keep the sign's own digits and gain only the unit.
            value += QStringLiteral("°C");
        } else {
            // Other whole numbers are reformatted by FormatInt, while the raw number still drives
            // the extras below.
            value = FormatInt(-1, number);
            if (key == QLatin1String("Memory Size") || key == QLatin1String("Memory Free") ||
                key == QLatin1String("Disk Size") || key == QLatin1String("Disk Free")) {
                // Rounded up to whole kilobytes; done in 64 bits, so no size overflows.
                const qint64 kb = number / 1024 + (number % 1024 > 0 ? 1 : 0);
                extra = QStringLiteral("(%1KB)").arg(kb);
            } else if (key == QLatin1String("Display Mode")) {
                // The extra column keeps the number itself, e.g. "(5)", and the value becomes a
                // size taken from the low two bits: 5 & 3 = 1 gives "1024x256".
                extra = QStringLiteral("(") + value + QStringLiteral(")");
                static const char *const sizes[] = {"512x256", "1024x256", "2048x256", "256x256"};
                value = QLatin1String(sizes[number & 3]);
            }
        }
    }
    // The caption, value and extra are padded to 20, 20 and 16 characters so that lines align in
    // the fixed-pitch memo; longer text is not cut, so it pushes the later columns right.
    return (captionOf(key) + u':').leftJustified(20) + valueWords(value).leftJustified(20) + extra.leftJustified(16);
}

// The reading function may be empty; btnRefreshClick then shows an empty memo.
TSignInfoDlg::TSignInfoDlg(std::function<QStringList()> readInfo, QWidget *parent)
    : QDialog(parent), FReadInfo(std::move(readInfo))
{
    setObjectName(QStringLiteral("SignInfoDlg"));
    setWindowTitle(QStringLiteral("Sign Information"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The columns line up only in a fixed-pitch font.
    Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    btnClose = new QPushButton(LoadResString(SClose), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnRefresh = new QPushButton(QStringLiteral("Refresh"), this);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    // Refresh is the default button, so Enter reads the sign again.
    btnRefresh->setDefault(true);
    btnExport = new QPushButton(QStringLiteral("Export"), this);
    btnExport->setObjectName(QStringLiteral("btnExport"));
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnRefresh, &QPushButton::clicked, this, [this] { btnRefreshClick(); });
    connect(btnExport, &QPushButton::clicked, this, [this] { exportButtonClick(); });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnRefresh);
    buttons->addWidget(btnExport);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Memo1, 1);
    layout->addLayout(buttons);
    resize(520, 400);
}

void TSignInfoDlg::Execute()
{
    // The memo is filled before the window opens, so it never appears empty on a successful read.
    btnRefreshClick();
    exec();
}

void TSignInfoDlg::btnRefreshClick()
{
    Memo1->clear();
    ShowInfoLines(FReadInfo ? FReadInfo() : QStringList());
}

void TSignInfoDlg::ShowInfoLines(const QStringList &lines)
{
    QStringList shown;
    for (const QString &line : lines)
        shown.append(FormatInfoLine(line));
    // One output line for each input line, blank lines included.
    Memo1->setPlainText(shown.join(u'\n'));
}

void TSignInfoDlg::exportButtonClick()
{
    // ExportName is used both as the starting directory argument and as the preselected file name.
    QFileDialog dialog(this, QString(), ExportName, QStringLiteral("Text files (*.txt *.TXT)"));
    dialog.setObjectName(QStringLiteral("SaveDialog1"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.selectFile(ExportName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString error = ExportTo(dialog.selectedFiles().first());
    if (!error.isEmpty())
        QMessageBox::warning(this, windowTitle(), error);
}

QString TSignInfoDlg::ExportTo(const QString &fileName) const
{
    QString text = Memo1->toPlainText();
    // An empty memo gives an empty file; otherwise every line, the last included, ends with CRLF.
    if (!text.isEmpty())
        text = text.split(u'\n').join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    QByteArray bytes;
    // A conversion failure is reported as the returned message, and no file is written.
    try {
        bytes = ToAnsi(text);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves any existing file unchanged.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // A short write or a failed commit returns the file's error text; an empty result means the
    // export succeeded.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return QString();
}
