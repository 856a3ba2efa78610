/*
 * Supplies the tables and painted icons behind the main window's tool panel and text toolbar, plus
 * the TMainForm handlers that move state between those widgets and the active document.
 * CreateToolHandlers has to run first, because it hooks the image tool panel to the form and
 * connects each toolbar widget to a handler. Those handlers copy toolbar state into the form's
 * defaults and apply it to the active document through ApplyToActiveText. The Show methods work in
 * the other direction and mirror a document's state into the toolbar. The flags FShowingCaret, set
 * by ShowTextFont and ShowTextOutline, and FZoomChanging stop these two directions from feeding
 * each other.
 */
#include "shell/maintools.h"

#include "foundation/fontfactory.h"
#include "foundation/kqcolor.h"
#include "foundation/resstrings.h"
#include "foundation/signcolor.h"
#include "foundation/widgets/coloreditor.h"
#include "maintenance/widgets/signspec.h"
#include "platform/settings.h"
#include "shell/imagetoolpanel.h"
#include "shell/main.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <algorithm>

// ---------------------------------------------------------------------------
// Tables

QStringList ToolParamItems(int tool)
{
    // Tools 0 and 9 get two items, tool 1 gets four, tool 4 gets five and tools 5 to 8 get three.
    // Tools 2 and 3, and any number outside 0 to 9, fall to the empty list.
    switch (tool) {
    case 0: case 9: return {QStringLiteral("Opaque"), QStringLiteral("Transparent")};
    case 1: return {QStringLiteral("Erase_4"), QStringLiteral("Erase_6"), QStringLiteral("Erase_8"), QStringLiteral("Erase_10")};
    case 4: return {QStringLiteral("Line_1"), QStringLiteral("Line_2"), QStringLiteral("Line_3"), QStringLiteral("Line_4"),
                    QStringLiteral("Line_5")};
    case 5: case 6: case 7: case 8:
        return {QStringLiteral("BorderOnly"), QStringLiteral("BorderAndFill"), QStringLiteral("FillOnly")};
    default: return {};
    }
}

int ToolParamRows(int tool)
{
    // The count comes from building the list, so it always matches ToolParamItems; for example,
    // tool 4 gives 5 and tool 2 gives 0.
    return int(ToolParamItems(tool).size());
}

std::vector<TColor> TriColorPaneColors(int32_t colorType)
{
    // Types 0 to 3 give 2, 4, 8 and 8 colours. Any other type gets an empty list, so it has no
    // colours at all.
    switch (colorType) {
    case 0: return {0x000000, 0x0000FF};
    case 1: return {0x000000, 0x0000FF, 0x00FFFF, 0x00FF00};
    case 2: return {0x000000, 0xFFFFFF, 0x0000FF, 0x00FFFF, 0x00FF00, 0xFFFF00, 0xFF0000, 0xFF00FF};
    case 3: return {0x000000, 63, 95, 127, 159, 191, 223, 255};
    default: return {};
    }
}

TColor RGBPaneColor(int32_t colorType, int row, int column)
{
    using Table = TColor[RGBPaneRows][RGBPaneColumns];
    static constexpr Table bi64 = {
        {0x0000FF, 0x0000BF, 0x00009F, 0x00007F, 0x00005F, 0x00003F},
        {0x003FFF, 0x003FBF, 0x003F9F, 0x003F7F, 0x003F5F, 0x003F3F},
        {0x005FFF, 0x005FBF, 0x005F9F, 0x005F7F, 0x005F5F, 0x005F3F},
        {0x007FFF, 0x007FBF, 0x007F9F, 0x007F7F, 0x007F5F, 0x007F3F},
        {0x009FFF, 0x009FBF, 0x009F9F, 0x009F7F, 0x009F5F, 0x009F3F},
        {0x00BFFF, 0x00BFBF, 0x00BF9F, 0x00BF7F, 0x00BF5F, 0x00BF3F},
        {0x00FFFF, 0x00FFBF, 0x00FF9F, 0x00FF7F, 0x00FF5F, 0x00FF3F},
        {0x000000, 0x003F00, 0x005F00, 0x007F00, 0x00BF00, 0x00FF00}};
    static constexpr Table tri = {
        {0x7F7FFF, 0x0000FF, 0x3F3F7F, 0x00007F, 0x00003F, 0x000000},
        {0x7FFFFF, 0x00FFFF, 0x3F7FFF, 0x007FFF, 0x003F7F, 0x007F7F},
        {0x7FFF7F, 0x00FF7F, 0x00FF00, 0x007F00, 0x003F00, 0x3F7F7F},
        {0x7FFF00, 0x3FFF00, 0x7F7F00, 0x3F7F00, 0x3F3F00, 0x7F7F3F},
        {0xFFFF7F, 0xFFFF00, 0x7F3F00, 0xFF0000, 0x7F0000, 0x3F3F3F},
        {0xFF7F00, 0xBF7F00, 0xFF7F7F, 0x9F0000, 0x3F0000, 0x7F7F7F},
        {0xBF7FFF, 0xBF7F7F, 0x3F007F, 0x7F007F, 0x3F003F, 0xBFBFBF},
        {0xFF7FFF, 0xFF00FF, 0x7F00FF, 0xFF007F, 0x7F003F, 0xFFFFFF}};
    static constexpr Table red256 = {
        {0x0000FF, 0x0000D4, 0x0000A8, 0x00007D, 0x000051, 0x000026},
        {0x0000FA, 0x0000CE, 0x0000A3, 0x000077, 0x00004C, 0x000020},
        {0x0000F5, 0x0000C9, 0x00009D, 0x000072, 0x000046, 0x00001B},
        {0x0000EF, 0x0000C4, 0x000098, 0x00006C, 0x000041, 0x000015},
        {0x0000EA, 0x0000BE, 0x000093, 0x000067, 0x00003B, 0x000010},
        {0x0000E4, 0x0000B9, 0x00008D, 0x000062, 0x000036, 0x00000A},
        {0x0000DF, 0x0000B3, 0x000088, 0x00005C, 0x000031, 0x000005},
        {0x0000D9, 0x0000AE, 0x000082, 0x000057, 0x00002B, 0x000000}};
    static constexpr Table bi65536 = {
        {0x00FFFF, 0x00EFEF, 0x00DFDF, 0x00CFCF, 0x00BFBF, 0x00AFAF},
        {0x009FFF, 0x008FEF, 0x007FDF, 0x006FCF, 0x005FBF, 0x004F9F},
        {0x0000FF, 0x0000EF, 0x0000DF, 0x0000CF, 0x0000BF, 0x0000AF},
        {0x00009F, 0x00008F, 0x00007F, 0x00006F, 0x00005F, 0x00003F},
        {0x009F9F, 0x007F7F, 0x005F5F, 0x003F3F, 0x001F1F, 0x000000},
        {0x009F00, 0x008F00, 0x007F00, 0x006F00, 0x005F00, 0x003F00},
        {0x00FF00, 0x00EF00, 0x00DF00, 0x00CF00, 0x00BF00, 0x00AF00},
        {0x00FF9F, 0x00EF8F, 0x00DF7F, 0x00CF6F, 0x00BF5F, 0x009F4F}};
    // The bounds check runs before any table is read. A row outside 0 to 7 or a column outside 0
    // to 5 therefore returns clBlack instead of indexing past a table.
    if (row < 0 || row >= RGBPaneRows || column < 0 || column >= RGBPaneColumns)
        return clBlack;
    // Types 4, 6 and 7 each have their own table. Type 5 and every other value, negative ones
    // included, read tri.
    switch (colorType) {
    case 4: return bi64[row][column];
    case 6: return red256[row][column];
    case 7: return bi65536[row][column];
    default: return tri[row][column];
    }
}

QStringList ColorListNames(int32_t colorType)
{
    // Reads count consecutive resource strings from first onward, so the ids following each
    // SColor...1 must be numbered in sequence.
    auto range = [](ResStringId first, int count) {
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << LoadResString(ResStringId(first + i));
        return names;
    };
    const QString red = LoadResString(SColorRED);
    QStringList names;
    // Before the CUSTOM item below is added, type 0 yields 2 names, types 3 and 6 yield 8, types
    // 1, 4 and 7 yield 21, and every other type yields 26.
    switch (colorType) {
    case 0:
        names << red << LoadResString(SColorINVERT1);
        break;
    case 3: case 6:
        // Items 0 to 6 all carry the same red name and differ only in the colour index their row
        // maps to.
        for (int i = 0; i < 7; ++i)
            names << red;
        names << LoadResString(SColorINVERT1);
        break;
    case 1: case 4: case 7:
        names << red << LoadResString(SColorGREEN) << LoadResString(SColorYELLOW) << range(SColorRAINBOW1, 5)
              << range(SColorMIXTURE1, 4) << range(SColorINVERT1, 9);
        break;
    default:
        names << LoadResString(SColorWHITE) << red << LoadResString(SColorGREEN) << LoadResString(SColorBLUE)
              << LoadResString(SColorYELLOW) << LoadResString(SColorCYAN) << LoadResString(SColorPURPLE)
              << range(SColorRAINBOW1, 6) << range(SColorMIXTURE1, 4) << range(SColorINVERT1, 9);
        break;
    }
    // This adds one item from type 4 up, so type 4 lists 22 names, type 6 lists 9 and type 5 lists
    // 27. Negative types fall to default but get no CUSTOM item.
    if (colorType >= 4)
        names << LoadResString(SColorCUSTOM);
    return names;
}

int ZoomLevelOfItem(int item)
{
    // Out-of-range items are clamped first: item 2 gives level 5, item 7 gives 6 and item -1 gives
    // 3.
    return std::clamp(item, 0, 3) + 3;
}

int ZoomItemOfLevel(int level)
{
    // This inverts ZoomLevelOfItem only for levels 4 to 6; level 5 gives item 2. Level 3 and any
    // level outside 3 to 6 map to item 0, so level 9 also gives item 0.
    return level >= 4 && level <= 6 ? level - 3 : 0;
}

namespace {
// Paints on a transparent pixmap, so only what draw puts down shows. The pen starts as a 1-pixel
// line in the palette's window text colour, which draw reads back as its ink.
QIcon drawnIcon(QSize size, const std::function<void(QPainter &)> &draw)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QPen(QApplication::palette().color(QPalette::WindowText), 1));
    draw(painter);
    return QIcon(pixmap);
}
}

QIcon ToolIcon(int tool)
{
    // Each tool number gets its picture in a 20 by 20 square. An unknown number draws nothing and
    // yields a fully transparent icon.
    return drawnIcon(QSize(20, 20), [tool](QPainter &p) {
        const QColor ink = p.pen().color();
        switch (tool) {
        case 0: p.setPen(QPen(ink, 1, Qt::DashLine)); p.drawRect(3, 4, 13, 11); break;
        case 1: p.fillRect(4, 8, 12, 7, ink); p.fillRect(5, 9, 5, 5, Qt::white); break;
        case 2: {
            const QPoint bucket[] = {{4, 8}, {10, 3}, {16, 9}, {10, 15}};
            p.drawPolygon(bucket, 4);
            p.fillRect(15, 12, 2, 5, ink);
            break;
        }
        case 3: p.setPen(QPen(ink, 2)); p.drawLine(4, 16, 15, 4); p.drawPoint(3, 17); break;
        case 4: p.drawLine(3, 16, 16, 3); break;
        case 5: p.drawRect(3, 5, 13, 10); break;
        case 6: {
            const QPoint points[] = {{3, 15}, {6, 4}, {16, 7}, {12, 16}};
            p.drawPolygon(points, 4);
            break;
        }
        case 7: p.drawEllipse(3, 5, 13, 10); break;
        case 8: p.drawRoundedRect(3, 5, 13, 10, 3, 3); break;
        case 9: p.drawText(QRect(0, 0, 20, 20), Qt::AlignCenter, QStringLiteral("A")); break;
        default: break;
        }
    });
}

QIcon AlignIcon(int code, bool vertical)
{
    return drawnIcon(QSize(18, 18), [code, vertical](QPainter &p) {
        const QColor ink = p.pen().color();
        if (vertical) {
            // Two short lines placed in a frame's top, middle or bottom.
            p.drawRect(1, 1, 15, 15);
            // vaTop puts the first line at row 4, vaMiddle at row 7, and vaBottom or any other
            // code at row 10. The second line is always three rows lower.
            const int top = code == vaTop ? 4 : code == vaMiddle ? 7 : 10;
            p.fillRect(4, top, 10, 1, ink);
            p.fillRect(4, top + 3, 10, 1, ink);
            return;
        }
        // Bar lengths for the four rows at y 3, 7, 11 and 15; haScatter draws every bar at full
        // length 14 instead.
        const int widths[] = {14, 9, 12, 7};
        for (int i = 0; i < 4; ++i) {
            const int w = code == haScatter ? 14 : widths[i];
            // Centred bars start at 2 plus half the spare width, so a 9-wide bar starts at 4.
            // Right-aligned bars end at column 16, so the same bar starts at 7. haLeft and any
            // other code start at 2.
            const int x = code == haCenter ? 2 + (14 - w) / 2 : code == haRight ? 16 - w : 2;
            p.fillRect(x, 3 + i * 4, w, 2, ink);
        }
    });
}

// ---------------------------------------------------------------------------
// Owner-drawn items

namespace {
// A colour's name in that colour, one character at a time as the sign shows
// it, on black in a window-coloured frame.
class TColorListDelegate : public QStyledItemDelegate {
public:
    // customPair is called on every paint, so the items always show the pair the callback returns
    // at that moment.
    TColorListDelegate(std::function<std::pair<TColor, TColor>()> customPair, QObject *parent)
        : QStyledItemDelegate(parent), FCustomPair(std::move(customPair))
    {
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The painter state is saved because the font and clip rectangle set below would otherwise
        // carry over to whatever paints with this painter next.
        painter->save();
        const QRect r = option.rect;
        painter->fillRect(r, option.palette.color(QPalette::Window));
        // The highlight covers the window fill, so only the 2-pixel frame around the black inner
        // area shows the selection.
        if (option.state & QStyle::State_Selected)
            painter->fillRect(r, option.palette.color(QPalette::Highlight));
        const QRect inner = r.adjusted(2, 2, -2, -2);
        painter->fillRect(inner, Qt::black);
        const QString name = index.data(Qt::DisplayRole).toString();
        const QFont font = MakeSignFont(QApplication::font().family(), 8, fsBold);
        painter->setFont(font);
        TKQColor color;
        // The custom pair is filled in from the callback before SelectColor chooses a colour by
        // the colour index of this row.
        std::tie(color.CustomFore, color.CustomBack) = FCustomPair();
        color.SelectColor(ColorIndexOfItem(index.row()), false);
        // In the first pass only widths and the font height are measured, to total the name's
        // width for centring before anything is drawn.
        std::vector<TCellMetrics> cells(size_t(name.size()));
        int width = 0;
        for (qsizetype i = 0; i < name.size(); ++i) {
            GetCharMetrics(cmWidth | cmFontHeight, font, name[i], false, cells[size_t(i)]);
            width += cells[size_t(i)].Width;
        }
        // When the name is wider than the inner area, the offset is clamped to 0, so the text
        // starts at the left edge and the clip cuts the overflow. For example, an inner width of
        // 100 and a text width of 60 start the text 20 pixels in.
        int x = inner.left() + std::max(0, (inner.width() - width) / 2);
        // Vertical centring uses the first character's height. An empty name gives height 0, and
        // the loop below then draws nothing.
        const int y = inner.top() + std::max(0, (inner.height() - (cells.empty() ? 0 : cells[0].Height)) / 2);
        painter->setClipRect(inner);
        for (qsizetype i = 0; i < name.size(); ++i) {
            TCellMetrics &m = cells[size_t(i)];
            // The second pass fetches ABC metrics into the cell that already holds this
            // character's width and height, just before drawing it.
            GetCharMetrics(cmABC, font, name[i], false, m);
            // Each character cell is filled with the sign colour's background before DrawChar
            // draws over it.
            painter->fillRect(QRect(x, y, m.Width, m.Height), ToQColor(color.GetBackColor()));
            color.DrawChar(*painter, x, y, name[i], m, false, clBlack);
            x += m.Width;
        }
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Adds 8 by 4 pixels to the default size to leave room for the 2-pixel window frame around
        // the black area.
        return QStyledItemDelegate::sizeHint(option, index) + QSize(8, 4);
    }

private:
    std::function<std::pair<TColor, TColor>()> FCustomPair;
};

}

void TColorListBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox box;
    initStyleOption(&box);
    // The text is cleared so that the style draws only the box itself. The delegate then paints
    // the chosen item into the edit field.
    box.currentText.clear();
    painter.drawComplexControl(QStyle::CC_ComboBox, box);
    // With no current item (index -1), only the empty box is drawn.
    if (currentIndex() < 0)
        return;
    QStyleOptionViewItem item;
    item.initFrom(this);
    // Selection is cleared so that the chosen item in the closed box is painted without the
    // highlight the delegate gives to selected list rows.
    item.state &= ~QStyle::State_Selected;
    // The edit field rectangle is where the style would place the text, so the delegate's drawing
    // sits inside the frame just painted.
    item.rect = style()->subControlRect(QStyle::CC_ComboBox, &box, QStyle::SC_ComboBoxEditField, this);
    itemDelegate()->paint(&painter, item, model()->index(currentIndex(), modelColumn(), rootModelIndex()));
}

namespace {
void setTextColor(QWidget *w, QPalette::ColorRole role, TColor color)
{
    // Works on a copy of the widget's palette and sets it back, changing only the given role.
    QPalette pal = w->palette();
    pal.setColor(role, ToQColor(color));
    w->setPalette(pal);
}
}

// ---------------------------------------------------------------------------
// Wiring

void TMainForm::CreateToolHandlers()
{
    // Tool changes reach only an active image document, through NotifyToolChanged.
    FImageTools->Hooks.ToolChanged = [this](int tool, int reason) { NotifyToolChanged(tool, reason); };
    // The colour list repaints because its items are drawn with the panel's RGB pair. ReplaceColor
    // then applies the new colours to the active document.
    FImageTools->Hooks.ColorsChanged = [this] {
        cbColorList->update();
        ReplaceColor();
    };
    FImageTools->Hooks.ImageActive = [this] { return ActiveImage() != nullptr; };
    // Animation commands are dropped when no image document is active.
    FImageTools->Hooks.AnimCommand = [this](const TAnimCommand &command) {
        if (IDocumentWindow *doc = ActiveImage())
            doc->PerformAnimCommand(command);
    };

    // The delegate is parented to cbColorList, which therefore deletes it. Its callback reads the
    // panel's RGB pair afresh on every paint.
    cbColorList->setItemDelegate(new TColorListDelegate(
        [this] {
            const TColorPair pair = FImageTools->RGBPair();
            return std::pair(pair.Fore, pair.Back);
        },
        cbColorList));
    // activated fires only on a user's choice, unlike currentIndexChanged, so the Show methods
    // that set these boxes do not trigger ReplaceFont through it.
    connect(cbFontName, &QComboBox::activated, this, &TMainForm::ReplaceFont);
    // A typed size is taken on Enter.
    connect(cbFontSize->lineEdit(), &QLineEdit::returnPressed, this, &TMainForm::ReplaceFont);
    connect(cbFontSize, &QComboBox::activated, this, &TMainForm::ReplaceFont);
    // clicked also fires only for user clicks, not for the setChecked calls in ShowTextFont.
    for (QToolButton *b : {btnBold, btnItalic, btnUnderline})
        connect(b, &QToolButton::clicked, this, &TMainForm::ReplaceFont);
    connect(cbColorList, &QComboBox::activated, this, &TMainForm::ReplaceColor);
    // Fonts installed or removed while the program runs.
    connect(qApp, &QGuiApplication::fontDatabaseChanged, this, &TMainForm::WMFontChange);
    connect(chkOutline, &QCheckBox::toggled, this, &TMainForm::ReplaceOutline);
    connect(btOutlineColor, &QPushButton::clicked, this, &TMainForm::btOutlineColorClick);
    // buttonClicked passes the clicked button, which keepOneDown needs.
    connect(FHorzAlign, &QButtonGroup::buttonClicked, this, &TMainForm::OnHorzAlignChange);
    connect(FVertAlign, &QButtonGroup::buttonClicked, this, &TMainForm::OnVertAlignChange);
    // The zoom percent is applied both when a listed item is chosen and when Enter is pressed
    // after typing a value.
    connect(ComboBox4, &QComboBox::activated, this, &TMainForm::ComboBox4Click);
    connect(ComboBox4->lineEdit(), &QLineEdit::returnPressed, this, &TMainForm::ComboBox4Click);
    connect(cbImageZoom, &QComboBox::activated, this, &TMainForm::cbImageZoomClick);
}

// ---------------------------------------------------------------------------
// Drawing tools

IDocumentWindow *TMainForm::ActiveImage() const
{
    IDocumentWindow *doc = ActiveDocument();
    // Returns the active document only when it is an image. A text document or no document gives
    // nullptr, so callers test the result before use.
    return doc && doc->DocumentKind() == TDocumentKind::Image ? doc : nullptr;
}

IDocumentWindow *TMainForm::ActiveText() const
{
    IDocumentWindow *doc = ActiveDocument();
    return doc && doc->DocumentKind() == TDocumentKind::Text ? doc : nullptr;
}

void TMainForm::PressTool(int tool)
{
    FImageTools->ClickTool(tool);
}

void TMainForm::NotifyToolChanged(int tool, int reason)
{
    if (IDocumentWindow *doc = ActiveImage())
        doc->ToolChanged(tool, reason);
}

TImageToolState TMainForm::ImageTools() const
{
    // The panel fills in the state for the current SignColorType. The colour index and grid flag
    // are then overwritten from the form, which holds those values.
    TImageToolState s = FImageTools->State(SignColorType);
    s.ColorIndex = ColorIndexOfItem(cbColorList->currentIndex());
    s.GridLines = ImageGridLines;
    return s;
}

// ---------------------------------------------------------------------------
// Palettes

void TMainForm::ApplySignColorType()
{
    const RegistryKey root;
    // The registry's ColorType, default 1, is normalised unless ForcedColourType is 0 or more, in
    // which case ForcedColourType is used instead. Either way, ValidColorType has the last say.
    const int32_t type = ValidColorType(
        ForcedColourType >= 0 ? ForcedColourType : NormalizeColorType(root.ReadInteger(QStringLiteral("ColorType"), 1)));
    SignColorType = type;
    // Any true registry value is stored as 1; false or missing is stored as 0.
    SignRotate = root.ReadBool(QStringLiteral("SignRotate"), false) ? 1 : 0;

    // The panel switches palettes before the colour list is rebuilt. UpdateColorPane runs after
    // both, so it sees the new type and the new item.
    FImageTools->ApplyColorType(type);

    {
        // Signals are blocked while the list is cleared and refilled, so the passing index changes
        // reach no slot. The block ends with this scope, before update.
        const QSignalBlocker block(cbColorList);
        cbColorList->clear();
        cbColorList->addItems(ColorListNames(type));
        // The saved colour's item is clamped to the new list. For example, item 25 becomes 1 when
        // type 0 lists just 2 names, and a -1 from ItemOfColorIndex leaves nothing chosen.
        cbColorList->setCurrentIndex(std::min(ItemOfColorIndex(int(DefaultTextFont.Color), type), cbColorList->count() - 1));
    }
    cbColorList->update();
    UpdateColorPane();
    // Every document is then told that the colour type changed.
    PostToDocuments([](IDocumentWindow *doc) { doc->CMColorTypeChanged(); });
}

bool TMainForm::NeedsRGBColorPane() const
{
    // With an image active, only the type decides: types 4 and up show the pane.
    if (ActiveImage())
        return SignColorType >= 4;
    const int item = cbColorList->currentIndex();
    // Otherwise the pane shows only when the chosen item maps to colour index 26. No current item
    // (-1) hides it.
    return item >= 0 && item < cbColorList->count() && ColorIndexOfItem(item) == 26;
}

void TMainForm::UpdateColorPane()
{
    FImageTools->RGBColorPane()->setVisible(NeedsRGBColorPane());
}

void TMainForm::PickForeColor()
{
    FImageTools->PickRGBColor(true);
}

void TMainForm::PickBackColor()
{
    FImageTools->PickRGBColor(false);
}

void TMainForm::ShowImageColors(TColor customFore, TColor customBack, int colorIndex)
{
    // The pair is set before the list is repainted, because the delegate draws with it.
    FImageTools->SetRGBPair({customFore, customBack});
    const int item = ItemOfColorIndex(colorIndex);
    // An item past the list's end falls back to 0; a negative item clears the choice.
    cbColorList->setCurrentIndex(item < cbColorList->count() ? item : 0);
    cbColorList->update();
    UpdateColorPane();
}

// ---------------------------------------------------------------------------
// Text tools

int TakenFontSize(const QString &text)
{
    bool ok = false;
    const int size = text.trimmed().toInt(&ok);
    // Surrounding spaces are ignored, so " 12 " gives ClampFontPoints(12). The texts "0", "-5",
    // "12pt" and an empty text all give 0.
    return ok && size > 0 ? ClampFontPoints(size) : 0;
}

TTextToolState TMainForm::TextTools() const
{
    TTextToolState s;
    s.FontName = cbFontName->currentText();
    const int size = TakenFontSize(cbFontSize->currentText());
    // A size that does not parse falls back to the default font's size.
    s.FontSize = size > 0 ? size : DefaultTextFont.Size;
    // Each checked style button adds its flag; with bold and italic down, the style is fsBold |
    // fsItalic.
    s.FontStyle = (btnBold->isChecked() ? fsBold : 0) | (btnItalic->isChecked() ? fsItalic : 0)
                  | (btnUnderline->isChecked() ? fsUnderline : 0);
    s.ColorIndex = ColorIndexOfItem(cbColorList->currentIndex());
    s.CustomFore = FImageTools->RGBPair().Fore;
    s.CustomBack = FImageTools->RGBPair().Back;
    s.Outline = chkOutline->isChecked();
    // The outline colour comes from the button's TextColor property, which SetOutlineColor sets.
    s.OutlineColor = TColor(btOutlineColor->property("TextColor").toInt());
    // The first checked button in this order wins. With no button down, the value is haNone, and
    // likewise vaNone below.
    s.HorzAlign = btnAlignLeft->isChecked() ? haLeft : btnAlignCenter->isChecked() ? haCenter
                : btnAlignRight->isChecked() ? haRight : btnAlignScatter->isChecked() ? haScatter : haNone;
    s.VertAlign = btnAlignTop->isChecked() ? vaTop : btnAlignMiddle->isChecked() ? vaMiddle
                : btnAlignBottom->isChecked() ? vaBottom : vaNone;
    bool zoomOk = false;
    // Only the part before the first '%' is read, so "150%" and "150" both give 150. Anything that
    // does not parse gives 100.
    const int zoom = ComboBox4->currentText().trimmed().section(QLatin1Char('%'), 0, 0).toInt(&zoomOk);
    s.ZoomPercent = zoomOk ? zoom : 100;
    return s;
}

bool TMainForm::UpdateTextDefaults()
{
    const QString sizeText = cbFontSize->currentText().trimmed();
    const int size = TakenFontSize(sizeText);
    // A bad size stops here with an error box, before any default is touched. The false return
    // makes ReplaceFont and ReplaceColor skip applying anything.
    if (size <= 0) {
        MessageBox(this, QMessageBox::Critical, LoadResString(SError),
                   QStringLiteral("'%1' is not a valid font size.").arg(sizeText));
        return false;
    }
    // The box shows the size the text gets.
    if (QString::number(size) != sizeText)
        cbFontSize->setCurrentText(QString::number(size));
    // TextTools re-reads the size box, which now holds the normalised size; for example, "012" has
    // just been rewritten as "12".
    const TTextToolState s = TextTools();
    DefaultTextFont.Name = s.FontName;
    DefaultTextFont.Size = size;
    DefaultTextFont.Style = s.FontStyle;
    // The colour index is stored in the Color field as a plain number. ApplySignColorType reads it
    // back through ItemOfColorIndex.
    DefaultTextFont.Color = TColor(s.ColorIndex);
    DefaultForeColor = s.CustomFore;
    DefaultBackColor = s.CustomBack;
    return true;
}

void TMainForm::UpdateOutlineState()
{
    // Stored as 1 or 0.
    DefaultOutline = chkOutline->isChecked() ? 1 : 0;
    DefaultOutlineColor = TColor(btOutlineColor->property("TextColor").toInt());
}

void TMainForm::ApplyToActiveText(void (IDocumentWindow::*apply)(), bool anyKind)
{
    // anyKind widens the target to any active document; ReplaceColor uses this so that image
    // documents also get colour changes. Otherwise only a text document is affected, and nothing
    // happens without one.
    IDocumentWindow *doc = anyKind ? ActiveDocument() : ActiveText();
    if (!doc)
        return;
    (doc->*apply)();
    // After the toolbar change, focus returns to the document's window widget so that typing goes
    // on in the document.
    if (QMdiSubWindow *window = SubWindowOf(doc))
        window->widget()->setFocus();
}

void TMainForm::ReplaceFont()
{
    // FShowingCaret is set while the toolbar mirrors a document, so a change that came from the
    // document is not applied back to it. An invalid size also stops here.
    if (FShowingCaret || !UpdateTextDefaults())
        return;
    ApplyToActiveText(&IDocumentWindow::ApplyToolbarFont);
}

void TMainForm::ReplaceColor()
{
    if (FShowingCaret || !UpdateTextDefaults())
        return;
    // The pane is updated first because the newly chosen item may or may not map to colour index
    // 26.
    UpdateColorPane();
    ApplyToActiveText(&IDocumentWindow::ApplyToolbarColor, true);
}

void TMainForm::ReplaceOutline()
{
    // FSetUp guards the toggled signal, which, unlike activated, also fires on a setChecked from
    // code.
    if (!FSetUp || FShowingCaret)
        return;
    UpdateOutlineState();
    ApplyToActiveText(&IDocumentWindow::ApplyToolbarOutline);
}

void TMainForm::SetOutlineColor(TColor color)
{
    // The colour is kept in the TextColor property, where TextTools and UpdateOutlineState read
    // it.
    btOutlineColor->setProperty("TextColor", color);
    setTextColor(btOutlineColor, QPalette::ButtonText, color);
    // The box shows the outline colour behind its caption in the opposite colour.
    chkOutline->setProperty("Color", color);
    // 0xFFFFFF minus the colour flips each channel, so a TColor of 0x0000FF gets its caption
    // colour from 0xFFFF00.
    chkOutline->setStyleSheet(QStringLiteral("QCheckBox { background-color: %1; color: %2; padding: 1px 3px; }")
                                  .arg(ToQColor(color).name(), ToQColor(0xFFFFFF - color).name()));
}

void TMainForm::btOutlineColorClick()
{
    // The picker opens only while the outline box is checked.
    if (!chkOutline->isChecked())
        return;
    TColor color = TColor(btOutlineColor->property("TextColor").toInt());
    // The button and the box are changed only when PickSignColor returns true.
    if (PickSignColor(color, this, SignColorType))
        SetOutlineColor(color);
    // Runs whether or not a colour was picked, so the document gets the button's colour either
    // way.
    ReplaceOutlineColor();
}

void TMainForm::ReplaceOutlineColor()
{
    UpdateOutlineState();
    ApplyToActiveText(&IDocumentWindow::ApplyToolbarOutlineColor);
}

namespace {
// Buttons of an alignment group act as one choice; the group's first button
// stands for "none left down".
void keepOneDown(QButtonGroup *group, QAbstractButton *clicked)
{
    // A click that leaves the button down releases every other button in the group.
    if (clicked->isChecked()) {
        for (QAbstractButton *b : group->buttons())
            if (b != clicked)
                b->setChecked(false);
    }
    const QList<QAbstractButton *> buttons = group->buttons();
    // If none is left down, for instance after clicking the down button up again, the first button
    // is pressed, so the group is never left empty.
    if (std::none_of(buttons.begin(), buttons.end(), [](QAbstractButton *b) { return b->isChecked(); }))
        buttons.first()->setChecked(true);
}
}

void TMainForm::OnHorzAlignChange(QAbstractButton *button)
{
    // The group is settled before the document is told, so the buttons show a single choice by
    // then.
    keepOneDown(FHorzAlign, button);
    ApplyToActiveText(&IDocumentWindow::ApplyToolbarHorzAlign);
}

void TMainForm::OnVertAlignChange(QAbstractButton *button)
{
    keepOneDown(FVertAlign, button);
    ApplyToActiveText(&IDocumentWindow::ApplyToolbarVertAlign);
}

void TMainForm::ComboBox4Click()
{
    // Applies only to an active text document.
    ApplyToActiveText(&IDocumentWindow::ApplyToolbarZoom);
}

void TMainForm::ShowTextFont(const QString &name, int size, int style)
{
    // While this flag is set, ReplaceFont, ReplaceColor and ReplaceOutline return at once, so the
    // values shown here are not applied back to the document.
    FShowingCaret = true;
    const int found = cbFontName->findText(name);
    // A name missing from the list leaves the box's current face unchanged.
    if (found >= 0)
        cbFontName->setCurrentIndex(found);
    cbFontSize->setCurrentText(QString::number(size));
    // setChecked does not emit clicked, so these calls do not reach ReplaceFont.
    btnBold->setChecked(style & fsBold);
    btnItalic->setChecked(style & fsItalic);
    btnUnderline->setChecked(style & fsUnderline);
    FShowingCaret = false;
}

void TMainForm::ShowTextColor(int colorIndex, TColor customFore, TColor customBack)
{
    // Only colour index 26 replaces the panel's RGB pair; other indexes keep the pair as it was.
    if (colorIndex == 26)
        FImageTools->SetRGBPair({customFore, customBack});
    const int item = ItemOfColorIndex(colorIndex);
    // An index with no item in the current list leaves the chosen item unchanged.
    if (item >= 0 && item < cbColorList->count())
        cbColorList->setCurrentIndex(item);
    cbColorList->update();
    UpdateColorPane();
}

void TMainForm::ShowTextOutline(bool outline, TColor outlineColor)
{
    // Setting the check box fires toggled, and this flag makes ReplaceOutline ignore it.
    FShowingCaret = true;
    chkOutline->setChecked(outline);
    SetOutlineColor(outlineColor);
    FShowingCaret = false;
}

void TMainForm::ShowTextAlign(int horzAlign, int vertAlign)
{
    // Each button is set on its own, without keepOneDown. A value that matches no button, such as
    // haNone or vaNone, therefore leaves every button of that group up.
    btnAlignLeft->setChecked(horzAlign == haLeft);
    btnAlignCenter->setChecked(horzAlign == haCenter);
    btnAlignRight->setChecked(horzAlign == haRight);
    btnAlignScatter->setChecked(horzAlign == haScatter);
    btnAlignTop->setChecked(vertAlign == vaTop);
    btnAlignMiddle->setChecked(vertAlign == vaMiddle);
    btnAlignBottom->setChecked(vertAlign == vaBottom);
}

void TMainForm::ShowTextZoom(int percent)
{
    const QString text = QStringLiteral("%1%").arg(percent);
    // A listed value is selected, so 100 finds "100%". Any other value is written into the edit
    // field.
    const int item = ComboBox4->findText(text);
    if (item >= 0)
        ComboBox4->setCurrentIndex(item);
    else
        ComboBox4->setEditText(text);
}

void TMainForm::WMFontChange()
{
    // The names are refilled before the documents hear of the change.
    FillFontNames();
    PostToDocuments([](IDocumentWindow *doc) { doc->CMFontsChanged(); });
}

void TMainForm::FillFontNames()
{
    const QString remembered = cbFontName->currentText();
    QStringList names;
    // Names starting with '@' and repeated names are skipped.
    for (const QString &family : QFontDatabase::families())
        if (!family.startsWith(QLatin1Char('@')) && !names.contains(family))
            names << family;
    // The default face may be served by a metric-compatible stand-in under
    // another family name; it is still the name to choose.
    const QString defaultFace = LoadResString(STimesNewRoman);
    // The default face is added only when it is itself absent and the family it resolves to is
    // listed.
    if (!names.contains(defaultFace) && names.contains(QFontInfo(QFont(defaultFace)).family()))
        names << defaultFace;
    names.sort(Qt::CaseInsensitive);
    // Signals are blocked so that clearing and refilling the box sends no passing index changes to
    // any slot.
    const QSignalBlocker block(cbFontName);
    cbFontName->clear();
    cbFontName->addItems(names);
    // The face chosen before the refill is kept if it still exists. Otherwise the default face is
    // chosen, and if that is missing too, the index is -1 and no face is shown.
    int index = remembered.isEmpty() ? -1 : cbFontName->findText(remembered);
    if (index < 0)
        index = cbFontName->findText(LoadResString(STimesNewRoman));
    cbFontName->setCurrentIndex(index);
}

// ---------------------------------------------------------------------------
// Image zoom, status and animation panel

void TMainForm::cbImageZoomClick()
{
    IDocumentWindow *doc = ActiveImage();
    // The window's zoom change shows itself in this box again.
    if (!doc || FZoomChanging)
        return;
    // The flag covers the whole SetZoomLevel call, so a zoom change that comes back into this box
    // during the call returns at the guard above.
    FZoomChanging = true;
    // ZoomLevelOfItem turns item 2 into level 5.
    doc->SetZoomLevel(ZoomLevelOfItem(cbImageZoom->currentIndex()));
    FZoomChanging = false;
}

void TMainForm::ShowImageZoom(int level)
{
    // Signals are blocked so that showing the level does not start a zoom change. Level 3 shows
    // item 0 and level 6 shows item 3.
    const QSignalBlocker block(cbImageZoom);
    cbImageZoom->setCurrentIndex(ZoomItemOfLevel(level));
    // The grid button is enabled only from level 5 up.
    btnViewGrids->setEnabled(level >= 5);
}

void TMainForm::ShowImageSize(int width, int height)
{
    // Shown as width x height, for example "64 x 32".
    pnImageSize->setText(QStringLiteral("%1 x %2").arg(width).arg(height));
}

void TMainForm::ShowDrawStatus(const QString &text)
{
    pnDrawStatus->setText(text);
}

void TMainForm::ShowAnimFrames(const QList<TTiledImage> &frames, int current, int delay)
{
    FImageTools->ShowAnimFrames(frames, current, delay);
}

// ---------------------------------------------------------------------------
// Sign specification

void TMainForm::SetSignSpecDlg(TSignSpecDlg *dialog)
{
    FSignSpecDlg = dialog;
}

void TMainForm::miSignSpecClick()
{
    // A dialog given through SetSignSpecDlg is used when one is set; otherwise a dialog lives only
    // for this call. Either way, the colour type is re-read only when Execute returns true.
    if (FSignSpecDlg) {
        if (FSignSpecDlg->Execute())
            ApplySignColorType();
        return;
    }
    TSignSpecDlg dialog(this);
    if (dialog.Execute())
        ApplySignColorType();
}
