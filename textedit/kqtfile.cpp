#include "textedit/kqtfile.h"
#include "platform/safefile.h"

#include "foundation/resstrings.h"
#include "textedit/editcmds.h"
#include "textedit/kqhistory.h"

#include <cstring>

const char KqtSignature[8] = {'\x8B', 'K', 'Q', 'T', '\x0D', '\x0A', '\x1A', '\x0A'};

namespace {

[[noreturn]] void BadFormat()
{
    throw Exception(LoadResString(SBadFileFormat));
}

uint32_t Tag(const char (&tag)[5])
{
    return uint32_t(uint8_t(tag[0])) | uint32_t(uint8_t(tag[1])) << 8 |
           uint32_t(uint8_t(tag[2])) << 16 | uint32_t(uint8_t(tag[3])) << 24;
}

void WriteTag(TStreamWriter &out, const char (&tag)[5])
{
    out.Write(tag, 4);
}

bool IsLetterTag(uint32_t tag)
{
    for (int i = 0; i < 4; ++i) {
        const char c = char(tag >> (8 * i));
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

// The lists of the written range: each object once, in order of first use.
template <class List>
class TUsedList {
public:
    TUsedList(const List &source) : FSource(source), FMap(size_t(source.Count()), -1)
    {
        Items.Version = int32_t(KqtFileVersion);
    }
    // The written index of the editor's object index, or -1 for none.
    int Use(int index)
    {
        if (!FSource.ValidIndex(index))
            return -1;
        int &mapped = FMap[size_t(index)];
        if (mapped < 0)
            mapped = Items.Add(FSource[index]);
        return mapped;
    }
    List Items;

private:
    const List &FSource;
    std::vector<int> FMap;
};

void WriteChunk(TStreamWriter &out, const char (&tag)[5], const QByteArray &data)
{
    WriteTag(out, tag);
    out.WriteU32(uint32_t(data.size()));
    out.WriteBytes(data);
}

void WriteListChunk(TStreamWriter &out, const char (&tag)[5], const TKQObjectList &list)
{
    TStreamWriter data;
    list.SaveToStream(data);
    WriteChunk(out, tag, data.Data());
}

}  // namespace

// ---- Writing ---------------------------------------------------------------

namespace {

void WriteKqt(const TKQEdit &edit, TStreamWriter &out, bool selectionOnly, bool withPicture)
{
    // The range in logical indexes.
    const auto [lo, hi] = selectionOnly ? edit.SelectedRange() : TKQRange{1, edit.TextLength() + 1};
    TKQAttrState state;
    edit.GetStateAt(edit.PhysicalIndex(lo), state);

    TUsedList<TKQFontList> fonts(edit.FontList);
    TUsedList<TKQBitmapList> bitmaps(edit.BitmapList);
    TUsedList<TKQTimeFormats> times(edit.TimeFormats);
    TUsedList<TKQTempFormats> temps(edit.TempFormats);
    TUsedList<TKQDecounterList> decounters(edit.DecounterList);
    TUsedList<TKQParaFormats> paras(edit.ParaFormats);
    TUsedList<TKQTextColorList> colors(edit.TextColorList);

    // Font entry 0 is the font in force at the start, paragraph entry 0 the
    // editor's format 0; a custom pair in force at the start is colour entry 0.
    if (fonts.Use(state.Font) < 0)
        fonts.Items.AddNew();
    if (paras.Use(0) < 0)
        paras.Items.AddNew();
    auto colorCode = [&](uint32_t value) -> int32_t {
        if (!(value & kcCustomColor))
            return int32_t(value);
        const int i = colors.Use(int(value & 0x7FFF));
        return i < 0 ? -1 : int32_t(kcCustomColor | uint32_t(i));
    };
    int32_t color = colorCode(uint32_t(state.Color) & 0xFFFF);
    if (color < 0)
        color = 0;
    const int32_t startColor = color;

    // Attributes in force and as last written. The outline and outline colour
    // in force at the start are carried like the font and colour, so a range
    // that starts inside outlined text keeps its outline. The colour and the
    // outline colour start as "never written" (no 16- or 24-bit value equals
    // it), so both are written before the first content cell whatever they
    // are: the reader has nothing else to take them from.
    int32_t font = 0, fontWritten = 0;
    int32_t colorWritten = -1;
    uint32_t outline = state.Outline, outlineWritten = 0;
    uint32_t outlineColor = uint32_t(state.OutlineColor) & 0xFFFFFF;
    uint32_t outlineColorWritten = 0xFFFFFFFF;

    std::vector<TKQCell> text;
    auto flush = [&] {
        if (font != fontWritten) {
            text.push_back(kcFont | TKQCell(font));
            fontWritten = font;
        }
        if (color != colorWritten) {
            text.push_back(kcColor | TKQCell(color));
            colorWritten = color;
        }
        if (outline != outlineWritten) {
            text.push_back(kcOutline | outline);
            outlineWritten = outline;
        }
        if (outlineColor != outlineColorWritten) {
            text.push_back(kcOutlineColorLo | (outlineColor & 0xFFFF));
            text.push_back(kcOutlineColorHi | (outlineColor >> 16));
            outlineColorWritten = outlineColor;
        }
    };

    int32_t p = edit.PhysicalIndex(lo);
    TKQCell cell;
    while (edit.LogicalIndex(p) < hi) {
        edit.NextCell(p, cell);
        if (cell == kcEndSentinel)
            break;
        const TKQCell kind = CellKind(cell);
        const int value = int(CellValue(cell));
        if (kind == kcFont) {
            const int i = fonts.Use(value);
            if (i >= 0)
                font = i;
        } else if (kind == kcColor) {
            const int32_t c = colorCode(CellValue(cell));
            if (c >= 0)
                color = c;
        } else if (kind == kcOutline) {
            outline = cell & 0xFF;
        } else if (kind == kcOutlineColorLo) {
            outlineColor = (outlineColor & 0xFF0000) | CellValue(cell);
        } else if (kind == kcOutlineColorHi) {
            outlineColor = (outlineColor & 0xFFFF) | ((cell & 0xFF) << 16);
        } else {
            int index = 0;
            if (kind == kcPicture)
                index = bitmaps.Use(value);
            else if (kind == kcTimeField)
                index = times.Use(value);
            else if (kind == kcTempField)
                index = temps.Use(value);
            else if (kind == kcCountdown)
                index = decounters.Use(value);
            else if (kind == kcParaFormat)
                index = paras.Use(value);
            else {
                flush();
                text.push_back(cell);
                continue;
            }
            if (index < 0)
                continue;  // a cell without its object is not written
            // A paragraph cell takes no attributes: what is pending goes with
            // the content after it. So where the editor keeps its attribute
            // cells around a paragraph cell never shows in the file, and a
            // file read and written again is the same.
            if (kind != kcParaFormat)
                flush();
            text.push_back(kind | TKQCell(index));
        }
    }

    // A whole text may end in a font or outline set after its last cell: an
    // empty last line is laid out in them, so they close the text.
    if (!selectionOnly) {
        if (font != fontWritten)
            text.push_back(kcFont | TKQCell(font));
        if (outline != outlineWritten)
            text.push_back(kcOutline | outline);
    }

    out.Write(KqtSignature, 8);
    out.WriteU32(KqtFileVersion);

    TPageProperties page;
    GetPageProperties(edit, page);
    // A custom pair as its entry in the written list (entry 0), not as the
    // writing editor's own index, which a reader cannot know.
    page.TextColor = startColor;
    TStreamWriter pageData;
    page.SaveToStream(pageData);
    WriteChunk(out, "PAGE", pageData.Data());

    if (withPicture) {
        TStreamWriter picture;
        edit.BackgroundPicture.SaveToStream(picture);
        WriteChunk(out, "BIMG", picture.Data());
    }

    WriteListChunk(out, "FONT", fonts.Items);
    WriteListChunk(out, "BTMP", bitmaps.Items);
    WriteListChunk(out, "TIME", times.Items);
    WriteListChunk(out, "TMPR", temps.Items);
    WriteListChunk(out, "DECN", decounters.Items);
    WriteListChunk(out, "PARA", paras.Items);
    WriteListChunk(out, "COLR", colors.Items);

    WriteTag(out, "TEXT");
    out.WriteU32(uint32_t(text.size() * 4));
    for (TKQCell c : text)
        out.WriteU32(c);
    WriteTag(out, "FEND");
    out.WriteU32(0);
}

}  // namespace

void SaveToStream(const TKQEdit &edit, TStreamWriter &out, bool selectionOnly)
{
    WriteKqt(edit, out, selectionOnly, true);
}

void SaveSelectionText(const TKQEdit &edit, TStreamWriter &out)
{
    WriteKqt(edit, out, true, false);
}

// ---- Reading ---------------------------------------------------------------

static void CheckIndex(uint32_t index, const TKQObjectList &list)
{
    if (!list.ValidIndex(int(index)))
        BadFormat();
}

std::unique_ptr<TKQTFragment> ReadKqtStream(TBoundedReader &stream)
{
    auto f = std::make_unique<TKQTFragment>();
    try {
        char signature[8];
        stream.Read(signature, 8);
        if (std::memcmp(signature, KqtSignature, 8) != 0)
            BadFormat();
        const uint32_t version = stream.ReadU32();
        if (version > KqtFileVersion)
            throw Exception(LoadResString(SANewerVersionOfQOR));
        f->Version = version;
        for (TKQObjectList *list : std::initializer_list<TKQObjectList *>{
                 &f->Fonts, &f->Bitmaps, &f->TimeFormats, &f->TempFormats, &f->Decounters,
                 &f->ParaFormats, &f->TextColors})
            list->Version = int32_t(version);

        // What a missing or short PAGE chunk leaves. The tab size keeps the
        // editor's default: layout needs a positive one.
        f->Page = TPageProperties();
        f->Page.HorzAlign = 0;
        f->Page.VertAlign = 0;

        for (;;) {
            const uint32_t tag = stream.ReadU32();
            const uint32_t length = stream.ReadU32();
            if (tag == Tag("FEND"))
                break;
            if (f->HasText)
                BadFormat();  // TEXT is the last chunk
            TBoundedReader chunk = stream.Sub(qsizetype(length));
            if (tag == Tag("PAGE")) {
                f->Page.LoadFromStream(chunk, std::min<qsizetype>(length, TPageProperties::RecordSize));
            } else if (tag == Tag("BIMG")) {
                f->Picture.LoadFromStream(chunk);
                f->HasPicture = true;
            } else if (tag == Tag("FONT")) {
                f->Fonts.LoadFromStream(chunk);
            } else if (tag == Tag("BTMP")) {
                f->Bitmaps.LoadFromStream(chunk);
            } else if (tag == Tag("TIME")) {
                f->TimeFormats.LoadFromStream(chunk);
            } else if (tag == Tag("TMPR")) {
                f->TempFormats.LoadFromStream(chunk);
            } else if (tag == Tag("DECN")) {
                f->Decounters.LoadFromStream(chunk);
            } else if (tag == Tag("PARA")) {
                f->ParaFormats.LoadFromStream(chunk);
            } else if (tag == Tag("COLR")) {
                f->TextColors.LoadFromStream(chunk);
            } else if (tag == Tag("TEXT")) {
                if (f->Fonts.Count() == 0 || length % 4 != 0)
                    BadFormat();
                f->Text.reserve(length / 4);
                while (!chunk.AtEnd()) {
                    const TKQCell cell = chunk.ReadU32();
                    const TKQCell kind = CellKind(cell);
                    const uint32_t value = CellValue(cell);
                    if (cell == kcEndSentinel || cell == kcNoCell)
                        BadFormat();
                    else if (kind == kcFont)
                        CheckIndex(value, f->Fonts);
                    else if (kind == kcColor && (value & kcCustomColor))
                        CheckIndex(value & 0x7FFF, f->TextColors);
                    else if (kind == kcPicture)
                        CheckIndex(value, f->Bitmaps);
                    else if (kind == kcTimeField)
                        CheckIndex(value, f->TimeFormats);
                    else if (kind == kcTempField)
                        CheckIndex(value, f->TempFormats);
                    else if (kind == kcCountdown)
                        CheckIndex(value, f->Decounters);
                    else if (kind == kcParaFormat)
                        CheckIndex(value, f->ParaFormats);
                    f->Text.push_back(cell);
                }
                f->HasText = true;
            } else if (!IsLetterTag(tag)) {
                BadFormat();
            }
        }
    } catch (const EStreamError &) {
        BadFormat();  // ended early, or a length or count beyond its chunk
    }
    // Sizes that layout and the sign page header cannot take are damage.
    if (f->Page.PageWidth < 1 || f->Page.PageWidth > KqtMaxPageSize || f->Page.PageHeight < 1 ||
        f->Page.PageHeight > KqtMaxPageSize)
        BadFormat();
    if (f->Page.TabSize < 1)
        f->Page.TabSize = TPageProperties().TabSize;
    return f;
}

namespace {

// Object indexes of a fragment mapped into the editor's lists on first use.
template <class List>
class TObjectMapper {
public:
    TObjectMapper(const List &source, List &target)
        : FSource(source), FTarget(target), FMap(size_t(source.Count()), -1) {}
    TKQCell Map(uint32_t index)
    {
        int &mapped = FMap[size_t(index)];
        if (mapped < 0)
            mapped = FTarget.FindOrAdd(FSource[int(index)]);
        return TKQCell(mapped) & 0xFFFF;
    }

private:
    const List &FSource;
    List &FTarget;
    std::vector<int> FMap;
};

}  // namespace

void InsertKqtFragment(TKQEdit &edit, const TKQTFragment &f, bool applyPage)
{
    const TKQCaretAttributes saved(edit);

    edit.SetCaretOutline(0);
    uint32_t outlineColor = 255;

    if (f.HasPicture)
        edit.SetBackgroundPicture(f.Picture);

    if (f.HasText) {
        edit.SetCaretFont(f.Fonts[0]);
        const int32_t textColor = f.Page.TextColor;
        if (!(textColor & kcCustomColor))
            edit.SetCaretColor(textColor & 0xFFFF, clRed, clBlack);
        else if (f.TextColors.Count() > 0)  // the writer puts the starting pair first
            edit.SetCaretColor(CustomColorCode, f.TextColors[0].Fore, f.TextColors[0].Back);

        TObjectMapper<TKQBitmapList> bitmaps(f.Bitmaps, edit.BitmapList);
        TObjectMapper<TKQTimeFormats> times(f.TimeFormats, edit.TimeFormats);
        TObjectMapper<TKQTempFormats> temps(f.TempFormats, edit.TempFormats);
        TObjectMapper<TKQDecounterList> decounters(f.Decounters, edit.DecounterList);
        TObjectMapper<TKQParaFormats> paras(f.ParaFormats, edit.ParaFormats);

        for (TKQCell cell : f.Text) {
            const TKQCell kind = CellKind(cell);
            const uint32_t value = CellValue(cell);
            if (IsCharCell(cell)) {
                edit.InsertStyledText(QString(QChar(char16_t(cell & 0xFFFF))));
            } else if (kind == kcFont) {
                edit.SetCaretFont(f.Fonts[int(value)]);
            } else if (kind == kcColor) {
                if (value & kcCustomColor) {
                    const TKQTextColor &pair = f.TextColors[int(value & 0x7FFF)];
                    edit.SetCaretColor(CustomColorCode, pair.Fore, pair.Back);
                } else {
                    edit.SetCaretColor(int32_t(value), clRed, clBlack);
                }
            } else if (kind == kcPicture) {
                // With the attributes the file has in force there (the font
                // places it on the line), as the writer wrote them before it.
                edit.InsertStyledCell(kcPicture | bitmaps.Map(value));
            } else if (kind == kcTimeField) {
                edit.InsertStyledCell(kcTimeField | times.Map(value));
            } else if (kind == kcTempField) {
                edit.InsertStyledCell(kcTempField | temps.Map(value));
            } else if (kind == kcCountdown) {
                edit.InsertStyledCell(kcCountdown | decounters.Map(value));
            } else if (kind == kcParaFormat) {
                edit.InsertFormatCell(kcParaFormat | paras.Map(value));
            } else if (kind == kcOutline) {
                edit.SetCaretOutline(uint8_t(cell & 0xFF));
            } else if (kind == kcOutlineColorLo) {
                outlineColor = (outlineColor & 0xFF0000) | value;
                edit.SetCaretOutlineColor(int32_t(outlineColor));
            } else if (kind == kcOutlineColorHi) {
                outlineColor = (outlineColor & 0xFFFF) | ((value & 0xFF) << 16);
                edit.SetCaretOutlineColor(int32_t(outlineColor));
            } else if (cell == kcTab || cell == kcLineBreak || cell == kcPageBreak) {
                edit.InsertStyledCell(cell);
            } else {
                edit.InsertFormatCell(cell);
            }
        }
    }

    saved.Restore(edit);

    edit.SetFileVersion(int32_t(f.Version));
    if (applyPage)
        SetPageProperties(edit, f.Page);
}

void LoadFromStream(TKQEdit &edit, TBoundedReader &stream, bool applyPage)
{
    const std::unique_ptr<TKQTFragment> fragment = ReadKqtStream(stream);
    InsertKqtFragment(edit, *fragment, applyPage);
}

// ---- Files -----------------------------------------------------------------

void SaveToFile(TKQEdit &edit, const QString &fileName)
{
    TStreamWriter out;
    SaveToStream(edit, out, false);
    WriteWholeFile(fileName, out.Data());
    edit.SetModified(false);
}

void LoadFromFile(TKQEdit &edit, const QString &fileName)
{
    TBoundedReader stream(TBoundedReader::ReadFile(fileName, KqtMaxFileSize));
    const std::unique_ptr<TKQTFragment> fragment = ReadKqtStream(stream);
    // Nothing below can fail: the document changes only now.
    OpenKqtFragment(edit, *fragment);
}

namespace {

bool IsAttributeCell(TKQCell cell)
{
    const TKQCell kind = CellKind(cell);
    return kind == kcFont || kind == kcColor || kind == kcOutline || kind == kcOutlineColorLo ||
           kind == kcOutlineColorHi;
}

// Closes the text (the caret at its end) in the font and outline its file
// ends in. Reading leaves after the last line cell the attributes of what
// followed in the editor, not those of the file; they go.
void EndTextAsRead(TKQEdit &edit, const TKQTFragment &fragment)
{
    int32_t font = 0;
    uint8_t outline = 0;
    for (TKQCell cell : fragment.Text) {
        if (CellKind(cell) == kcFont)
            font = int32_t(CellValue(cell));
        else if (CellKind(cell) == kcOutline)
            outline = uint8_t(cell & 0xFF);
    }
    edit.MoveGap(edit.Capacity - 1);
    for (int32_t p = edit.GapStart - 1; p >= 1 && !TKQEdit::IsVisibleOrBreak(edit.Cells[size_t(p)]); --p)
        if (IsAttributeCell(edit.Cells[size_t(p)]))
            edit.EraseCellAt(p);
    const TKQCell index = TKQCell(edit.FontList.FindOrAdd(fragment.Fonts[font])) & 0xFFFF;
    if (edit.FindPrevFormat(edit.GapStart, kcFont) != index)
        edit.InsertFormatCell(kcFont | index);
    if (edit.FindPrevFormat(edit.GapStart, kcOutline) != outline)
        edit.InsertFormatCell(kcOutline | outline);
}

}  // namespace

void OpenKqtFragment(TKQEdit &edit, const TKQTFragment &fragment)
{
    edit.Clear();
    edit.SetBackgroundPicture(TKQBitmap());
    InsertKqtFragment(edit, fragment, true);
    // The text opens as it was saved, whatever the caret's font is.
    if (fragment.HasText)
        EndTextAsRead(edit, fragment);
    MoveCaret(edit, 1);
    UpdateCaretAttributes(edit);
    InsertCaretFont(edit);
    edit.History.Clear();
    edit.UpdateLayout();
}
