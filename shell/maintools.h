#pragma once
// The tables behind the main window's drawing tools, palettes and colour
// list: what each tool's parameter list offers, which colours each palette
// shows for a sign colour type, and the zoom box's levels. The drawing tools,
// palettes and animation panel are TImageToolPanel's (imagetoolpanel.h); the
// main window's handlers of its text tools and zoom boxes live in
// maintools.cpp beside the tables.
#include "platform/tcolor.h"

class QIcon;
class QWidget;

#include <QComboBox>
#include <QStringList>
#include <cstdint>
#include <vector>

constexpr int ToolCount = 10;        // btnMarquee (0) .. btnText (9)
constexpr int PencilTool = 3;
constexpr int RGBPaneRows = 8;
constexpr int RGBPaneColumns = 6;
constexpr int TriColorSlots = 8;

// The items of a tool's parameter list; empty for fill and pencil.
QStringList ToolParamItems(int tool);
// How many items share the parameter list's height (0 for a tool without).
int ToolParamRows(int tool);

// The colours of the tri-colour pane for types 0 to 3; slots past the list
// are hidden.
std::vector<TColor> TriColorPaneColors(int32_t colorType);
// The RGB pane's colour at a row (0 to 7) and column (0 to 5) for types 4
// and up.
TColor RGBPaneColor(int32_t colorType, int row, int column);

// The names of the colour list's items, "CUSTOM" last from type 4.
QStringList ColorListNames(int32_t colorType);

// The image zoom box: item 0 to 3 ("1:1" to "1:8") is zoom level 3 to 6.
int ZoomLevelOfItem(int item);
int ZoomItemOfLevel(int level);

// The point size a text gets from the size box's text: a whole number above
// 0, at most the largest size a text holds; 0 for any other text.
int TakenFontSize(const QString &text);

// Pictures of the drawing tools (by tag) and of the alignment buttons
// (haLeft .. haScatter, or vaTop, vaMiddle, vaBottom with vertical set).
QIcon ToolIcon(int tool);
QIcon AlignIcon(int code, bool vertical);

// The text colour list: its items, and the chosen one in the box itself, are
// drawn in their sign colours by the list's item delegate.
class TColorListBox : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent *event) override;
};
