#pragma once
// The running-description (schedule) object model: the sign screen at the
// root, tasks and sequences below it, frames below the tasks; their records
// with the reader's version gates; the content area of a task; and the 12-byte
// effect parameters that the sign script carries for each enter and exit
// effect.
#include "foundation/kqstream.h"
#include "platform/tcolor.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

// Record layouts by version; readers compare versions as unsigned numbers.
constexpr uint32_t RdfVersion1_10 = 0x01100000;  // frame lists, frame width, sequences, rotate flag
constexpr uint32_t RdfVersion1_20 = 0x01200000;  // disabled, priority
constexpr uint32_t RdfVersion1_21 = 0x01210000;  // gap across
constexpr uint32_t RdfVersion1_22 = 0x01220000;  // border and margin
constexpr uint32_t RdfVersion1_23 = 0x01230000;  // scrolling direction, gap upward
constexpr uint32_t RdfCurrentVersion = RdfVersion1_23;

// The widest border and margin of a task, in pixels: what the Task page
// offers and what a record is cut to when read.
constexpr int32_t RdfMaxBorder = 8;

// Answers of GetRdfObjectKind, written before each node record.
enum TRdfObjectKind : uint16_t {
    rokRoot = 0,
    rokTask = 1,
    rokFrame = 2,
    rokSequence = 3,
};

// The base of every schedule object, and itself the root (the sign screen).
// Readers raise EStreamError when a record ends early or holds a count that
// the bytes left cannot hold.
class TRdfObject {
public:
    TRdfObject() = default;
    virtual ~TRdfObject() = default;
    TRdfObject(const TRdfObject &) = delete;
    TRdfObject &operator=(const TRdfObject &) = delete;

    // Each class tells its own kind, so a sequence is never taken for a task.
    virtual TRdfObjectKind ObjectKind() const { return rokRoot; }

    virtual void SaveToStream(TStreamWriter &stream) const;
    virtual void LoadFromStream(TBoundedReader &stream);

    uint32_t Version = RdfCurrentVersion;  // the layout the reader follows
    QString SourceName;
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 128;
    int32_t Height = 32;
    QStringList Names;  // captions of the node's children, made by the schedule window
};

uint16_t GetRdfObjectKind(const TRdfObject &object);

// An enter or exit effect: effect number, speed code and direction.
class TRdfMethod {
public:
    void Assign(const TRdfMethod &source);
    void SaveToStream(TStreamWriter &stream) const;
    void LoadFromStream(TBoundedReader &stream);

    uint8_t Effect = 0;
    uint8_t Speed = 0;
    uint8_t Direction = 0;
};

// What is shown: an image, a frame of a GIF or a page of a text document.
class TRdfFrame : public TRdfObject {
public:
    TRdfObjectKind ObjectKind() const override { return rokFrame; }
    void SaveToStream(TStreamWriter &stream) const override;
    void LoadFromStream(TBoundedReader &stream) override;

    // Copies both effects and the pause, not the source.
    void AssignEffects(const TRdfFrame &other);

    struct TEffectParams GetEnterParams() const;
    // "As method in" (exit effect 1) uses the enter effect.
    struct TEffectParams GetExitParams() const;

    enum : uint16_t { fkImage = 0, fkGifFrame = 1, fkTextPage = 2 };

    uint16_t FrameKind = 0;
    uint16_t Index = 0;  // GIF frame or text page within the source
    TRdfMethod MethodIn;
    TRdfMethod MethodOut;
    int32_t Pause = 3000;  // milliseconds; -1 stops the schedule at this frame
    // Width and Height are the running page size of a scrolling text page;
    // Height is never stored.
};

// The owning list of a task's frames.
class TRdfFrameList {
public:
    TRdfFrameList() = default;
    TRdfFrameList(const TRdfFrameList &) = delete;
    TRdfFrameList &operator=(const TRdfFrameList &) = delete;

    int Count() const { return int(FItems.size()); }
    TRdfFrame *Items(int index) const { return FItems.at(size_t(index)).get(); }
    TRdfFrame *Add(std::unique_ptr<TRdfFrame> frame);
    void Delete(int index);
    void Clear() { FItems.clear(); }

    void SaveToStream(TStreamWriter &stream) const;
    // Replaces the frames by those of the record.
    void LoadFromStream(TBoundedReader &stream);

    uint32_t Version = RdfCurrentVersion;

private:
    std::vector<std::unique_ptr<TRdfFrame>> FItems;
};

// When and where something is shown.
class TRdfTask : public TRdfObject {
public:
    TRdfObjectKind ObjectKind() const override { return rokTask; }
    void SaveToStream(TStreamWriter &stream) const override;
    void LoadFromStream(TBoundedReader &stream) override;

    // The rectangle inside border and margin, relative to the task's area.
    int32_t GetContentLeft() const;
    int32_t GetContentTop() const;
    int32_t GetContentWidth() const;
    int32_t GetContentHeight() const;

    enum : uint16_t { skImages = 0, skAnimation = 1, skTextPages = 2, skTextLeft = 3, skTextUp = 4 };

    uint16_t SourceKind = 0;
    uint8_t ScheduleType = 0;        // rules in the schedule preview
    uint32_t StartTime = 0;          // byte 0 second, 1 minute, 2 hour
    uint32_t EndTime = (23u << 16) | (59u << 8) | 58u;
    uint32_t StartDate = (2000u << 16) | (1u << 8) | 1u;  // byte 0 day, 1 month, 2-3 year
    uint32_t EndDate = (2099u << 16) | (12u << 8) | 31u;
    uint8_t WeekDays = 127;          // bit 0 Sunday .. bit 6 Saturday
    TRdfFrameList Frames;
    bool Disabled = false;
    uint8_t Priority = 1;            // 0 low, 1 normal, 2 high
    int32_t GapWidth = 50;
    int32_t GapWidthUnit = 0;        // 0 percent, 1 pixels
    uint8_t BorderLeft = 0;
    uint8_t BorderTop = 0;
    uint8_t BorderRight = 0;
    uint8_t BorderBottom = 0;
    int32_t Margin = 0;
    TColor BorderColor = 0;
    uint8_t RotateDir = 0;           // 0 left, 1 up
    int32_t GapHeight = 50;
    int32_t GapHeightUnit = 0;
};

// A group of tasks that share one area.
class TRdfSequence : public TRdfTask {
public:
    TRdfObjectKind ObjectKind() const override { return rokSequence; }
};

// The play parameters of an effect, copied unchanged into the sign script.
struct TEffectParams {
    uint8_t Step = 0;
    uint8_t Aux = 0;
    uint16_t Interval = 0;
    uint16_t Param = 0;
    uint8_t Param2 = 0;
    uint8_t IsExit = 0;
    uint8_t Level = 0;

    // The 12 bytes as the sign script holds them.
    QByteArray Bytes() const;
    bool operator==(const TEffectParams &) const = default;
};

// Speed codes above 15 count as 15.
uint8_t SpeedCodeToLevel(uint8_t speedCode);
uint8_t MapDirection(uint8_t direction);
// IsExit is left 0; GetExitParams sets it.
TEffectParams ComputeEffectParams(const TRdfFrame &frame, const TRdfMethod &method);

// ---- The sign script "autorun.rdf" ----------------------------------------------
// The records that every document window's script is made of. The schedule
// window writes its whole tree from them; the text and image windows write
// one task of the short records.

// The ".rdf" signature, also the first bytes of the sign script.
extern const char RdfFileSignature[8];

// Header and record sizes.
constexpr uint32_t RdfScriptHeaderSize = 28;
constexpr uint32_t RdfScriptTaskSize = 68;
constexpr uint32_t RdfScriptFrameSize = 56;
constexpr uint32_t RdfScriptShortTaskSize = 48;
constexpr uint32_t RdfScriptShortFrameSize = 52;

// Type bases of a task record; the schedule type is added.
enum : uint32_t {
    rstImages = 0,
    rstAnimation = 8,
    rstTextLeft = 32,
    rstSequence = 64,
    rstTextUp = 128,
};

// The name a frame's file has on the sign, 12 bytes padded with zeros.
QByteArray SignFileNameField(const QString &name);

// Signature, u32 16, version, task count and the two record sizes.
void WriteRdfScriptHeader(TStreamWriter &stream, uint32_t version, uint32_t taskCount, uint32_t taskSize,
                          uint32_t frameSize);
// The first 48 bytes of a task record: type, frame count, times, dates,
// weekdays and the area.
void WriteRdfScriptTaskHead(TStreamWriter &stream, uint32_t type, uint32_t count, const TRdfTask &task);
// Name, effects and pause: the first 48 bytes of a frame record.
void WriteRdfScriptFrameHead(TStreamWriter &stream, const QByteArray &name, const TRdfFrame &frame);

// The script of one task (short records) showing the files in order over an
// area of width x height, with a new task's and frame's defaults.
void WriteSingleTaskScript(TStreamWriter &stream, uint32_t type, const QStringList &names, int32_t width,
                           int32_t height);
