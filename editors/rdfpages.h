#pragma once
// What the property pages of the schedule window show and store, without the
// widgets: the code tables behind the combo boxes and speed buttons, the
// number checks, which controls each schedule and frame enables, the gap
// units, and the two operations that rebuild a task's frames from its carried
// file (RebuildTextFrames, SyncSources).
#include "editors/rdfdoc.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// ---- Code tables (combo index <-> stored code) ------------------------------

// "Run always" .. "Run on given time in given days"; the index is stored.
QStringList ScheduleItems();

// "Method In": "Auto" (2), "Immediate" (3) .. "Wave" (20).
QStringList MethodInItems();
uint8_t MethodInCode(int index);
// 3..17 show code - 2, 20 shows "Wave", anything else "Auto".
int MethodInIndex(uint8_t code);

// "Method Out": "None" (0), "As method in" (1) .. "PacMan" (17).
QStringList MethodOutItems();
uint8_t MethodOutCode(int index);
int MethodOutIndex(uint8_t code);

// "Pause": "(no pause)" 0 ms, "(stop)" -1, "100 milliseconds" .. "30 minutes".
QStringList PauseItems();
int32_t PauseMs(int index);
// The row whose range holds the stored pause.
int PauseIndex(int32_t ms);

// Speed buttons "1" to "8" store 15, 9, 3, 1, 0, 2, 6, 14.
uint8_t SpeedCode(int button);
// The button (1-8) a stored speed code presses.
int SpeedButton(uint8_t code);
// Direction buttons 0 left .. 5 to centre; other stored values press left.
int DirectionButton(uint8_t direction);

// Immediate effects (0, 1, 3) have no speed; only Slide, Cover and Roll
// (4-6) have a direction.
bool EffectHasSpeed(uint8_t effect);
bool EffectHasDirection(uint8_t effect);

// ---- Number edits -------------------------------------------------------------

enum class TNumberField {
    ScreenWidth, ScreenHeight,
    StartYear, EndYear, StartMonth, EndMonth, StartDay, EndDay,
    StartHour, EndHour, StartMinute, EndMinute,
};

struct TNumberRange {
    int32_t Min;
    int32_t Max;
    int Digits;       // 0: shown plain
    int32_t Default;  // the value when the text is invalid
};
TNumberRange NumberRange(TNumberField field);

// The check run on every change of a number edit's text. While typing only
// the maximum is checked, so the first digits of a year pass.
struct TNumberCheck {
    int32_t Value = 0;     // what is stored
    bool Refused = false;  // show the message and put Text back
    QString Message;       // "Please input integer %d-%d" filled in
    QString Text;          // the default with the table's digits
};
// Leaving a screen-size edit also refuses a size below 1, which the previews
// and the area dialog would divide by.
TNumberCheck CheckNumber(TNumberField field, const QString &text, bool leaving = false);
// The value shown in an enabled edit, with the table's digits.
QString FormatNumber(TNumberField field, int32_t value);

// Reads and writes the part of a task's date or time a field stands for.
int32_t TaskFieldValue(const TRdfTask &task, TNumberField field);
void SetTaskFieldValue(TRdfTask &task, TNumberField field, int32_t value);

// The ten date and time fields in page order (start year .. end minute).
const std::vector<TNumberField> &ScheduleFields();
// Whether a schedule enables a date or time field.
bool ScheduleEnables(uint8_t scheduleType, TNumberField field);

// ---- Frame page -----------------------------------------------------------------

// What the Frame page enables for a frame of a task.
struct TFrameControls {
    bool Combos = true;            // effects and pause
    bool RotateEnabled = false;    // "Rotate display"
    bool RotateChecked = false;
    bool InSpeed = false, InDirection = false;
    bool OutSpeed = false, OutDirection = false;
};
TFrameControls FrameControls(const TRdfTask &task, const TRdfFrame &frame);

// The codes a frame takes when it is selected: an enter code outside the
// table becomes Auto (2), an exit code outside it None (0), and a task
// scrolling left has no exit effect. True when anything changed.
bool NormaliseFrameCodes(const TRdfTask &task, TRdfFrame &frame);

// "Duplicate Frame Settings": the chosen parts of source's settings go to
// every target; the document is marked changed once (also when nothing was
// chosen), and its sent flag is cleared, since the frames now play
// differently.
void DuplicateFrameSettings(TRdfDocument &document, const TRdfFrame &source, const std::vector<TRdfFrame *> &targets,
                            bool methodIn, bool methodOut, bool pause);

// ---- Gap -------------------------------------------------------------------------

// The running gap in pixels: GapWidth (or GapHeight for RotateDir 1), a
// percentage of the task's width (height) when its unit is 0.
int32_t GapPixels(const TRdfTask &task, bool up);
// The gap edit's value when the unit combo changes: percent -> pixels (at
// least 1), pixels -> percent (1..100), of the given task size.
int32_t ConvertGap(int32_t value, int32_t size, bool toPixels);

// ---- Frames from the carried files ---------------------------------------------

// Switches a text task between pages (scrolling off) and scrolling text in
// its RotateDir (any direction but 1 counts as left), rebuilding its frames.
// Turning scrolling on keeps the pages' effects in the task's Frames list;
// turning it off gives them back. The file is read before any frame goes, so
// a file that cannot be read raises and leaves the task as it was.
void RebuildTextFrames(TRdfDocument &document, TRdfNode *taskNode, bool scrolling);

// Brings the frames of every animation and text task under node in line with
// its carried file: frames follow the GIF's frames and delays, or the text's
// pages. A carried file that cannot be read raises its reader's error; the
// tasks handled before it keep their new frames. True when anything changed.
bool SyncSources(TRdfDocument &document, TRdfNode *node);
