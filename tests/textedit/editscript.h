#pragma once
// Edit scripts for the editor tests: steps of typing, selecting, deleting,
// attribute, paragraph and page changes, pastes, pictures, undo and redo, each
// with the random numbers it uses, so that a failing script can be shrunk by
// dropping steps and replayed.
#include "textedit/editcmds.h"
#include "textedit/kqhistory.h"
#include "textedit/pageprops.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <random>
#include <string>
#include <vector>

namespace editscript {

// The logical position after n line cells of the text.
inline int32_t After(const TKQEdit &e, int32_t n)
{
    int32_t p = e.PhysicalIndex(1);
    TKQCell cell;
    while (n > 0) {
        e.NextCell(p, cell);
        if (cell == kcEndSentinel)
            break;
        if (TKQEdit::IsVisibleOrBreak(cell))
            --n;
    }
    return e.LogicalIndex(p);
}

inline int32_t LineCells(const TKQEdit &e)
{
    return e.CountVisibleBetween(e.TextLength() + 1, 1);
}

// Caret after caretCells line cells, anchor after anchorCells (-1: none); recorded.
inline void Select(TKQEdit &e, int32_t caretCells, int32_t anchorCells = -1)
{
    const int32_t oldCaret = e.GapStart, oldAnchor = e.SelAnchor;
    // The anchor stands where the caret stood when the selection began.
    int32_t anchor = 0;
    if (anchorCells >= 0) {
        MoveCaret(e, e.PhysicalIndex(After(e, anchorCells)));
        anchor = e.GapStart;
    }
    MoveCaret(e, e.PhysicalIndex(After(e, caretCells)));
    e.SelAnchor = anchor;
    e.History.RecordCaretMove(oldCaret, oldAnchor);
}

inline void SetClipboard(const QString &text)
{
    auto *data = new QMimeData;
    data->setText(text);
    QGuiApplication::clipboard()->setMimeData(data);
}

// One step of an edit script: what it does and the random numbers it uses.
struct TStep {
    enum Kind {
        Type, Select, Delete, CaretStyle, Font, Colour, Outline, Paragraph, Page, Paste, Overwrite,
        Picture,  // narrower, wider or taller than the line or the page
        Wrap,     // word wrap on or off
        Running,  // running mode on or off, either direction
        Start,    // the text so far is the original: history cleared, caret at the start
        Undo, Redo,
        PageSetup,  // every page setting at once: sizes, margins, alignments, spacing, offsets
        Face,       // a font of the tool bar: name, bold and italic, sizes up to far above the page
        Field       // a time, sensor or countdown field
    };
    int What;
    uint32_t A, B, C, D;
};

inline std::string Describe(const std::vector<TStep> &steps)
{
    static const char *names[] = {"type", "select", "delete", "caret style", "font", "colour", "outline",
                                  "paragraph", "page", "paste", "overwrite", "picture", "wrap", "running",
                                  "start", "undo", "redo", "page setup", "face", "field"};
    std::string s;
    for (const TStep &st : steps)
        s += std::string(names[st.What]) + " " + std::to_string(st.A) + " " + std::to_string(st.B) + " " +
             std::to_string(st.C) + " " + std::to_string(st.D) + "\n";
    return s;
}

inline void RunStep(TKQEdit &e, const TStep &st)
{
    static const TKQCell typed[] = {'a', 'b', ' ', 'Z', kcLineBreak, kcPageBreak, kcTab, 'q'};
    const auto pos = [&](uint32_t r) { return int32_t(r % uint32_t(LineCells(e) + 1)); };
    switch (st.What) {
    case TStep::Type:
        e.History.RecordTypedCell(st.B % 2 ? typed[st.A % 8] : 'a' + TKQCell(st.A % 5));
        break;
    case TStep::Select:
        Select(e, pos(st.A), st.B % 2 ? pos(st.C) : -1);
        break;
    case TStep::Delete:
        e.History.RecordDelete(st.A % 2 != 0);
        break;
    case TStep::CaretStyle:
        SetCaretColor(e, st.A % 3 ? int32_t(st.B % 8) : CustomColorCode, TColor(st.C % 3 * 0x40), 0);
        e.SelectedOutline = uint8_t(st.D % 2);
        break;
    case TStep::Font: {
        TKQFont f;
        f.Size = 8 + 2 * int32_t(st.A % 4);
        e.History.RecordFontChange(f);
        break;
    }
    case TStep::Colour:
        e.History.RecordColorChange(st.A % 2 ? int32_t(st.B % 8) : CustomColorCode, TColor(st.C % 4), TColor(7));
        break;
    case TStep::Outline:
        if (st.A % 2)
            e.History.RecordOutlineChange(uint8_t(st.B % 2));
        else
            e.History.RecordOutlineColorChange(st.B % 2 ? 255 : 0x10FF00);
        break;
    case TStep::Paragraph: {
        TKQParaFormat f;
        f.LeftIndent = 8 * int32_t(st.A % 3);
        f.FirstIndent = 8 * int32_t(st.B % 2);
        e.History.RecordParagraphChange(f);
        break;
    }
    case TStep::Page: {
        TPageProperties pp;
        GetPageProperties(e, pp);
        pp.PageWidth = 80 + 10 * int32_t(st.A % 3);
        pp.MarginTop = int32_t(st.B % 3);
        ChangePageProperties(e, pp);
        break;
    }
    case TStep::Paste:
        if (st.A % 3 == 2 && HasSelection(e)) {
            auto *data = new QMimeData;
            CopyOwnFormat(e, *data);
            QGuiApplication::clipboard()->setMimeData(data);
        } else {
            SetClipboard(st.A % 3 == 1 ? QStringLiteral("pq\r\nr") : QStringLiteral("s"));
        }
        e.History.RecordPaste();
        break;
    case TStep::Overwrite:
        e.OverwriteMode = st.A % 4 == 0;
        break;
    case TStep::Picture: {
        // Widths and heights about those of a letter, of the line and of the page, and beyond.
        static const int widths[] = {3, 30, 64, 80, 120, 300}, heights[] = {2, 10, 19, 34, 48, 120};
        QImage picture(widths[st.A % 6], heights[st.B % 6], QImage::Format_RGB32);
        picture.fill(QColor::fromRgb(st.C));
        e.InsertPicture(picture);
        break;
    }
    case TStep::Wrap: {
        TPageProperties pp;
        GetPageProperties(e, pp);
        pp.Options = st.A % 2 ? TPageProperties::poWordWrap : 0;
        ChangePageProperties(e, pp);
        break;
    }
    case TStep::Running:
        e.RunningDirection = uint8_t(st.B % 2);
        SetRunningMode(e, st.A % 3 == 0);
        break;
    case TStep::Start:
        Select(e, 0);
        e.History.Clear();
        break;
    case TStep::Undo:
        if (e.History.CanUndo())
            e.History.Undo();
        break;
    case TStep::Redo:
        if (e.History.CanRedo())
            e.History.Redo();
        break;
    case TStep::PageSetup: {
        static const int32_t widths[] = {16, 40, 100}, heights[] = {8, 12, 20, 32, 100};
        static const uint8_t horz[] = {phaAuto, phaLeft, phaRight, phaCenter, phaJustify};
        static const uint8_t vert[] = {pvaAuto, pvaMiddle, pvaTop, pvaBottom};
        TPageProperties pp;
        GetPageProperties(e, pp);
        pp.PageWidth = widths[st.A % 3];
        pp.PageHeight = heights[st.A / 3 % 5];
        pp.MarginLeft = int32_t(st.B % 3);
        pp.MarginRight = int32_t(st.B / 3 % 3);
        pp.MarginTop = int32_t(st.B / 9 % 3);
        pp.MarginBottom = int32_t(st.B / 27 % 3);
        pp.HorzAlign = horz[st.C % 5];
        pp.VertAlign = vert[st.C / 5 % 4];
        pp.CharSpace = int32_t(st.C / 20 % 4) - 1;
        pp.LineSpace = int32_t(st.C / 80 % 4) - 1;
        pp.OffsetX = int32_t(st.D % 5) - 2;
        pp.OffsetY = int32_t(st.D / 5 % 5) - 2;
        pp.TabSize = 8 << (st.D / 25 % 3);
        ChangePageProperties(e, pp);
        break;
    }
    case TStep::Face: {
        static const char *names[] = {"Times New Roman", "Arial", "Courier New"};
        static const int32_t sizes[] = {8, 9, 12, 33};
        // As the tool bar sets it: at a hard break or on a selection a font
        // cell, else only the caret's font.
        SetSelFont(e, TKQFont(QLatin1String(names[st.A % 3]), 1, uint8_t(st.B % 4), sizes[st.C % 4]));
        break;
    }
    case TStep::Field:
        if (st.A % 3 == 0) {
            TKQTimeFormat time;
            time.SetFormat(st.B % 2 ? QStringLiteral("hh:nn") : QStringLiteral("dddd"));
            e.InsertTimeField(time);
        } else if (st.A % 3 == 1) {
            TKQTempFormat sensor;
            sensor.Sensor = uint8_t(st.B % 6);
            sensor.Unit = uint8_t(st.C % 3);
            sensor.Digits = 2 + int32_t(st.D % 3);
            e.InsertTempField(sensor);
        } else {
            e.InsertCountdownField(TKQDecounter(45000.0 + st.B % 1000));
        }
        break;
    }
}

// A script: a starting text typed in several styles, then random edits of
// the kinds given (a kind given twice comes twice as often).
inline std::vector<TStep> RandomScript(uint32_t seed, const std::vector<int> &kinds)
{
    std::mt19937 rng(seed);
    const auto step = [&](int what) { return TStep{what, uint32_t(rng()), uint32_t(rng()), uint32_t(rng()), uint32_t(rng())}; };
    const auto edit = [&] { return step(kinds[rng() % kinds.size()]); };
    std::vector<TStep> script;
    for (int i = 0; i < 6; ++i) {
        script.push_back(edit());
        TStep typed = step(TStep::Type);
        typed.B = 0;  // a letter
        script.push_back(typed);
    }
    script.push_back(step(TStep::Start));
    const int steps = 10 + int(rng() % 40);
    for (int i = 0; i < steps; ++i)
        script.push_back(edit());
    return script;
}

// The edits of the history's scripts; with layout steps also pictures, word
// wrap and running mode.
inline std::vector<TStep> RandomScript(uint32_t seed, bool layoutSteps = false)
{
    std::vector<int> kinds = {TStep::Type,      TStep::Type,       TStep::Type, TStep::Select, TStep::Delete,
                              TStep::CaretStyle, TStep::Font,      TStep::Colour, TStep::Outline,
                              TStep::Paragraph, TStep::Page,       TStep::Paste, TStep::Overwrite};
    if (layoutSteps)
        kinds.insert(kinds.end(), {TStep::Picture, TStep::Picture, TStep::Wrap, TStep::Running});
    return RandomScript(seed, kinds);
}

// Drops steps while the script still fails: the smallest script that shows
// the fault.
template <class Fails>
std::vector<TStep> Shrink(std::vector<TStep> script, Fails fails)
{
    for (bool dropped = true; dropped;) {
        dropped = false;
        for (size_t i = 0; i < script.size(); ++i) {
            if (script[i].What == TStep::Start)
                continue;
            std::vector<TStep> shorter = script;
            shorter.erase(shorter.begin() + ptrdiff_t(i));
            if (fails(shorter)) {
                script = std::move(shorter);
                dropped = true;
                --i;
            }
        }
    }
    return script;
}

}  // namespace editscript
