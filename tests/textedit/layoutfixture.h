#pragma once
// A small editor for layout and painting tests: the test font (16 px, ascent
// 12, descent 4, glyphs on the pixel grid) as font 0, and text put into the
// buffer cell by cell without any framing format cells.
#include "foundation/fontfactory.h"
#include "tests/support/testfont.h"
#include "textedit/kqedit.h"

#include <initializer_list>
#include <variant>

namespace layouttest {

// A run of characters or one special cell.
using Piece = std::variant<const char *, TKQCell>;

inline void UseTestFont(TKQEdit &e)
{
    e.FontList[0] = TKQFont(testsupport::TestFontFamily(), 1, 0, 12);
    e.SelectedFont = e.FontList[0];
}

// Appends the cells at the caret.
inline void Put(TKQEdit &e, std::initializer_list<Piece> pieces)
{
    for (const Piece &piece : pieces) {
        if (const auto *text = std::get_if<const char *>(&piece)) {
            e.InsertChars(QString::fromLatin1(*text));
        } else {
            e.PutInGap(std::get<TKQCell>(piece));
        }
    }
}

// An editor that counts the pages it lays out from their start and the lines
// it lays out: a layout of the whole text lays out each page so, a layout
// after an edit only those the edit moved. It counts too the lines that
// walks looking for the caret went through.
struct CountingEdit : TKQEdit {
    int PagesLaidOut = 0, LinesLaidOut = 0, CaretLinesWalked = 0;
    void FormatPage(TKQCanvas &canvas, TKQPageInfo &page) override
    {
        ++PagesLaidOut;
        TKQEdit::FormatPage(canvas, page);
    }
    void FormatLine(TKQCanvas &canvas, TKQLineState &state) override
    {
        ++LinesLaidOut;
        TKQEdit::FormatLine(canvas, state);
    }
    void DrawLine(int mode, TKQCanvas &canvas, TKQLineState &state) override
    {
        CaretLinesWalked += mode == dlLocateCaret;
        TKQEdit::DrawLine(mode, canvas, state);
    }
};

// An editor of the page size with the test font.
struct Editor {
    TKQEdit e;
    Editor(int32_t width, int32_t height)
    {
        UseTestFont(e);
        e.PageWidth = width;
        e.PageHeight = height;
    }
    Editor &Text(std::initializer_list<Piece> pieces)
    {
        Put(e, pieces);
        e.Reformat();
        return *this;
    }
    const TKQPageInfo &Page(int p) const { return e.TextInfo.Pages.at(size_t(p)); }
    const TKQLineInfo &Line(int p, int l) const { return Page(p).Lines.at(size_t(l)); }
    // The state of a walk over line l of page p at options 0x08.
    TKQLineState Prepared(int p, int l)
    {
        TKQLineState s;
        s.Options = po::PageAtOrigin;
        s.Page = p;
        s.AvailWidth = e.GetAvailWidth(s);
        e.PrepareLine(s, l);
        return s;
    }
};

} // namespace layouttest
