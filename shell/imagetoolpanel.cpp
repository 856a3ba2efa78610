/*
 * Builds the image editor's side panes: a grid of drawing-tool buttons with a list for the chosen
 * tool's parameter, the colour swatches for tri-colour and RGB images, and the animation frame
 * list with its delay field and command buttons. The panel keeps the current tool, one remembered
 * parameter per parameter group and two colour pairs, and it reports every change through the
 * Hooks callbacks instead of changing the image itself. ApplyColorType must run whenever the
 * colour type changes: it fills the swatches and passes both pairs through SnapToSignColor. State
 * then hands the editor a snapshot of these settings. Mouse presses on the swatches and resizes of
 * the two lists all arrive through one event filter.
 */
#include "shell/imagetoolpanel.h"

#include "foundation/resstrings.h"
#include "foundation/signcolor.h"
#include "foundation/widgets/coloreditor.h"
#include "platform/settings.h"
#include "shell/main.h"
#include "shell/maintools.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The parameter kept for a tool: 0 select and text, 1 erase, 2 line,
// 3 the shapes; -1 for fill and pencil, which have none.
int ParamGroup(int tool)
{
    // Tool numbers are the button tags, in the order of the table in CreateTools; for example, tag
    // 6 (Polygon) shares group 3 with Rectangle, Ellipse and Round Rectangle.
    switch (tool) {
    case 0: case 9: return 0;
    case 1: return 1;
    case 4: return 2;
    case 5: case 6: case 7: case 8: return 3;
    default: return -1;
    }
}

QLabel *ColorPanel(QWidget *parent, const QString &name, int tag, int size)
{
    auto *panel = new QLabel(parent);
    panel->setObjectName(name);
    // Tag is the swatch's index; SwatchColor and ApplyColorType read it back to find the swatch's
    // colour.
    panel->setProperty("Tag", tag);
    panel->setFixedSize(size, size);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    return panel;
}

// A panel shows its colour; tests read the shown colour from "Color".
void ShowPanelColor(QLabel *panel, TColor color)
{
    panel->setProperty("Color", color);
    // Without autoFillBackground a QLabel does not paint its Window colour, and the swatch would
    // look empty.
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, ToQColor(color));
    panel->setPalette(pal);
    panel->update();
}

// The parameter list shows each choice as a picture of it.
class TToolParamDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The tool comes from a property on the model, set by UpdateToolParamList, and the row
        // picks the variant. The item text is never drawn; it only serves as the tooltip.
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette &pal = option.palette;
        const QRect r = option.rect;
        const int tool = index.model()->property("Tool").toInt();
        const int item = index.row();
        const QColor ink = selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
        painter->save();
        painter->fillRect(r, selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
        painter->setPen(ink);
        switch (tool) {
        case 0: case 9: {
            // A shape over a backdrop: opaque hides it, transparent lets it show.
            const QRect box(r.center().x() - 14, r.center().y() - 8, 28, 16);
            // The teal backdrop covers the left 18 of the 28 pixels. The front square, from (8,4)
            // to the box's corner, overlaps it and is filled white only for row 0.
            painter->fillRect(box.adjusted(0, 0, -10, 0), QColor(0x00, 0x80, 0x80));
            const QRect front = box.adjusted(8, 4, 0, 0);
            if (item == 0)
                painter->fillRect(front, QColor(0xFF, 0xFF, 0xFF));
            painter->drawRect(front);
            break;
        }
        case 1: {
            // Eraser sizes grow by two pixels per row: row 0 draws a 4-pixel square and row 3 a
            // 10-pixel one.
            const int side = 2 * item + 4;
            painter->fillRect(QRect(r.center().x() - side / 2, r.center().y() - side / 2, side, side), ink);
            break;
        }
        case 4: {
            // Row n draws a bar n + 1 pixels high, centred vertically, with 4 pixels left free on
            // each side.
            const int h = item + 1;
            painter->fillRect(QRect(r.left() + 4, r.center().y() - h / 2, r.width() - 8, h), ink);
            break;
        }
        case 5: case 6: case 7: case 8: {
            const QRect shape = r.adjusted(4, 4, -5, -5);
            // Row 0 is an outline only, row 1 an outline with a grey fill, and rows 2 and up a
            // fill only.
            if (item >= 1)
                painter->fillRect(shape, QColor(0x80, 0x80, 0x80));
            if (item <= 1)
                painter->drawRect(shape);
            break;
        }
        default:
            break;
        }
        painter->restore();
    }
};

// Each animation frame scaled into its item.
class TAnimFrameDelegate : public QStyledItemDelegate {
public:
    // The frames are read through a pointer at each paint, so frames that ShowAnimFrames stores
    // appear as soon as the list repaints.
    TAnimFrameDelegate(const QList<TTiledImage> *frames, QObject *parent) : QStyledItemDelegate(parent), FFrames(frames) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const QRect r = option.rect;
        painter->save();
        painter->fillRect(r, selected ? QColor(0xFF, 0x00, 0xFF) : QColor(Qt::white));
        // Rows past the end of the frame list paint only their background.
        if (index.row() < FFrames->size()) {
            // Only the rows in view are made into pictures.
            QImage frame = FFrames->at(index.row()).ToImage();
            // Items 16 pixels or less on a side leave no room after the 8-pixel margins and show
            // no picture.
            if (!frame.isNull() && r.width() > 16 && r.height() > 16) {
                // For example, a 64x32 frame in a 200x100 item must fit 184x84 with its aspect
                // kept, so it becomes 168x84, placed at (16,8) inside the item.
                QSize size = frame.size().scaled(r.width() - 16, r.height() - 16, Qt::KeepAspectRatio);
                const QRect target(r.left() + (r.width() - size.width()) / 2, r.top() + (r.height() - size.height()) / 2,
                                   size.width(), size.height());
                if (selected) {
                    // Inverted inside a blue edge, so that no frame colour
                    // vanishes into the magenta.
                    frame = frame.convertToFormat(QImage::Format_RGB32);
                    frame.invertPixels();
                    painter->fillRect(target.adjusted(-3, -3, 3, 3), QColor(0x00, 0x00, 0xFF));
                }
                painter->drawImage(target, frame);
            }
        }
        painter->restore();
    }

private:
    const QList<TTiledImage> *FFrames;
};

} // namespace

TImageToolPanel::TImageToolPanel(QWidget *owner) : QObject(owner)
{
    // The four panes are children of the owner rather than of this object, so the owner's layout
    // can place them.
    pnImageTools = new QWidget(owner);
    pnRGBColorPane = new QWidget(owner);
    pnTriColorPane = new QWidget(owner);
    pnAnimToolBox = new QWidget(owner);
    // The order matters: checking the tool's button needs the buttons, the parameter list needs
    // lbToolParam, and ShowPairs needs the colour panels.
    CreateTools();
    CreatePalettes();
    CreateAnimPanel();
    ToolButtons[FTool]->setChecked(true);
    UpdateToolParamList();
    ShowPairs();
}

void TImageToolPanel::CreateTools()
{
    pnImageTools->setObjectName(QStringLiteral("pnImageTools"));
    auto *grid = new QGridLayout(pnImageTools);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(1);
    // The row index is the tool tag. ParamGroup, the parameter delegate and State all rely on this
    // order, so inserting a row shifts every later tag.
    static const char *const tools[ToolCount][2] = {
        {"btnMarquee", "Select"}, {"btnErase", "Erase"}, {"btnFill", "Fill"}, {"btnPencil", "Pencil"},
        {"btnLine", "Line"}, {"btnRectangle", "Rectangle"}, {"btnPolygon", "Polygon"},
        {"btnEllipse", "Ellipse"}, {"btnRoundRect", "Round Rectangle"}, {"btnText", "Text"}};
    auto *toolGroup = new QButtonGroup(this);
    toolGroup->setExclusive(true);
    for (int tag = 0; tag < ToolCount; ++tag) {
        auto *b = new QToolButton(pnImageTools);
        b->setObjectName(QLatin1String(tools[tag][0]));
        b->setText(QLatin1String(tools[tag][1]));
        b->setToolTip(QLatin1String(tools[tag][1]));
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setProperty("Tag", tag);
        b->setIcon(ToolIcon(tag));
        b->setIconSize(QSize(20, 20));
        b->setFixedSize(58, 24);
        toolGroup->addButton(b, tag);
        // Two buttons per row: tags 0 to 9 fill rows 0 to 4, which leaves row 5 for the parameter
        // list.
        grid->addWidget(b, tag / 2, tag % 2);
        connect(b, &QToolButton::clicked, this, [this, tag] { ClickTool(tag); });
        ToolButtons << b;
    }
    // Text, tag 9, stays in the button group but is hidden; ClickTool(9) still selects it.
    ToolButtons[9]->setVisible(false);
    // The parameter list belongs to the tools: it hides with them.
    lbToolParam = new QListWidget(pnImageTools);
    lbToolParam->setObjectName(QStringLiteral("lbToolParam"));
    lbToolParam->setFixedSize(117, 80);
    lbToolParam->setItemDelegate(new TToolParamDelegate(lbToolParam));
    // Resizes of the viewport reach eventFilter, which rebuilds the list so the item heights fit
    // the new size.
    lbToolParam->viewport()->installEventFilter(this);
    connect(lbToolParam, &QListWidget::itemClicked, this, &TImageToolPanel::OnToolParamClick);
    grid->addWidget(lbToolParam, 5, 0, 1, 2);
}

void TImageToolPanel::CreatePalettes()
{
    pnRGBColorPane->setObjectName(QStringLiteral("pnRGBColorPane"));
    auto *paneLayout = new QVBoxLayout(pnRGBColorPane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(2);
    auto *selected = new QWidget(pnRGBColorPane);
    selected->setObjectName(QStringLiteral("pnSelectedRGBColor"));
    selected->setProperty("Tag", -1);
    selected->setFixedSize(61, 34);
    pnRGBForeColor = ColorPanel(selected, QStringLiteral("pnRGBForeColor"), 0, 22);
    pnRGBForeColor->move(4, 2);
    pnRGBBackColor = ColorPanel(selected, QStringLiteral("pnRGBBackColor"), 0, 22);
    pnRGBBackColor->move(30, 10);
    // The back swatch at (30,10) overlaps the fore swatch at (4,2); raise() keeps the fore swatch
    // on top.
    pnRGBForeColor->raise();
    paneLayout->addWidget(selected);
    auto *colors = new QGridLayout;
    colors->setSpacing(1);
    for (int row = 0; row < RGBPaneRows; ++row)
        for (int col = 0; col < RGBPaneColumns; ++col) {
            // The tag is row * 8 + column, and SwatchColor and ApplyColorType split it again with
            // / 8 and % 8, so this holds only while RGBPaneColumns is at most 8.
            QLabel *panel = ColorPanel(pnRGBColorPane, QStringLiteral("pnRGBColor%1%2").arg(row).arg(col),
                                       row * 8 + col, 9);
            colors->addWidget(panel, row, col);
            RGBColorPanels << panel;
        }
    paneLayout->addLayout(colors);

    pnTriColorPane->setObjectName(QStringLiteral("pnTriColorPane"));
    auto *tri = new QHBoxLayout(pnTriColorPane);
    tri->setContentsMargins(0, 0, 0, 0);
    tri->setSpacing(2);
    pnForeground = ColorPanel(pnTriColorPane, QStringLiteral("pnForeground"), 0, 20);
    pnBackground = ColorPanel(pnTriColorPane, QStringLiteral("pnBackground"), 0, 20);
    tri->addWidget(pnForeground);
    tri->addWidget(pnBackground);
    tri->addSpacing(8);
    for (int i = 0; i < TriColorSlots; ++i) {
        // Tri-colour tags are slot indices and so overlap the RGB tags; SwatchColor tells the two
        // kinds apart by list membership.
        QLabel *panel = ColorPanel(pnTriColorPane, QStringLiteral("pnColor%1").arg(i), i, 20);
        tri->addWidget(panel);
        TriColorPanels << panel;
    }

    // One filter handles presses on all swatches, including the two selected-colour panels, which
    // eventFilter recognises by pointer.
    for (QLabel *panel : TriColorPanels + RGBColorPanels + QList<QLabel *>{pnRGBForeColor, pnRGBBackColor})
        panel->installEventFilter(this);
}

void TImageToolPanel::CreateAnimPanel()
{
    pnAnimToolBox->setObjectName(QStringLiteral("pnAnimToolBox"));
    pnAnimToolBox->setMinimumWidth(200);
    auto *layout = new QVBoxLayout(pnAnimToolBox);
    layout->setContentsMargins(2, 2, 2, 2);
    lbAnimFrames = new QListWidget(pnAnimToolBox);
    lbAnimFrames->setObjectName(QStringLiteral("lbAnimFrames"));
    // The Tag says which control sent an AnimCommand: 0 for the frame list, 1 for the delay field,
    // and 4 to 8 for the buttons.
    lbAnimFrames->setProperty("Tag", 0);
    lbAnimFrames->setItemDelegate(new TAnimFrameDelegate(&FAnimFrames, lbAnimFrames));
    lbAnimFrames->viewport()->installEventFilter(this);
    layout->addWidget(lbAnimFrames, 1);
    // The frame drawn on follows the list's current row, by mouse or by key.
    connect(lbAnimFrames, &QListWidget::currentRowChanged, this, [this](int row) {
        if (Hooks.AnimCommand)
            Hooks.AnimCommand({lbAnimFrames->property("Tag").toInt(), row, 0});
    });
    auto *delay = new QHBoxLayout;
    delay->addWidget(new QLabel(QStringLiteral("Delay: [x10 ms]"), pnAnimToolBox));
    edAnimFrameDelay = new QLineEdit(QStringLiteral("10"), pnAnimToolBox);
    edAnimFrameDelay->setObjectName(QStringLiteral("edAnimFrameDelay"));
    edAnimFrameDelay->setProperty("Tag", 1);
    // Only the user's edits are commands; the window's own updates are not.
    connect(edAnimFrameDelay, &QLineEdit::textEdited, this, &TImageToolPanel::OnAnimDelayEdited);
    delay->addWidget(edAnimFrameDelay);
    layout->addLayout(delay);
    auto *buttons = new QGridLayout;
    const struct { const char *name; const char *caption; int tag; } commands[] = {
        {"btnAnimNew", "New", 4}, {"btnAnimDelete", "Delete", 5}, {"btnAnimUp", "Up", 6},
        {"btnAnimDown", "Down", 7}, {"btnAnimPreview", "Preview", 8}};
    int slot = 0;
    for (const auto &c : commands) {
        auto *b = new QPushButton(QLatin1String(c.caption), pnAnimToolBox);
        b->setObjectName(QLatin1String(c.name));
        b->setProperty("Tag", c.tag);
        // The button's Tag is read at click time, so the command numbers are kept in one place,
        // the table above.
        connect(b, &QPushButton::clicked, this, [this, b] {
            if (Hooks.AnimCommand)
                Hooks.AnimCommand({b->property("Tag").toInt()});
        });
        buttons->addWidget(b, slot / 2, slot % 2);
        ++slot;
    }
    layout->addLayout(buttons);
    pnAnimToolBox->setVisible(false);
}

bool TImageToolPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        auto *panel = qobject_cast<QLabel *>(watched);
        const Qt::MouseButton button = static_cast<QMouseEvent *>(event)->button();
        // These two are tested first because they are QLabels too and would otherwise be treated
        // as swatches. A press with any button is consumed, but only the left button opens the
        // picker.
        if (panel == pnRGBForeColor || panel == pnRGBBackColor) {
            if (button == Qt::LeftButton)
                PickRGBColor(panel == pnRGBForeColor);
            return true;
        }
        // Any other watched QLabel is a swatch. The list viewports are not QLabels, so presses on
        // them pass on.
        if (panel) {
            OnSelectColor(panel, button);
            return true;
        }
    } else if (event->type() == QEvent::Resize) {
        // A resize changes the room each item has, so the list that was resized recomputes its
        // item heights.
        if (watched == lbAnimFrames->viewport())
            UpdateAnimFrameHeight();
        else if (watched == lbToolParam->viewport())
            UpdateToolParamList();
    }
    return QObject::eventFilter(watched, event);
}

// ---- Tools ---------------------------------------------------------------------------

TImageToolState TImageToolPanel::State(int32_t colorType) const
{
    TImageToolState s;
    s.Tool = FTool;
    // Parameters are copied by group, not by tool, so all four are set whichever tool is current.
    s.ToolTransparency = FParams[0];
    s.EraserSize = FParams[1];
    s.LineWidth = FParams[2];
    s.ShapeFillMode = FParams[3];
    // Colour type 4 and above draws with the RGB pair, lower types with the tri pair; the canvas
    // is always the tri pair's back colour.
    const TColorPair &draw = colorType >= 4 ? FRGBPair : FTriPair;
    s.ForeColor = draw.Fore;
    s.BackColor = draw.Back;
    s.CanvasColor = FTriPair.Back;
    s.CustomFore = FRGBPair.Fore;
    s.CustomBack = FRGBPair.Back;
    return s;
}

void TImageToolPanel::Notify(int reason)
{
    if (Hooks.ToolChanged)
        Hooks.ToolChanged(FTool, reason);
}

void TImageToolPanel::ClickTool(int tool)
{
    // Tags out of range are ignored, so ToolButtons[tool] below is always a valid index.
    if (tool < 0 || tool >= ToolCount)
        return;
    const bool changed = tool != FTool;
    FTool = tool;
    ToolButtons[tool]->setChecked(true);
    UpdateToolParamList();
    // Clicking the current tool again still notifies, with tcSameTool.
    Notify(changed ? tcOtherTool : tcSameTool);
}

void TImageToolPanel::UpdateToolParamList()
{
    // Blocking signals keeps the rebuild from emitting the list's own signals.
    const QSignalBlocker block(lbToolParam);
    lbToolParam->clear();
    // The parameter delegate reads the tool from this model property.
    lbToolParam->model()->setProperty("Tool", FTool);
    const QStringList items = ToolParamItems(FTool);
    const int group = ParamGroup(FTool);
    // With no items or no parameter group, as for Fill and Pencil, the list stays empty and
    // disabled.
    if (items.isEmpty() || group < 0) {
        lbToolParam->setEnabled(false);
        return;
    }
    // Rows share the viewport's height; for example, a 76-pixel viewport with 4 rows gives 19
    // pixels each. The max keeps the height at least 1.
    const int height = std::max(1, lbToolParam->viewport()->height() / ToolParamRows(FTool));
    for (const QString &text : items) {
        auto *item = new QListWidgetItem(text, lbToolParam);
        item->setSizeHint(QSize(lbToolParam->viewport()->width(), height));
        item->setToolTip(text);
    }
    // The remembered value is clamped to the item range, so 5 with three items selects row 2;
    // FParams itself is not changed.
    lbToolParam->setCurrentRow(std::clamp(FParams[size_t(group)], 0, int(items.size()) - 1));
    lbToolParam->setEnabled(true);
}

void TImageToolPanel::OnToolParamClick()
{
    const int group = ParamGroup(FTool);
    const int index = lbToolParam->currentRow();
    // A click on the row already chosen, or when the tool has no group, reports tcSameParameter.
    if (group >= 0 && index >= 0 && index != FParams[size_t(group)]) {
        FParams[size_t(group)] = index;
        Notify(tcParameterChanged);
    } else {
        Notify(tcSameParameter);
    }
}

// ---- Palettes ------------------------------------------------------------------------

void TImageToolPanel::ShowPairs()
{
    // Repaints the four selected-colour panels from the two pairs; call it after any change to
    // either pair.
    ShowPanelColor(pnForeground, FTriPair.Fore);
    ShowPanelColor(pnBackground, FTriPair.Back);
    ShowPanelColor(pnRGBForeColor, FRGBPair.Fore);
    ShowPanelColor(pnRGBBackColor, FRGBPair.Back);
}

void TImageToolPanel::SetRGBPair(const TColorPair &pair)
{
    FRGBPair = pair;
    ShowPairs();
}

void TImageToolPanel::ApplyColorType(int32_t colorType)
{
    FColorType = colorType;
    const std::vector<TColor> tri = TriColorPaneColors(colorType);
    // The tri pane is shown only below type 4, and the RGB swatches are recoloured only from type
    // 4 up.
    pnTriColorPane->setVisible(colorType < 4);
    for (int i = 0; i < TriColorPanels.size(); ++i) {
        // Slots beyond the type's colours are hidden; a type with three colours hides slot 3 and
        // those after it.
        TriColorPanels[i]->setVisible(size_t(i) < tri.size());
        if (size_t(i) < tri.size())
            ShowPanelColor(TriColorPanels[i], tri[size_t(i)]);
    }
    if (colorType >= 4)
        for (QLabel *panel : RGBColorPanels) {
            const int tag = panel->property("Tag").toInt();
            ShowPanelColor(panel, RGBPaneColor(colorType, tag / 8, tag % 8));
        }
    // Both pairs pass through SnapToSignColor for the new type, including the pair that is not
    // used for drawing.
    for (TColorPair *pair : {&FTriPair, &FRGBPair}) {
        pair->Fore = SnapToSignColor(pair->Fore, colorType);
        pair->Back = SnapToSignColor(pair->Back, colorType);
    }
    ShowPairs();
}

TColor TImageToolPanel::SwatchColor(QLabel *panel) const
{
    const int tag = panel->property("Tag").toInt();
    if (TriColorPanels.contains(panel)) {
        const std::vector<TColor> tri = TriColorPaneColors(FColorType);
        // A tag outside the type's colours gives black.
        return tag >= 0 && size_t(tag) < tri.size() ? tri[size_t(tag)] : clBlack;
    }
    // Any other swatch is an RGB swatch, looked up by row tag / 8 and column tag % 8.
    return RGBPaneColor(FColorType, tag / 8, tag % 8);
}

void TImageToolPanel::OnSelectColor(QLabel *panel, Qt::MouseButton button)
{
    if (button != Qt::LeftButton && button != Qt::RightButton)
        return;
    // Below type 4 an image window draws with the tri-colour pair; the RGB
    // pair is the custom colour of the text.
    const bool imageActive = Hooks.ImageActive && Hooks.ImageActive();
    // For example, with type 2 and an image window active, a left click sets the tri pair's fore
    // colour; with no image window active, it sets the RGB pair's fore colour.
    TColorPair &pair = FColorType < 4 && imageActive ? FTriPair : FRGBPair;
    TColor &receiving = button == Qt::LeftButton ? pair.Fore : pair.Back;
    const TColor color = SwatchColor(panel);
    // Clicking the colour already held reports tcSameParameter and does not fire ColorsChanged.
    if (color == receiving) {
        Notify(tcSameParameter);
        return;
    }
    receiving = color;
    ShowPairs();
    if (Hooks.ColorsChanged)
        Hooks.ColorsChanged();
    Notify(tcParameterChanged);
}

void TImageToolPanel::PickRGBColor(bool fore)
{
    // Below type 4 the RGB panels ignore the click.
    if (FColorType < 4)
        return;
    TColor &target = fore ? FRGBPair.Fore : FRGBPair.Back;
    TColor color = target;
    const bool chosen = PickSignColor(color, pnRGBColorPane->window(), FColorType);
    if (FColorType == 8) {
        // The standard dialog's custom colours outlive the run.
        RegistryKey key(QStringLiteral("\\Image"));
        // The 16 slots are written as upper-case six-digit hex under ColorA to ColorP before the
        // choice is checked, so they are saved even when the picker was cancelled; for example,
        // 0xFF is written as 0000FF.
        for (int i = 0; i < 16; ++i)
            key.WriteString(QStringLiteral("Color") + QChar('A' + i),
                            QStringLiteral("%1").arg(FromQColor(QColorDialog::customColor(i)), 6, 16, QLatin1Char('0')).toUpper());
    }
    if (!chosen)
        return;
    // This fires ColorsChanged, but not ToolChanged as a swatch click does.
    target = color;
    ShowPairs();
    if (Hooks.ColorsChanged)
        Hooks.ColorsChanged();
}

// ---- Animation panel -----------------------------------------------------------------

void TImageToolPanel::OnAnimDelayEdited()
{
    bool ok = false;
    const int delay = edAnimFrameDelay->text().trimmed().toInt(&ok);
    // An empty or non-numeric delay shows an error and sends nothing, and the field keeps the text
    // as typed.
    if (!ok) {
        TMainForm::MessageBox(pnAnimToolBox->window(), QMessageBox::Critical, LoadResString(SError),
                              LoadResString(SInvalidIntegerValue));
        return;
    }
    if (Hooks.AnimCommand)
        Hooks.AnimCommand({edAnimFrameDelay->property("Tag").toInt(), 0, delay});
}

void TImageToolPanel::ShowAnimFrames(const QList<TTiledImage> &frames, int current, int delay)
{
    // The delegate paints from this copy, so it must be stored before the list is updated.
    FAnimFrames = frames;
    {
        // The items stay when only the pictures changed: this runs while the
        // list itself reports a new current row.
        const QSignalBlocker block(lbAnimFrames);
        // Items are rebuilt only when the count differs; with the same count, update() repaints
        // the new pictures in place.
        if (lbAnimFrames->count() != frames.size()) {
            lbAnimFrames->clear();
            for (int i = 0; i < frames.size(); ++i)
                new QListWidgetItem(lbAnimFrames);
        }
        // Signals are still blocked here, so setting the row does not send an AnimCommand back.
        lbAnimFrames->setCurrentRow(current);
        lbAnimFrames->viewport()->update();
    }
    {
        const QSignalBlocker block(edAnimFrameDelay);
        // textEdited fires only on the user's own edits; the blocker also silences textChanged.
        edAnimFrameDelay->setText(QString::number(delay));
    }
    UpdateAnimFrameHeight();
}

void TImageToolPanel::HideAnimPanel()
{
    pnAnimToolBox->setVisible(false);
    FAnimFrames.clear();
    // Clearing with signals blocked sends no row change for the emptied list.
    const QSignalBlocker block(lbAnimFrames);
    lbAnimFrames->clear();
}

void TImageToolPanel::UpdateAnimFrameHeight()
{
    int width = 0;
    int height = 0;
    for (const TTiledImage &frame : FAnimFrames) {
        width = std::max(width, frame.Width());
        height = std::max(height, frame.Height());
    }
    const QSize client = lbAnimFrames->viewport()->size();
    // The item height follows the largest frame width and height. For example, a 64-wide, 32-high
    // frame in a 200-pixel viewport gives 32 * 184 / 64 + 16 = 108; with no frames it is 16.
    // qint64 keeps the product from overflowing.
    int itemHeight = width > 0 ? int(qint64(height) * (client.width() - 16) / width) + 16 : 16;
    // The height is capped at half the viewport, so at least two items fit, and it is kept at
    // least 1.
    itemHeight = std::max(1, std::min(itemHeight, client.height() / 2));
    for (int i = 0; i < lbAnimFrames->count(); ++i)
        lbAnimFrames->item(i)->setSizeHint(QSize(client.width(), itemHeight));
}
