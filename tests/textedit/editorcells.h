#pragma once
// Shared by the editor tests: the text of an editor as a plain list of cells,
// and a walk over its visible cells with the attributes in force at each.
#include "textedit/kqedit.h"

#include <QString>
#include <vector>

// The cells of the text, without the sentinels and the gap.
inline std::vector<TKQCell> TextCells(const TKQEdit &e)
{
    std::vector<TKQCell> cells(e.Cells.begin() + 1, e.Cells.begin() + e.GapStart);
    cells.insert(cells.end(), e.Cells.begin() + e.GapEnd, e.Cells.end() - 1);
    return cells;
}

// The text as characters, "|" for a line or page break and ">" for a tab.
inline QString PlainText(const TKQEdit &e)
{
    QString s;
    for (TKQCell c : TextCells(e))
        if (IsCharCell(c))
            s += QChar(char16_t(c));
        else if (c == kcLineBreak || c == kcPageBreak)
            s += QLatin1Char('|');
        else if (c == kcTab)
            s += QLatin1Char('>');
    return s;
}

// Calls visit(cell, state) for each visible cell and break of the text, in
// order, with the attribute state in force at it.
template <class Visit>
void ForEachVisibleCell(const TKQEdit &e, Visit visit)
{
    int32_t p = e.PhysicalIndex(1);
    TKQCell cell;
    for (;;) {
        const int32_t at = p == e.GapStart ? e.GapEnd : p;
        e.NextCell(p, cell);
        if (cell == kcEndSentinel)
            break;
        if (!TKQEdit::IsVisibleOrBreak(cell))
            continue;
        TKQAttrState st;
        e.GetStateAt(at, st);
        visit(cell, st);
    }
}
