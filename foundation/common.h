#pragma once
// State that the whole application shares, and where its settings live.
// Values that a sign job thread reads or writes while the user-interface
// thread runs are atomic or guarded.
#include "platform/tcolor.h"

#include <QMutex>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWaitCondition>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class TCommunication;

// Font of new text; set by the main window from "\Config".
struct TDefaultTextFont {
    QString Name;
    int Size = 0;   // points
    int Style = 0;  // bit 0 bold, bit 1 italic, bit 2 underline
    TColor Color = clBlack;
};

extern TDefaultTextFont DefaultTextFont;
extern TColor DefaultForeColor;
extern TColor DefaultBackColor;
extern uint8_t DefaultOutline;
extern TColor DefaultOutlineColor;
extern uint32_t WinCommMsg;
extern int32_t TimeFieldLocale;
extern uint8_t ProductTargetLevel;       // 2 manufacturer, 1 dealer, 0 end user
extern std::atomic<int32_t> SignColorType;
extern uint8_t SignRotate;
extern std::atomic<uint32_t> FramesSeen;
extern std::atomic<uint32_t> FramesBad;
extern std::atomic<uint32_t> SignFramesTotal;
extern std::atomic<uint32_t> SignFramesBad;
extern std::atomic<uint32_t> PacketId;
extern std::atomic<bool> HalfDuplexMode;
extern bool AllowMultipleInstances;

extern const QString RegistryRoot;
extern bool MDIChildMaximized;
extern int32_t ColourShades;
extern int32_t ForcedColourType;
extern bool ConvertBmpToPng;
extern int32_t DefaultLocale;

// The largest picture the program makes, in pixels: the picture readers
// refuse larger ones, and pages above it are neither drawn nor exported.
constexpr int64_t MaxPicturePixels = int64_t(64) << 20;
constexpr bool PictureSizeAllowed(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= MaxPicturePixels / height;
}

// Failure lines collected by the sign job threads during one job.
class TErrorList {
public:
    void Add(const QString &line);
    void Clear();
    QStringList Lines() const;
    int Count() const;

private:
    mutable QMutex FLock;
    QStringList FLines;
};
extern TErrorList ErrorList;

// The program's one sign connection. A job holds the lease while it uses the
// connection; only the holder uses or frees it. The connection itself may stay
// open between jobs (a dialled modem line).
class TConnectionLease {
public:
    // Waits until no job holds the lease, then takes it. The wait wakes every
    // pollInterval to ask cancelled(); returns false when it says stop.
    bool Acquire(const std::function<bool()> &cancelled,
                 std::chrono::milliseconds pollInterval = std::chrono::milliseconds(500));
    bool TryAcquire();
    void Release();
    bool IsHeld() const;
    // Jobs waiting in Acquire now (tests wait for a job to be waiting).
    int Waiters() const;

    std::shared_ptr<TCommunication> Connection() const;
    void SetConnection(std::shared_ptr<TCommunication> connection);
    // Drops the connection; its owner's deleter closes it.
    void FreeConnection();

private:
    mutable QMutex FLock;
    QWaitCondition FFreed;
    bool FHeld = false;
    int FWaiters = 0;
    std::shared_ptr<TCommunication> FConnection;
};
extern TConnectionLease CurrentConnection;

// The catalogue's application title, "QOR Sign Software".
QString GetAppTitle();
// The per-user application-data folder plus "Qor2006/" (not created).
QString GetAppDataFolder();
// config.ini [Settings] "MultriProgram" == "1" (trimmed) allows several copies.
void LoadMultiInstanceSetting();
// config.ini [Settings] "ColourShades", "ColourType", "ConvertBmpToPng".
void LoadSignSpecSettings();
// The sign sizes the program accepts, in pixels.
constexpr int MaxSignWidth = 4096;
constexpr int MaxSignHeight = 512;
// The stored sign size (root "SignWidth", "SignHeight"; 128 x 32 when
// missing or unreadable), each side clamped to 1..MaxSignWidth, 1..MaxSignHeight.
QSize ReadSignSize();
// config.ini [Settings] "DefaultLocale": 1 gives 1033, 2 gives 2052, else 2057.
int32_t ReadDefaultLocale();
// Sets DefaultLocale and the ANSI code page that follows it (GBK for 2052,
// else Windows-1252).
void SetDefaultLocale(int32_t locale);
// The display format of date pickers in DefaultLocale's order: "MM-dd-yyyy"
// (1033), "yyyy-MM-dd" (2052), else "dd-MM-yyyy".
QString DatePickerFormat();
// The product level of a level word ("manufacturer" 2, "dealer" 1, "end
// user" 0; trimmed, any case); -1 for any other word.
int ProductLevelOfWord(const QString &word);
// "ProductTarget": the user's own value under "\Config" when there is one
// (the program's folder may not be writable), else config.ini [Settings];
// "manufacturer" 2, "dealer" 1, anything else 0.
uint8_t ReadProductTargetLevel();
// Where WriteProductTarget put the level word.
enum class TProductTargetStore { ConfigIni, User };
// Writes the level word into config.ini and drops the user's own value, so
// that the new word is the one in force; when config.ini cannot be written,
// the word becomes the user's own value.
TProductTargetStore WriteProductTarget(const QString &levelWord);
