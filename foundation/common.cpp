/*
 * Holds the application's shared state and the settings readers and writers declared in the
 * header. Plain globals hold values set at start-up from settings. The atomics and the two guarded
 * objects are the values that sign job threads touch. TErrorList and TConnectionLease lock their
 * own mutex in every method, so callers never lock them. Settings come from config.ini's
 * [Settings] section through PrivateProfile and from RegistryKey values, and each reader falls
 * back to its default when a key is missing.
 */
#include "foundation/common.h"

#include "foundation/resstrings.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/privateprofile.h"
#include "platform/settings.h"

#include <QDeadlineTimer>
#include <algorithm>

TDefaultTextFont DefaultTextFont;
TColor DefaultForeColor = 0;
TColor DefaultBackColor = 0;
uint8_t DefaultOutline = 0;
TColor DefaultOutlineColor = 0;
uint32_t WinCommMsg = 0;
int32_t TimeFieldLocale = 0;
uint8_t ProductTargetLevel = 0;
std::atomic<int32_t> SignColorType{0};
uint8_t SignRotate = 0;
std::atomic<uint32_t> FramesSeen{0};
std::atomic<uint32_t> FramesBad{0};
std::atomic<uint32_t> SignFramesTotal{0};
std::atomic<uint32_t> SignFramesBad{0};
std::atomic<uint32_t> PacketId{0};
std::atomic<bool> HalfDuplexMode{false};
bool AllowMultipleInstances = false;

const QString RegistryRoot = QStringLiteral("\\Software\\Darvik\\Qor2006 Lumacor");
bool MDIChildMaximized = true;
int32_t ColourShades = -1;
int32_t ForcedColourType = -1;
bool ConvertBmpToPng = true;
// Starts at the value ReadDefaultLocale gives for a missing or unknown setting; SetDefaultLocale
// changes it together with the code page.
int32_t DefaultLocale = 2057;

TErrorList ErrorList;
TConnectionLease CurrentConnection;

void TErrorList::Add(const QString &line)
{
    QMutexLocker lock(&FLock);
    FLines.append(line);
}

void TErrorList::Clear()
{
    QMutexLocker lock(&FLock);
    FLines.clear();
}

QStringList TErrorList::Lines() const
{
    QMutexLocker lock(&FLock);
    // Returned by value under the lock, so the caller keeps a snapshot that later Add calls from
    // job threads leave unchanged.
    return FLines;
}

int TErrorList::Count() const
{
    QMutexLocker lock(&FLock);
    return int(FLines.size());
}

bool TConnectionLease::Acquire(const std::function<bool()> &cancelled, std::chrono::milliseconds pollInterval)
{
    QMutexLocker lock(&FLock);
    // Counts this call until it leaves by either return, so Waiters shows the jobs blocked here.
    ++FWaiters;
    // A loop, not one wait: the wait also ends on timeout, or on a wake from Release that another
    // waiter wins, so FHeld must be checked again each time.
    while (FHeld) {
        // An empty cancelled function never stops the wait.
        if (cancelled && cancelled()) {
            --FWaiters;
            return false;
        }
        // The timed wait lets cancelled() be asked every pollInterval even when no Release comes.
        FFreed.wait(&FLock, QDeadlineTimer(pollInterval));
    }
    --FWaiters;
    FHeld = true;
    return true;
}

bool TConnectionLease::TryAcquire()
{
    QMutexLocker lock(&FLock);
    if (FHeld)
        return false;
    FHeld = true;
    return true;
}

void TConnectionLease::Release()
{
    QMutexLocker lock(&FLock);
    FHeld = false;
    // Wakes every waiter; one takes the lease and the others go back to waiting in Acquire's loop.
    FFreed.wakeAll();
}

bool TConnectionLease::IsHeld() const
{
    QMutexLocker lock(&FLock);
    return FHeld;
}

int TConnectionLease::Waiters() const
{
    QMutexLocker lock(&FLock);
    return FWaiters;
}

std::shared_ptr<TCommunication> TConnectionLease::Connection() const
{
    QMutexLocker lock(&FLock);
    return FConnection;
}

void TConnectionLease::SetConnection(std::shared_ptr<TCommunication> connection)
{
    QMutexLocker lock(&FLock);
    FConnection = std::move(connection);
}

void TConnectionLease::FreeConnection()
{
    std::shared_ptr<TCommunication> old;
    {
        QMutexLocker lock(&FLock);
        old.swap(FConnection);
    }
    // The connection closes outside the lock: closing may wait on the line.
}

QString GetAppTitle()
{
    return LoadResString(SAppTitle);
}

QString GetAppDataFolder()
{
    return Paths::AppDataFolder();
}

void LoadMultiInstanceSetting()
{
    const QString value = PrivateProfile::ReadString(PrivateProfile::ConfigIniPath(), QStringLiteral("Settings"),
                                                     QStringLiteral("MultriProgram"), QStringLiteral("0"), 31);
    // Only the exact text 1 after trimming turns it on; a missing key reads as 0.
    AllowMultipleInstances = value.trimmed() == QLatin1String("1");
}

void LoadSignSpecSettings()
{
    const QString ini = PrivateProfile::ConfigIniPath();
    const QString settings = QStringLiteral("Settings");
    ColourShades = PrivateProfile::ReadInteger(ini, settings, QStringLiteral("ColourShades"), -1);
    ForcedColourType = PrivateProfile::ReadInteger(ini, settings, QStringLiteral("ColourType"), -1);
    ConvertBmpToPng = PrivateProfile::ReadInteger(ini, settings, QStringLiteral("ConvertBmpToPng"), 1) != 0;
}

QSize ReadSignSize()
{
    const RegistryKey root;
    // Example: a stored width of 5000 gives 4096 and a height of 0 gives 1; missing values give
    // 128 x 32.
    return QSize(std::clamp(root.ReadInteger(QStringLiteral("SignWidth"), 128), 1, MaxSignWidth),
                 std::clamp(root.ReadInteger(QStringLiteral("SignHeight"), 32), 1, MaxSignHeight));
}

int32_t ReadDefaultLocale()
{
    switch (PrivateProfile::ReadInteger(PrivateProfile::ConfigIniPath(), QStringLiteral("Settings"),
                                        QStringLiteral("DefaultLocale"), 0)) {
    case 1: return 1033;
    case 2: return 2052;
    default: return 2057;
    }
}

void SetDefaultLocale(int32_t locale)
{
    DefaultLocale = locale;
    SetAnsiCodePage(CodePageOfLocale(locale));
}

QString DatePickerFormat()
{
    switch (DefaultLocale) {
    case 1033: return QStringLiteral("MM-dd-yyyy");
    case 2052: return QStringLiteral("yyyy-MM-dd");
    default: return QStringLiteral("dd-MM-yyyy");
    }
}

int ProductLevelOfWord(const QString &word)
{
    // Trimmed and lowered first, so " Dealer " gives 1.
    const QString w = word.trimmed().toLower();
    if (w == QLatin1String("manufacturer"))
        return 2;
    if (w == QLatin1String("dealer"))
        return 1;
    if (w == QLatin1String("end user"))
        return 0;
    return -1;
}

namespace {
const QString ProductTargetName = QStringLiteral("ProductTarget");
}

uint8_t ReadProductTargetLevel()
{
    const RegistryKey user(QStringLiteral("\\Config"));
    // The user's own value wins even when it is empty or unknown; config.ini is read only when no
    // such value exists.
    const QString target = user.ValueExists(ProductTargetName)
                               ? user.ReadString(ProductTargetName)
                               : PrivateProfile::ReadString(PrivateProfile::ConfigIniPath(), QStringLiteral("Settings"),
                                                            ProductTargetName, QStringLiteral("end user"));
    // An unknown word gives -1, which max turns into 0: "guest" reads as end user.
    return uint8_t(std::max(0, ProductLevelOfWord(target)));
}

TProductTargetStore WriteProductTarget(const QString &levelWord)
{
    RegistryKey user(QStringLiteral("\\Config"));
    if (PrivateProfile::WriteString(PrivateProfile::ConfigIniPath(), QStringLiteral("Settings"), ProductTargetName,
                                    levelWord)) {
        // Dropped only after config.ini took the word, because ReadProductTargetLevel would
        // otherwise keep preferring the user's old value.
        user.DeleteValue(ProductTargetName);
        return TProductTargetStore::ConfigIni;
    }
    user.WriteString(ProductTargetName, levelWord);
    return TProductTargetStore::User;
}
