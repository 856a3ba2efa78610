#pragma once
// Bytes opened as File > Open opens a ".kqt", then saved and opened again as
// a user does, and what a reopened text must keep of the one that saved it.
// Shared by the replay of the ".kqt" corpus, the ".kqt" fuzz target and the
// reopen tests.
#include "platform/exceptions.h"
#include "textedit/embedded.h"
#include "textedit/kqtfile.h"
#include "textedit/pageprops.h"

#include <QCryptographicHash>
#include <QImage>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <memory>

namespace kqtcheck {

// Pages painted and exported per input: enough to reach every page kind,
// few enough to keep the fuzzer's runs fast.
constexpr int MaxPagesChecked = 3;

inline QByteArray Save(const TKQEdit &edit)
{
    TStreamWriter out;
    SaveToStream(edit, out, false);
    return out.Data();
}

// Opens bytes as File > Open does; false when the read fails (the document
// is then left as it was).
inline bool Open(TKQEdit &edit, const QByteArray &bytes)
{
    TBoundedReader stream(bytes);
    std::unique_ptr<TKQTFragment> fragment;
    try {
        fragment = ReadKqtStream(stream);
    } catch (const Exception &) {
        return false;
    }
    OpenKqtFragment(edit, *fragment);
    return true;
}

// Live fields of two editors compared show the same moment.
inline void StopClock(TKQEdit &edit)
{
    edit.NowFunc = [] { return TDateTime(45000.5); };
}

// An object of a list by value: editors number their objects differently.
template <class List>
QString ObjectValue(const List &list, uint32_t index)
{
    if (!list.ValidIndex(int(index)))
        return QStringLiteral("missing");
    auto item = list[int(index)];
    item.Version = 1;
    TStreamWriter out;
    item.SaveToStream(out);
    return QString::fromLatin1(QCryptographicHash::hash(out.Data(), QCryptographicHash::Md5).toHex().left(12));
}

// The text as it shows: each line cell with the attributes in force at it,
// each paragraph cell where it stands, then the font and outline in force
// at the end, in which an empty last line is laid out. Objects, fonts and
// colour pairs by value.
inline QStringList ShownText(const TKQEdit &e)
{
    int32_t font = 0, color = 0, outlineColor = 0;
    uint8_t outline = 0;
    const auto fontName = [&] {
        if (!e.FontList.ValidIndex(font))
            return QStringLiteral("missing font");
        const TKQFont &f = e.FontList[font];
        return QStringLiteral("%1/%2/%3/%4").arg(f.Name).arg(f.Charset).arg(f.Style).arg(f.Size);
    };
    QStringList shown;
    int32_t p = e.PhysicalIndex(1);
    TKQCell cell;
    for (;;) {
        e.NextCell(p, cell);
        if (cell == kcEndSentinel)
            break;
        const TKQCell kind = CellKind(cell);
        const uint32_t value = CellValue(cell);
        if (kind == kcFont) {
            font = int32_t(value);
        } else if (kind == kcColor) {
            color = int32_t(value);
        } else if (kind == kcOutline) {
            outline = uint8_t(cell & 0xFF);
        } else if (kind == kcOutlineColorLo) {
            outlineColor = (outlineColor & 0xFF0000) | int32_t(value);
        } else if (kind == kcOutlineColorHi) {
            outlineColor = (outlineColor & 0xFFFF) | int32_t((cell & 0xFF) << 16);
        } else if (kind == kcParaFormat) {
            shown << QStringLiteral("paragraph ") + ObjectValue(e.ParaFormats, value);
        } else if (TKQEdit::IsVisibleOrBreak(cell)) {
            QString what = QString::number(cell, 16);
            if (kind == kcPicture)
                what = QStringLiteral("picture ") + ObjectValue(e.BitmapList, value);
            else if (kind == kcTimeField)
                what = QStringLiteral("time ") + ObjectValue(e.TimeFormats, value);
            else if (kind == kcTempField)
                what = QStringLiteral("sensor ") + ObjectValue(e.TempFormats, value);
            else if (kind == kcCountdown)
                what = QStringLiteral("countdown ") + ObjectValue(e.DecounterList, value);
            const QString colour = (color & int32_t(kcCustomColor))
                                       ? QStringLiteral("pair ") + ObjectValue(e.TextColorList, uint32_t(color) & 0x7FFF)
                                       : QString::number(color);
            shown << QStringLiteral("%1 in %2, colour %3, outline %4 %5")
                         .arg(what, fontName(), colour)
                         .arg(outline)
                         .arg(outlineColor, 6, 16, QLatin1Char('0'));
        }
    }
    shown << QStringLiteral("end in %1, outline %2").arg(fontName()).arg(outline);
    return shown;
}

// The page settings and every laid-out line: where lines and pages break and
// how large each line is.
inline QStringList Pages(const TKQEdit &e)
{
    TPageProperties pp;
    GetPageProperties(e, pp);
    TStreamWriter settings;
    pp.SaveToStream(settings);
    TStreamWriter picture;
    e.BackgroundPicture.SaveToStream(picture);
    QStringList pages{QStringLiteral("settings ") + QString::fromLatin1(settings.Data().toHex()),
                      QStringLiteral("background picture of %1 bytes").arg(picture.Data().size()),
                      QStringLiteral("%1 pages").arg(GetPageCount(e))};
    for (size_t p = 0; p < e.TextInfo.Pages.size(); ++p)
        for (const TKQLineInfo &l : e.TextInfo.Pages[p].Lines)
            pages << QStringLiteral("page %1: width %2, height %3 (%4 + %5), %6 cells, %7 words, flags %8, ended by %9")
                         .arg(p)
                         .arg(l.Width)
                         .arg(l.Height)
                         .arg(l.Ascent)
                         .arg(l.Descent)
                         .arg(l.CellCount)
                         .arg(l.WordCount)
                         .arg(l.Flags, 0, 16)
                         .arg(IsObjectCell(l.EndCell) ? CellKind(l.EndCell) : l.EndCell, 0, 16);
    return pages;
}

// The first pages as a Send exports them, or the message that refuses one.
inline QStringList PageFiles(TKQEdit &e, int maxPages)
{
    QStringList files;
    for (int page = 0; page < std::min(ExportPageCount(e), maxPages); ++page) {
        try {
            files << QString::fromLatin1(ExportPageFile(e, page).toHex());
        } catch (const Exception &error) {
            files << QStringLiteral("refused: ") + error.Message();
        }
    }
    return files;
}

// The first item in which two lists differ, or empty.
inline QString FirstDifference(const QString &what, const QStringList &opened, const QStringList &saved)
{
    for (qsizetype i = 0; i < std::max(opened.size(), saved.size()); ++i) {
        const QString a = opened.value(i, QStringLiteral("nothing")), b = saved.value(i, QStringLiteral("nothing"));
        if (a != b)
            return QStringLiteral("%1, item %2: \"%3\" instead of \"%4\"").arg(what).arg(i).arg(a.left(200), b.left(200));
    }
    return QString();
}

// Where a text opened from a save differs from the editor that saved it: its
// cells, its pages, its first maxPages page files; empty when it does not.
inline QString ReopenDifference(TKQEdit &opened, TKQEdit &saved, int maxPages = MaxPagesChecked)
{
    QString why = FirstDifference(QStringLiteral("cells"), ShownText(opened), ShownText(saved));
    if (why.isEmpty())
        why = FirstDifference(QStringLiteral("pages"), Pages(opened), Pages(saved));
    if (why.isEmpty())
        why = FirstDifference(QStringLiteral("page files"), PageFiles(opened, maxPages), PageFiles(saved, maxPages));
    return why;
}

}  // namespace kqtcheck

// Empty when all is well, else what went wrong. Bytes that open give a
// document whose save opens again as the same text with the same pages and
// page files and saves to the same bytes, whose save also reads where the
// clipboard and undo read it, and whose pages paint and export or are
// refused with a message.
inline QString CheckKqtInput(const QByteArray &bytes)
{
    using namespace kqtcheck;
    TKQEdit edit;
    StopClock(edit);
    if (!Open(edit, bytes))
        return QString();

    const QByteArray saved = Save(edit);
    TKQEdit reopened;
    StopClock(reopened);
    if (!Open(reopened, saved))
        return QStringLiteral("the saved document does not open");
    if (const QString why = ReopenDifference(reopened, edit); !why.isEmpty())
        return QStringLiteral("the saved document opens as another: ") + why;
    if (Save(reopened) != saved)
        return QStringLiteral("open, save, open, save changed the bytes");

    // A paste or an undo of the whole text reads the same bytes at a caret.
    TKQEdit pasted;
    try {
        TBoundedReader stream(saved);
        LoadFromStream(pasted, stream, true);
    } catch (const Exception &e) {
        return QStringLiteral("the saved document does not paste: ") + e.Message();
    }

    for (int page = 0; page < std::min(ExportPageCount(edit), MaxPagesChecked); ++page) {
        QImage bitmap;
        try {
            edit.RenderPage(bitmap, page);
        } catch (const Exception &) {
            // A page too large to draw is refused with a message, as its page file is.
        }
    }
    return QString();
}
