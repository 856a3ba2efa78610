/*
 * Reads the [Fonts] list of config.ini, lets the user confirm it in a modal dialog, then copies
 * each listed file from the program folder into the user's font folder and registers it with Qt's
 * font database. Each entry ends up under Installed or Failed, and a message box reports both
 * lists. If the destination refuses new files, an exception ends the command. Fontconfig's cache
 * is refreshed whenever at least one file was copied, including before that exception.
 */
#include "shell/instwinfonts.h"

#include "foundation/kqstream.h"
#include "foundation/resstrings.h"
#include "platform/exceptions.h"
#include "platform/privateprofile.h"
#include "platform/safefile.h"
#include "shell/main.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The longest value read for one Fontn entry; a longer value comes back cut to this many
// characters.
constexpr int kProfileBuffer = 259; // a 260-character buffer with its closing zero

// Whether the folder refuses new files: the answer of the system itself, so
// that it holds for every user (root ignores permission bits).
bool folderRefusesWriting(const QString &folder)
{
    // The probe name is made inside the folder itself, so the test meets the same permissions and
    // mount flags that the font copy met.
    const QByteArray probe = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".lumacor-write-test")));
    // O_EXCL never opens an existing file. If a probe file is already there, open fails with
    // EEXIST, which is not one of the refusal codes below, so the folder counts as writable.
    const int fd = ::open(probe.constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.constData());
        return false;
    }
    // Only permission and read-only-filesystem errors mean refusal. Any other error (a full disk,
    // a missing folder) makes the caller report an ordinary failed copy.
    return errno == EACCES || errno == EPERM || errno == EROFS;
}

[[noreturn]] void throwAccessDenied(const QString &folder)
{
    // The resource text holds a "%s" that is replaced with the folder in the platform's separator
    // style.
    throw Exception(LoadResString(SCanNotCopyFilesTo).replace(QLatin1String("%s"), QDir::toNativeSeparators(folder)));
}

enum class CopyResult { Copied, Failed, AccessDenied };

// Large CJK fonts run to tens of megabytes; nothing bigger is a font.
constexpr qsizetype MaxFontFileSize = 256 << 20;

// Reads the whole source, up to MaxFontFileSize bytes, and writes it over dest in one go.
// AccessDenied is returned only when the write failed and the folder itself refuses new files;
// every other failure is Failed.
CopyResult copyFont(const QString &source, const QString &dest)
{
    QByteArray data;
    try {
        // A file that cannot be read, or that is larger than the bound, raises EStreamError and
        // counts as a failed copy rather than ending the command.
        data = TBoundedReader::ReadFile(source, MaxFontFileSize);
    } catch (const EStreamError &) {
        return CopyResult::Failed;
    }
    if (TryWriteWholeFile(dest, data))
        return CopyResult::Copied;
    // The folder is probed only after a failed write, so a successful copy costs no extra file
    // operations.
    return folderRefusesWriting(QFileInfo(dest).absolutePath()) ? CopyResult::AccessDenied : CopyResult::Failed;
}

// Without fc-cache on the PATH nothing happens, and the fonts still reach this program through
// addApplicationFont.
void refreshFontCache(const QString &folder)
{
    const QString fcCache = QStandardPaths::findExecutable(QStringLiteral("fc-cache"));
    if (fcCache.isEmpty())
        return;
    QProcess process;
    process.start(fcCache, {folder});
    // A cache run that takes over a minute is killed, so the command cannot hang on it.
    if (!process.waitForFinished(60000))
        process.kill();
    // The short second wait collects the killed or finished process before QProcess goes out of
    // scope.
    process.waitForFinished(1000);
}
}

TInstallWinFontsDlg::TInstallWinFontsDlg(QWidget *parent) : QDialog(parent), ListBox1(new QListWidget(this))
{
    setObjectName(QStringLiteral("InstallWinFontsDlg"));
    setWindowTitle(QStringLiteral("Install Fonts for Windows"));
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("About to install these fonts for Windows:"), this));
    layout->addWidget(ListBox1, 1);
    layout->addWidget(buttons);
    resize(320, 260);
}

bool TInstallWinFontsDlg::Execute()
{
    return exec() == QDialog::Accepted;
}

// Example: count=2, Font1="Arial, arial.ttf", Font2="broken" gives a single entry, {"Arial",
// "arial.ttf"}. A missing or zero count gives an empty list.
QList<TWinFontEntry> ReadWinFontEntries(const QString &iniPath)
{
    QList<TWinFontEntry> entries;
    const QString section = QStringLiteral("Fonts");
    const int count = PrivateProfile::ReadInteger(iniPath, section, QStringLiteral("count"), 0);
    for (int i = 1; i <= count; ++i) {
        const QString value = PrivateProfile::ReadString(iniPath, section, QStringLiteral("Font%1").arg(i),
                                                         QString(), kProfileBuffer);
        // The value is split at its first comma, so any further commas stay in the file name.
        const int comma = value.indexOf(QLatin1Char(','));
        if (comma < 0)
            continue;
        // Spaces around the comma are dropped from both parts.
        const TWinFontEntry entry{value.left(comma).trimmed(), value.mid(comma + 1).trimmed()};
        if (!entry.Name.isEmpty() && !entry.FileName.isEmpty())
            entries << entry;
    }
    return entries;
}

QString WinFontsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/fonts");
}

TWinFontResult InstallWinFontFiles(const QList<TWinFontEntry> &entries, const QString &programFolder,
                                   const QString &fontFolder)
{
    TWinFontResult result;
    if (entries.isEmpty())
        return result;
    // mkpath also succeeds when the folder already exists; failing to create it is reported as
    // access denied before any file is tried.
    if (!QDir().mkpath(fontFolder))
        throwAccessDenied(fontFolder);
    bool copiedAny = false;
    for (const TWinFontEntry &entry : entries) {
        // Only the file's own name counts: "..\" or a folder in config.ini
        // cannot reach outside the program and font folders.
        const QString base = QFileInfo(QString(entry.FileName).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
        const QString source = QDir(programFolder).filePath(base);
        // ".." and names that do not resolve to a regular file in the program folder fail at once,
        // and nothing is copied for them.
        if (base.isEmpty() || base == QLatin1String("..") || !QFileInfo(source).isFile()) {
            result.Failed << entry.Name;
            continue;
        }
        const QString dest = QDir(fontFolder).filePath(base);
        // Only AccessDenied leaves the loop. The entries after it are not tried, and the result
        // gathered so far is not returned, because the function throws instead.
        switch (copyFont(source, dest)) {
        // Fonts copied earlier in this run stay in the folder, and the cache is refreshed for them
        // before throwing.
        case CopyResult::AccessDenied:
            result.Failed << entry.Name;
            if (copiedAny)
                refreshFontCache(fontFolder);
            // throwAccessDenied never returns, so control does not fall into the Failed case.
            throwAccessDenied(fontFolder);
        case CopyResult::Failed:
            result.Failed << entry.Name;
            continue;
        case CopyResult::Copied:
            break;
        }
        copiedAny = true;
        // addApplicationFont returns -1 for a file Qt cannot read as a font. That file is still
        // left in the font folder and still counts toward the cache refresh.
        if (QFontDatabase::addApplicationFont(dest) < 0)
            result.Failed << entry.Name;
        else
            result.Installed << entry.Name;
    }
    if (copiedAny)
        refreshFontCache(fontFolder);
    return result;
}

// An empty [Fonts] list gives only the no-fonts text. Otherwise the installed and failed names are
// each joined with ", " under their own heading, with a blank line between the two blocks. If both
// lists are empty, the result is an empty string.
QString WinFontsReport(bool anyEntry, const TWinFontResult &result)
{
    if (!anyEntry)
        return LoadResString(SNoFontsToInstall);
    QString text;
    if (!result.Installed.isEmpty())
        text = LoadResString(STheFollowingFontsAreSuccessfully) + QLatin1Char('\n')
               + result.Installed.join(QLatin1String(", ")) + QStringLiteral(".\n");
    if (!result.Failed.isEmpty())
        text += QLatin1Char('\n') + LoadResString(SFailedToInstallTheseFonts) + QLatin1Char('\n')
                + result.Failed.join(QLatin1String(", ")) + QStringLiteral(".\n");
    return text;
}

// The dialog sits in its own block so it is closed and destroyed before the copying begins. Cancel
// returns without installing anything or showing a report. An exception from InstallWinFontFiles
// goes on to the caller.
void InstallWinFonts(QWidget *owner)
{
    const QString ini = PrivateProfile::ConfigIniPath();
    const QList<TWinFontEntry> entries = ReadWinFontEntries(ini);
    {
        TInstallWinFontsDlg dlg(owner);
        for (const TWinFontEntry &entry : entries)
            dlg.ListBox1->addItem(entry.Name);
        if (!dlg.Execute())
            return;
    }
    // Font files are looked up in the folder that holds config.ini.
    const TWinFontResult result = InstallWinFontFiles(entries, QFileInfo(ini).absolutePath(), WinFontsFolder());
    TMainForm::MessageBox(owner, QMessageBox::Information, LoadResString(SInstallFonts),
                          WinFontsReport(!entries.isEmpty(), result));
}
