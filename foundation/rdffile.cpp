/*
 * Reads and writes the binary records of the schedule tree, and turns frames into the sign
 * script's records. Each reader first resets a few fields, then reads the fields in the writer's
 * order, with later fields read only when Version reaches 1.10, 1.20, 1.21, 1.22 or 1.23; the
 * writers always produce the current layout. A task's border and margin are cut to RdfMaxBorder
 * when read, and its content area is computed in 64 bits and saturated to 32. ComputeEffectParams
 * maps a frame's effect number, speed code and direction to TEffectParams, and the script writers
 * lay out the header, task heads and frame heads using those 12-byte parameter blocks.
 */
#include "foundation/rdffile.h"

#include "foundation/streamstr.h"
#include "platform/codepage.h"

#include <algorithm>
#include <stdexcept>

// ---- root -------------------------------------------------------------------

void TRdfObject::SaveToStream(TStreamWriter &stream) const
{
    // Written as 16 bits, so only the low 16 bits of each value survive, and ReadU16 gives them
    // back unsigned: a width of -1 reads back as 65535.
    stream.WriteU16(uint16_t(Width));
    stream.WriteU16(uint16_t(Height));
}

void TRdfObject::LoadFromStream(TBoundedReader &stream)
{
    Width = stream.ReadU16();
    Height = stream.ReadU16();
}

uint16_t GetRdfObjectKind(const TRdfObject &object)
{
    // The call is virtual, so a TRdfSequence passed as a task still answers rokSequence.
    return object.ObjectKind();
}

// ---- method -----------------------------------------------------------------

void TRdfMethod::Assign(const TRdfMethod &source)
{
    Effect = source.Effect;
    Speed = source.Speed;
    Direction = source.Direction;
}

void TRdfMethod::SaveToStream(TStreamWriter &stream) const
{
    // Three bytes in the order LoadFromStream reads them; TRdfFrameList counts each method as 3
    // bytes in its minimum frame size.
    stream.WriteU8(Effect);
    stream.WriteU8(Speed);
    stream.WriteU8(Direction);
}

void TRdfMethod::LoadFromStream(TBoundedReader &stream)
{
    Effect = stream.ReadU8();
    Speed = stream.ReadU8();
    Direction = stream.ReadU8();
}

// ---- frame ------------------------------------------------------------------

void TRdfFrame::SaveToStream(TStreamWriter &stream) const
{
    // Width is always written, but Height is never stored, so a frame's Height does not survive a
    // round trip.
    stream.WriteU16(FrameKind);
    WriteWordStr(stream, SourceName);
    stream.WriteU16(Index);
    MethodIn.SaveToStream(stream);
    MethodOut.SaveToStream(stream);
    stream.WriteI32(Pause);
    stream.WriteI32(Width);
}

void TRdfFrame::LoadFromStream(TBoundedReader &stream)
{
    // Records before 1.10 hold no width, so Width stays 0 here rather than taking the default of
    // 128.
    FrameKind = 0;
    Index = 0;
    Width = 0;
    SourceName.clear();

    FrameKind = stream.ReadU16();
    ReadWordStr(stream, SourceName);
    Index = stream.ReadU16();
    MethodIn.LoadFromStream(stream);
    MethodOut.LoadFromStream(stream);
    Pause = stream.ReadI32();
    if (Version >= RdfVersion1_10)
        Width = stream.ReadI32();
}

void TRdfFrame::AssignEffects(const TRdfFrame &other)
{
    MethodIn.Assign(other.MethodIn);
    MethodOut.Assign(other.MethodOut);
    Pause = other.Pause;
}

TEffectParams TRdfFrame::GetEnterParams() const
{
    TEffectParams p = ComputeEffectParams(*this, MethodIn);
    p.IsExit = 0;
    return p;
}

TEffectParams TRdfFrame::GetExitParams() const
{
    // Exit effect 1 borrows the whole enter method, speed and direction included. With MethodIn
    // {4, 0, 1} the exit gets the same Slide numbers as the enter, except that IsExit is 1.
    TEffectParams p = ComputeEffectParams(*this, MethodOut.Effect == 1 ? MethodIn : MethodOut);
    p.IsExit = 1;
    return p;
}

// ---- frame list -------------------------------------------------------------

TRdfFrame *TRdfFrameList::Add(std::unique_ptr<TRdfFrame> frame)
{
    // The list takes ownership; the returned pointer stays valid while the frame is in the list,
    // because a growing vector moves only the unique_ptrs.
    FItems.push_back(std::move(frame));
    return FItems.back().get();
}

void TRdfFrameList::Delete(int index)
{
    // A bad index throws instead of erasing out of range, in line with Items, which uses at().
    if (index < 0 || size_t(index) >= FItems.size())
        throw std::out_of_range("TRdfFrameList::Delete");
    FItems.erase(FItems.begin() + index);
}

void TRdfFrameList::SaveToStream(TStreamWriter &stream) const
{
    stream.WriteU32(uint32_t(FItems.size()));
    for (const auto &frame : FItems)
        frame->SaveToStream(stream);
}

void TRdfFrameList::LoadFromStream(TBoundedReader &stream)
{
    // Kind, name length, index, two methods and pause; the width from 1.10 on.
    const qsizetype minFrameSize = 2 + 2 + 2 + 3 + 3 + 4 + (Version >= RdfVersion1_10 ? 4 : 0);
    // ReadCount raises EStreamError when the count could not fit in the bytes left, so reserve
    // never sees a huge count. With 1.10 or later each frame takes at least 20 bytes, so 100 bytes
    // left allow at most 5 frames.
    const uint32_t count = stream.ReadCount(minFrameSize);
    std::vector<std::unique_ptr<TRdfFrame>> frames;
    frames.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        auto frame = std::make_unique<TRdfFrame>();
        // Each frame must get the file's version before loading, or its width gate would follow
        // the current layout.
        frame->Version = Version;
        frame->LoadFromStream(stream);
        frames.push_back(std::move(frame));
    }
    // The frames are built aside and moved in at the end: if any frame's read throws, FItems keeps
    // the frames it had.
    FItems = std::move(frames);
}

// ---- task -------------------------------------------------------------------

void TRdfTask::SaveToStream(TStreamWriter &stream) const
{
    // Always the 1.23 layout, whatever Version holds; SourceKind keeps only its low 8 bits.
    stream.WriteU8(uint8_t(SourceKind));
    stream.WriteU8(ScheduleType);
    stream.WriteU32(StartTime);
    stream.WriteU32(EndTime);
    stream.WriteU32(StartDate);
    stream.WriteU32(EndDate);
    stream.WriteU8(WeekDays);
    stream.WriteU16(uint16_t(Left));
    stream.WriteU16(uint16_t(Top));
    stream.WriteU16(uint16_t(Width));
    stream.WriteU16(uint16_t(Height));
    WriteWordStr(stream, SourceName);
    Frames.SaveToStream(stream);
    stream.WriteU8(Disabled ? 1 : 0);
    stream.WriteU8(Priority);
    stream.WriteU16(uint16_t(GapWidth));
    stream.WriteU16(uint16_t(GapWidthUnit));
    stream.WriteU8(BorderLeft);
    stream.WriteU8(BorderTop);
    stream.WriteU8(BorderRight);
    stream.WriteU8(BorderBottom);
    stream.WriteI32(Margin);
    stream.WriteU32(uint32_t(BorderColor));
    stream.WriteU8(RotateDir);
    stream.WriteU16(uint16_t(GapHeight));
    stream.WriteU16(uint16_t(GapHeightUnit));
}

void TRdfTask::LoadFromStream(TBoundedReader &stream)
{
    // Only these fields are reset. Fields behind a version gate that the record lacks, Frames
    // included, keep their current values, which are the constructor defaults on a new task.
    SourceKind = 0;
    ScheduleType = 0;
    WeekDays = 0;
    Left = Top = Width = Height = 0;
    SourceName.clear();

    SourceKind = stream.ReadU8();
    ScheduleType = stream.ReadU8();
    StartTime = stream.ReadU32();
    EndTime = stream.ReadU32();
    StartDate = stream.ReadU32();
    EndDate = stream.ReadU32();
    WeekDays = stream.ReadU8();
    Left = stream.ReadU16();
    Top = stream.ReadU16();
    Width = stream.ReadU16();
    Height = stream.ReadU16();
    ReadWordStr(stream, SourceName);
    if (Version >= RdfVersion1_10) {
        // The list passes the version on to each frame it reads.
        Frames.Version = Version;
        Frames.LoadFromStream(stream);
    }
    if (Version >= RdfVersion1_20) {
        Disabled = stream.ReadU8() != 0;
        Priority = stream.ReadU8();
    }
    if (Version >= RdfVersion1_21) {
        GapWidth = stream.ReadU16();
        GapWidthUnit = stream.ReadU16();
    }
    if (Version >= RdfVersion1_22) {
        // Cut when read: every use of the content area may then count on it.
        const auto border = [&stream] { return uint8_t(std::min<int32_t>(stream.ReadU8(), RdfMaxBorder)); };
        // A stored border byte of 200 reads as 8.
        BorderLeft = border();
        BorderTop = border();
        BorderRight = border();
        BorderBottom = border();
        // A margin of -5 reads as 0, and 1000 reads as 8.
        Margin = std::clamp<int32_t>(stream.ReadI32(), 0, RdfMaxBorder);
        BorderColor = TColor(stream.ReadU32());
    }
    if (Version >= RdfVersion1_23) {
        RotateDir = stream.ReadU8();
        GapHeight = stream.ReadU16();
        GapHeightUnit = stream.ReadU16();
    }
}

namespace {

// A file may hold any margin: the content area is computed in 64 bits and
// kept within 32.
int32_t Saturated(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

int32_t TRdfTask::GetContentLeft() const
{
    return Saturated(int64_t(BorderLeft) + Margin);
}

int32_t TRdfTask::GetContentTop() const
{
    return Saturated(int64_t(BorderTop) + Margin);
}

int32_t TRdfTask::GetContentWidth() const
{
    // For example, Width 128, borders 2 and 2 and margin 3 give 128 - 4 - 6 = 118. The result is
    // not clamped at zero: Width 10 with borders of 8 and margin 8 gives -22.
    return Saturated(int64_t(Width) - BorderLeft - BorderRight - 2 * int64_t(Margin));
}

int32_t TRdfTask::GetContentHeight() const
{
    return Saturated(int64_t(Height) - BorderTop - BorderBottom - 2 * int64_t(Margin));
}

// ---- effect parameters ------------------------------------------------------

QByteArray TEffectParams::Bytes() const
{
    // Twelve bytes: step, aux, interval (16 bits), param (16 bits), param2, a zero byte, IsExit,
    // level and a zero 16-bit word.
    TStreamWriter w;
    w.WriteU8(Step);
    w.WriteU8(Aux);
    w.WriteU16(Interval);
    w.WriteU16(Param);
    w.WriteU8(Param2);
    w.WriteU8(0);
    w.WriteU8(IsExit);
    w.WriteU8(Level);
    w.WriteU16(0);
    return w.TakeData();
}

uint8_t SpeedCodeToLevel(uint8_t speedCode)
{
    // Even codes count up from 8 and odd ones down from 7: code 0 gives 8, 1 gives 7, 2 gives 9
    // and 15 gives 0.
    static const uint8_t levels[16] = {8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15, 0};
    return levels[std::min<uint8_t>(speedCode, 15)];
}

uint8_t MapDirection(uint8_t direction)
{
    // Keeps the low 7 bits: 0x81 maps to 1.
    return direction & 0x7F;
}

namespace {
// A repeat count that covers the pause; the low 16 bits of it when larger.
uint16_t RepeatCount(int64_t count)
{
    // A zero or negative count still gives one repeat.
    return count < 1 ? 1 : uint16_t(count);
}
}

TEffectParams ComputeEffectParams(const TRdfFrame &frame, const TRdfMethod &method)
{
    TEffectParams p;
    const int L = SpeedCodeToLevel(method.Speed);
    p.Level = uint8_t(L);
    // Levels 8 to 15 take the fast formulas and 0 to 7 the slow ones.
    const bool fast = L >= 8;
    const uint16_t D = MapDirection(method.Direction);
    const int64_t P = frame.Pause;

    switch (method.Effect) {
    case 4:  // Slide
    case 7:  // Interlaced Slide
        // Fast level 10 gives step 3, aux 133 and interval 20; slow level 3 gives step 1, aux 0
        // and interval 498 - 192 = 306.
        p.Step = fast ? uint8_t(L - 7) : 1;
        p.Aux = fast ? uint8_t(143 - L) : 0;
        p.Interval = fast ? 20 : uint16_t(498 - 64 * L);
        // Interlaced Slide ignores the direction.
        p.Param = method.Effect == 4 ? D : 2;
        break;
    case 5:  // Cover
        p.Step = fast ? uint8_t(L - 7) : 1;
        p.Interval = fast ? 20 : uint16_t(196 - 22 * L);
        p.Param = D;
        break;
    case 6:  // Roll
        // The raw direction is tested here, before MapDirection, so 0x82 does not count as 2.
        p.Step = (method.Direction == 2 || method.Direction == 3) ? 4 : 8;
        p.Interval = fast ? uint16_t(188 - 11 * L) : uint16_t(500 - 50 * L);
        p.Param = D;
        break;
    case 8:  // Interlaced Roll
        p.Step = 8;
        p.Interval = fast ? uint16_t(188 - 11 * L) : uint16_t(500 - 50 * L);
        p.Param = 2;
        break;
    case 9:  // Shutter
        // Level 8 gives step 1 through the max with 1, and level 15 gives (15 - 7) / 2 = 4.
        p.Step = fast ? uint8_t(std::max(1, (L - 7) / 2)) : 1;
        p.Interval = fast ? 20 : uint16_t(196 - 22 * L);
        p.Param = 16;
        break;
    case 10:  // Jump
        p.Step = 8;
        p.Interval = fast ? uint16_t(28 - L) : uint16_t(52 - 4 * L);
        p.Param = 0x8010;
        p.Param2 = 128;
        break;
    case 11:  // Snow
        p.Interval = fast ? uint16_t(41 - 2 * L) : uint16_t(105 - 10 * L);
        p.Param = 1;
        break;
    case 12:  // Random
        p.Interval = fast ? uint16_t(18 - L) : uint16_t(50 - 5 * L);
        break;
    case 13:  // Shoot
        p.Step = 16;
        p.Interval = fast ? uint16_t(14 - L / 2) : uint16_t(26 - 2 * L);
        p.Param = 0x0120;
        break;
    case 14:  // Explode
        p.Interval = fast ? uint16_t(41 - 2 * L) : uint16_t(57 - 4 * L);
        break;
    case 15:  // Twinkle: enough twinkles to fill the pause
        p.Step = 8;
        p.Interval = fast ? uint16_t(14 - L / 2) : uint16_t(26 - 2 * L);
        // Rounds up: level 8 gives interval 10, and a 3000 ms pause gives 300 repeats. A negative
        // pause, which stops the schedule, gives 0xFFFF.
        p.Param = P < 0 ? 0xFFFF : RepeatCount((P + p.Interval - 1) / p.Interval);
        break;
    case 16:  // Flash: on and off once per repeat
        p.Interval = fast ? uint16_t(394 - 18 * L) : uint16_t(498 - 31 * L);
        // Each repeat lasts two intervals, rounded to the nearest whole repeat: level 8 gives
        // interval 250, and a 3000 ms pause gives (3000 + 250) / 500 = 6.
        p.Param = P < 0 ? 0xFFFF : RepeatCount((P + p.Interval) / (2 * int64_t(p.Interval)));
        break;
    case 17:  // PacMan
    case 20:  // Wave
        p.Step = 8;
        p.Interval = fast ? uint16_t(41 - 2 * L) : uint16_t(105 - 10 * L);
        break;
    // These effects get all-zero parameters apart from Level.
    default:  // None, As method in, Auto, Immediate, 18, 19 and unknown effects
        break;
    }
    return p;
}

// ---- sign script ------------------------------------------------------------

const char RdfFileSignature[8] = {char(0x8B), 'R', 'D', 'F', 0x0D, 0x0A, 0x1A, 0x0A};

namespace {
constexpr int SignFileNameLength = 12;
}

QByteArray SignFileNameField(const QString &name)
{
    // The cut is made after conversion, so the limit is 12 bytes: a 6-byte name gets 6 zero bytes,
    // and a 15-byte name loses its last 3 bytes.
    QByteArray field = ToAnsi(name).left(SignFileNameLength);
    field.append(QByteArray(SignFileNameLength - field.size(), 0));
    return field;
}

void WriteRdfScriptHeader(TStreamWriter &stream, uint32_t version, uint32_t taskCount, uint32_t taskSize,
                          uint32_t frameSize)
{
    // 8 signature bytes and five 32-bit words: RdfScriptHeaderSize, 28 bytes.
    stream.Write(RdfFileSignature, sizeof RdfFileSignature);
    stream.WriteU32(16);
    stream.WriteU32(version);
    stream.WriteU32(taskCount);
    stream.WriteU32(taskSize);
    stream.WriteU32(frameSize);
}

void WriteRdfScriptTaskHead(TStreamWriter &stream, uint32_t type, uint32_t count, const TRdfTask &task)
{
    // Twelve 32-bit words make the 48 bytes; WeekDays is widened to 32 bits and followed by a zero
    // word.
    stream.WriteU32(type);
    stream.WriteU32(count);
    stream.WriteU32(task.StartTime);
    stream.WriteU32(task.EndTime);
    stream.WriteU32(task.StartDate);
    stream.WriteU32(task.EndDate);
    stream.WriteU32(task.WeekDays);
    stream.WriteU32(0);
    stream.WriteI32(task.Left);
    stream.WriteI32(task.Top);
    stream.WriteI32(task.Width);
    stream.WriteI32(task.Height);
}

void WriteRdfScriptFrameHead(TStreamWriter &stream, const QByteArray &name, const TRdfFrame &frame)
{
    // 12 name bytes plus two groups of an effect word and 12 parameter bytes, plus the pause, make
    // 48 bytes.
    stream.WriteBytes(name);
    stream.WriteU32(frame.MethodIn.Effect);
    stream.WriteBytes(frame.GetEnterParams().Bytes());
    stream.WriteU32(frame.MethodOut.Effect);
    stream.WriteBytes(frame.GetExitParams().Bytes());
    stream.WriteI32(frame.Pause);
}

void WriteSingleTaskScript(TStreamWriter &stream, uint32_t type, const QStringList &names, int32_t width,
                           int32_t height)
{
    // Only the area is set; the times, dates and weekdays keep the defaults of a new task.
    TRdfTask task;
    task.Left = 0;
    task.Top = 0;
    task.Width = width;
    task.Height = height;
    // A default frame has effect 0 and speed code 0, so both parameter blocks are zero except
    // Level 8, and its pause is 3000.
    const TRdfFrame frame;
    WriteRdfScriptHeader(stream, RdfCurrentVersion, 1, RdfScriptShortTaskSize, RdfScriptShortFrameSize);
    WriteRdfScriptTaskHead(stream, type, uint32_t(names.size()), task);
    for (const QString &name : names) {
        WriteRdfScriptFrameHead(stream, SignFileNameField(name), frame);
        // The four zero bytes complete the 52-byte short frame record that the header announces.
        stream.WriteU32(0);
    }
}
