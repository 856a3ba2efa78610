/*
 * Colour pickers that offer only the colours a sign's colour type can show, plus two small widgets
 * they share. TColorPanel is a filled frame that reports clicks, and TPaintBox passes its painting
 * and its clicks to callbacks its owner sets. Each picker builds its widgets in its constructor
 * and wires its inputs (bars, edits, a spin box or grid clicks) to SetColor. The chosen colour
 * lives in a result panel, which is what GetColor reads. SetColor with update also moves the
 * inputs; without it, it only refreshes the panel, the edits and the grid, so an input that
 * reported a change is not set back. CreateColorEditor chooses the picker by type, and
 * PickSignColor runs it and writes the colour back only on OK.
 */
#include "foundation/widgets/coloreditor.h"

#include "foundation/signcolor.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace {

// An 8-level channel as the sign shows it: the level's top 3 bits, the low 5
// bits set when the level is not 0.
int LevelChannel(int level)
{
    // Level 5 gives (5 << 5) | 0x1F = 191, level 7 gives 255 and level 0 gives 0; the & 7 keeps
    // any input inside the eight levels.
    return level == 0 ? 0 : ((level & 7) << 5) | 0x1F;
}

// The colour of a 9-bit value, each non-zero channel with its low 5 bits set.
TColor LevelColor(int value9)
{
    const TColor c = ColorFrom9Bit(value9);
    // A zero channel stays 0, so black stays black.
    auto lift = [](int channel) { return channel == 0 ? 0 : channel | 0x1F; };
    return RGBColor(lift(GetRValue(c)), lift(GetGValue(c)), lift(GetBValue(c)));
}

// A vertical bar from 0 to max, with ticks on both sides every tick positions and a page step of
// page.
QSlider *MakeTrackBar(const char *name, int max, int tick, int page, QWidget *parent)
{
    auto *bar = new QSlider(Qt::Vertical, parent);
    bar->setObjectName(name);
    bar->setRange(0, max);
    bar->setTickInterval(tick);
    bar->setTickPosition(QSlider::TicksBothSides);
    bar->setPageStep(page);
    // Position 0, the brightest, is at the top.
    bar->setInvertedAppearance(true);
    // Wheel and arrow keys are inverted too, so they move the handle the way it is drawn.
    bar->setInvertedControls(true);
    return bar;
}

// Narrow edit; 8-level pickers make it read-only because it only shows values.
QLineEdit *MakeEdit(const char *name, bool readOnly, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(readOnly);
    edit->setMaximumWidth(48);
    return edit;
}

// Track bars of 8 levels, red first, stand for the 3-bit channels of a 9-bit
// value; position 0, the top, is level 7.
void ShowLevels(std::initializer_list<QSlider *> bars, int value9)
{
    // 9-bit value 344 is red 5, green 3, blue 0, so the bars go to 2, 4 and 7. With two bars, the
    // blue bits are not read.
    int shift = 6;
    for (QSlider *bar : bars) {
        bar->setValue(7 - ((value9 >> shift) & 7));
        shift -= 3;
    }
}

int LevelsValue(std::initializer_list<QSlider *> bars)
{
    // The inverse of ShowLevels: bars at 2, 4 and 7 give 344. With only red and green bars, the
    // blue bits stay 0.
    int value9 = 0, shift = 6;
    for (QSlider *bar : bars) {
        value9 |= (7 - bar->value()) << shift;
        shift -= 3;
    }
    return value9;
}

// Shows value in an edit unless it already says so (keeps the user's typing).
void ShowValue(QLineEdit *edit, int value)
{
    bool ok = false;
    // toInt gives 0 with ok false for empty text, so the !ok test is needed to refill an empty
    // edit when the value is 0. Text like "007" for 7 is left as typed.
    if (edit->text().trimmed().toInt(&ok) != value || !ok)
        edit->setText(QString::number(value));
}

// The framed paint box that shows a picker's colour grid, added to row.
TPaintBox *AddColorPane(QHBoxLayout *row, int height, QWidget *parent)
{
    // The 288-pixel-wide paint box sits in a panel frame with 2-pixel margins; GridCell lays out
    // cells against this fixed size.
    auto *pane = new QFrame(parent);
    pane->setObjectName("pnColorPane");
    pane->setFrameShape(QFrame::Panel);
    auto *paneLayout = new QVBoxLayout(pane);
    paneLayout->setContentsMargins(2, 2, 2, 2);
    auto *grid = new TPaintBox(288, height, pane);
    grid->setObjectName("pbColor");
    paneLayout->addWidget(grid);
    row->addWidget(pane);
    return grid;
}

TColorPanel *MakeResultPanel(QWidget *parent)
{
    // Starts red at 64 x 64; each picker's constructor then calls SetColor, which replaces the
    // colour.
    auto *panel = new TColorPanel("pnResult", clRed, parent);
    panel->setMinimumSize(64, 64);
    return panel;
}

// One column of MakeBarGrid: a caption, its bar and its edit.
struct TChannelControls {
    const char *Label;
    QSlider *Bar;
    QLineEdit *Edit;
};

// A column per channel: its name, its track bar and its edit.
QGridLayout *MakeBarGrid(std::initializer_list<TChannelControls> channels, QWidget *parent)
{
    // Row 0 holds the caption, row 1 the bar centred, row 2 the edit, with channels taken left to
    // right in the order given.
    auto *bars = new QGridLayout;
    int column = 0;
    for (const TChannelControls &channel : channels) {
        bars->addWidget(new QLabel(channel.Label, parent), 0, column);
        bars->addWidget(channel.Bar, 1, column, Qt::AlignHCenter);
        bars->addWidget(channel.Edit, 2, column);
        ++column;
    }
    return bars;
}

// Cells of a grid of rows x columns centred in a paint box.
QRect GridCell(const QWidget *box, int rows, int columns, int row, int column)
{
    // A 288 x 288 box with a 16 x 16 grid gives 18-pixel cells and no margin. A 256 x 256 grid
    // gives 1-pixel cells offset by 16 on each side. The max keeps cells at least 1 pixel wide
    // when the box is smaller than the grid.
    const int w = std::max(1, box->width() / columns), h = std::max(1, box->height() / rows);
    const int left = (box->width() - w * columns) / 2, top = (box->height() - h * rows) / 2;
    return QRect(left + column * w, top + row * h, w, h);
}

void FrameCell(QPainter &painter, const QRect &cell, TColor current)
{
    painter.setBrush(Qt::NoBrush);
    // A white pen on dark colours and black otherwise, so the frame stands out from the cell it
    // marks.
    painter.setPen(IsDarkColor(current) ? Qt::white : Qt::black);
    // Shrunk by one pixel because a 1-pixel pen draws one past the rectangle's right and bottom
    // edges.
    painter.drawRect(cell.adjusted(0, 0, -1, -1));
}

} // namespace

// ---- TColorPanel, TPaintBox ----

TColorPanel::TColorPanel(const QString &name, TColor color, QWidget *parent) : QFrame(parent)
{
    setObjectName(name);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    // Without auto-fill, the palette's Window colour set by SetColor would not be painted.
    setAutoFillBackground(true);
    setMinimumSize(32, 24);
    SetColor(color);
}

void TColorPanel::SetColor(TColor color)
{
    // Color() returns this stored value, not the palette.
    FColor = color;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ToQColor(color));
    setPalette(pal);
}

void TColorPanel::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a release inside the panel counts, so pressing and dragging off cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

TPaintBox::TPaintBox(int width, int height, QWidget *parent) : QWidget(parent)
{
    // Fixed so that the grid geometry from GridCell stays the same.
    setFixedSize(width, height);
}

void TPaintBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // With no OnPaint set, the box stays blank.
    if (OnPaint)
        OnPaint(painter);
}

void TPaintBox::mouseReleaseEvent(QMouseEvent *event)
{
    // Any left release is passed on, in box coordinates, with no check that it lies inside.
    if (event->button() == Qt::LeftButton && OnClick)
        OnClick(event->position().toPoint());
}

// ---- TColorEditor ----

TColorEditor::TColorEditor(int32_t colorType, QWidget *parent) : QDialog(parent), FColorType(colorType)
{
    setModal(true);
}

bool TColorEditor::Execute()
{
    return exec() == QDialog::Accepted;
}

void TColorEditor::AddButtons(QBoxLayout *layout)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *ok = new QPushButton("OK", this);
    ok->setObjectName("OKButton");
    // Default, so Enter accepts the dialog.
    ok->setDefault(true);
    auto *cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("CancelButton");
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
}

// ---- Back-colour pickers ----

TBackColorEditor::TBackColorEditor(int32_t colorType, const QString &caption,
                                   std::initializer_list<TPanelDef> panels, QWidget *parent)
    : TColorEditor(colorType, parent)
{
    setWindowTitle(caption);
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    int i = 0;
    for (const TPanelDef &def : panels) {
        auto *panel = new TColorPanel(def.Name, def.Color, this);
        panel->setCursor(Qt::PointingHandCursor);
        // A click copies that panel's colour to the result, which GetColor then returns.
        connect(panel, &TColorPanel::clicked, this, [this, panel] { ResultPanel->SetColor(panel->Color()); });
        // Four panels to a row: the fifth panel goes to row 1, column 0.
        grid->addWidget(panel, i / 4, i % 4);
        ++i;
    }
    layout->addLayout(grid);
    // Black until SetColor is called.
    ResultPanel = new TColorPanel("ResultPanel", clBlack, this);
    ResultPanel->setMinimumHeight(32);
    layout->addWidget(ResultPanel);
    AddButtons(layout);
}

void TBackColorEditor::SetColor(TColor color, bool)
{
    // The update flag is ignored; the given colour goes through SnapToSignColor for this type
    // before it is shown.
    ResultPanel->SetColor(SnapToSignColor(color, FColorType));
}

TColor TBackColorEditor::GetColor() const
{
    return ResultPanel->Color();
}

TSingleBackColorEdit::TSingleBackColorEdit(int32_t colorType, QWidget *parent)
    : TBackColorEditor(colorType, "SingleColorEditor",
                       {{"RedBackPanel", clRed}, {"BlackBackPanel", clBlack}}, parent)
{
}

TBiBackColorEditor::TBiBackColorEditor(int32_t colorType, QWidget *parent)
    : TBackColorEditor(colorType, "BiColor Editor",
                       {{"RedBackPanel", clRed}, {"GreenPanel", clLime}, {"YellowPanel", clYellow},
                        {"BlackPaenl", clBlack}},
                       parent)
{
}

// Eight panels, so two rows of four.
TTriBackColorEditor::TTriBackColorEditor(int32_t colorType, QWidget *parent)
    : TBackColorEditor(colorType, "TriColor Editor",
                       {{"WhitePanel", clWhite}, {"RedPanel", clRed}, {"GreenPanel", clLime},
                        {"YellowPanel", clYellow}, {"BluePanel", clBlue}, {"CyanPanel", clAqua},
                        {"BlackPanel", clBlack}, {"PurplePanel", 0x800080}},
                       parent)
{
}

// ---- TSingleColorEditor ----

TSingleColorEditor::TSingleColorEditor(int32_t colorType, QWidget *parent) : TColorEditor(colorType, parent)
{
    setWindowTitle("Color Editor");
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    // A 288 x 288 box, giving 18-pixel cells for the 16 x 16 grid.
    FGrid = AddColorPane(top, 288, this);
    auto *side = new QVBoxLayout;
    seRed = new QSpinBox(this);
    seRed->setObjectName("seRed");
    seRed->setRange(0, 255);
    pnResult = MakeResultPanel(this);
    side->addWidget(new QLabel("Red", this));
    side->addWidget(seRed);
    side->addWidget(pnResult);
    side->addStretch();
    top->addLayout(side);
    layout->addLayout(top);
    AddButtons(layout);

    FGrid->OnPaint = [this](QPainter &p) { PaintGrid(p); };
    FGrid->OnClick = [this](QPoint pos) { GridClick(pos); };
    // Without update, so the spin box is not set again. SetColor with update calls setValue, which
    // emits this signal once more with update false, so it does not loop.
    connect(seRed, &QSpinBox::valueChanged, this, [this](int value) { SetColor(value, false); });
    // Starts at full red, which also sets the spin box to 255.
    SetColor(255, true);
}

void TSingleColorEditor::SetColor(TColor color, bool update)
{
    // Only the low byte counts as red; any other channel is dropped, and GetColor masks the same
    // byte.
    const int red = color & 0xFF;
    pnResult->SetColor(RGBColor(red, 0, 0));
    if (update)
        seRed->setValue(red);
    FGrid->update();
}

TColor TSingleColorEditor::GetColor() const
{
    return pnResult->Color() & 0xFF;
}

QRect TSingleColorEditor::CellRect(int row, int column) const
{
    return GridCell(FGrid, 16, 16, row, column);
}

void TSingleColorEditor::PaintGrid(QPainter &painter)
{
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            painter.fillRect(CellRect(r, c), ToQColor(RGBColor(r * 16 + c, 0, 0)));
    // Red 200 is framed at row 12, column 8.
    const int red = GetColor();
    FrameCell(painter, CellRect(red / 16, red % 16), RGBColor(red, 0, 0));
}

void TSingleColorEditor::GridClick(QPoint pos)
{
    // A click outside every cell leaves the colour as it was.
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            if (CellRect(r, c).contains(pos)) {
                SetColor(r * 16 + c, true);
                return;
            }
}

// ---- TBiColorEditor ----

TBiColorEditor::TBiColorEditor(int32_t colorType, QWidget *parent) : TColorEditor(colorType, parent)
{
    setWindowTitle("Color Editor");
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    FGrid = AddColorPane(top, 288, this);

    // Type 4 uses 8 levels per channel; type 7 (any other type here) uses 256.
    const bool eight = EightLevels();
    // 8 levels: range 0 to 7, a tick per level and a page of 2. 256 levels: range 0 to 255, with
    // ticks and pages of 16.
    tbRed = MakeTrackBar("tbRed", eight ? 7 : 255, eight ? 1 : 16, eight ? 2 : 16, this);
    tbGreen = MakeTrackBar("tbGreen", eight ? 7 : 255, eight ? 1 : 16, eight ? 2 : 16, this);
    edRed = MakeEdit("edRed", eight, this);
    edGreen = MakeEdit("edGreen", eight, this);
    if (!eight) {
        // The colour is green x 256 + red: a value above 255 would spill into
        // the next channel.
        edRed->setValidator(new QIntValidator(0, 255, edRed));
        edGreen->setValidator(new QIntValidator(0, 255, edGreen));
    }
    top->addLayout(MakeBarGrid({{"Red", tbRed, edRed}, {"Green", tbGreen, edGreen}}, this));
    pnResult = MakeResultPanel(this);
    top->addWidget(pnResult, 0, Qt::AlignTop);
    layout->addLayout(top);
    AddButtons(layout);

    FGrid->OnPaint = [this](QPainter &p) { PaintGrid(p); };
    connect(tbRed, &QSlider::valueChanged, this, [this] { TrackBarChanged(); });
    connect(tbGreen, &QSlider::valueChanged, this, [this] { TrackBarChanged(); });
    if (!eight) {
        // textEdited fires only on typing, not on setText, so ShowValue's writes do not call back
        // here.
        connect(edRed, &QLineEdit::textEdited, this, [this] { EditChanged(); });
        connect(edGreen, &QLineEdit::textEdited, this, [this] { EditChanged(); });
    }
    // Starts at full red.
    SetColor(255, true);
}

void TBiColorEditor::SetColor(TColor color, bool update)
{
    const int red = GetRValue(color), green = GetGValue(color);
    pnResult->SetColor(RGBColor(red, green, 0));
    // The edits follow every change, including bar drags, which call this without update.
    ShowValue(edRed, red);
    ShowValue(edGreen, green);
    if (update) {
        // Setting the bars must not feed back: the given colour stands.
        const QSignalBlocker blockRed(tbRed), blockGreen(tbGreen);
        if (EightLevels()) {
            ShowLevels({tbRed, tbGreen}, ColorTo9Bit(color));
        } else {
            // Inverted so that red 255 sits at position 0, the top.
            tbRed->setValue(255 - red);
            tbGreen->setValue(255 - green);
        }
    }
    FGrid->update();
}

TColor TBiColorEditor::GetColor() const
{
    // Red and green, the low two bytes.
    return pnResult->Color() & 0xFFFF;
}

void TBiColorEditor::TrackBarChanged()
{
    if (EightLevels())
        SetColor(LevelColor(LevelsValue({tbRed, tbGreen})), false);
    else
        SetColor(RGBColor(255 - tbRed->value(), 255 - tbGreen->value(), 0), false);
}

void TBiColorEditor::EditChanged()
{
    bool okRed = false, okGreen = false;
    const int red = edRed->text().trimmed().toInt(&okRed);
    const int green = edGreen->text().trimmed().toInt(&okGreen);
    // Text that does not parse, such as an empty edit while typing, changes nothing.
    if (!okRed || !okGreen)
        return;
    // Green 1 and red 2 give 258. With update, the bars follow the typed numbers under their
    // signal blockers.
    SetColor(std::clamp(green, 0, 255) * 256 + std::clamp(red, 0, 255), true);
}

void TBiColorEditor::PaintGrid(QPainter &painter)
{
    const TColor current = GetColor();
    if (EightLevels()) {
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                painter.fillRect(GridCell(FGrid, 8, 8, r, c), ToQColor(RGBColor(LevelChannel(r), LevelChannel(c), 0)));
        // Rows are red levels and columns green, as filled above: red 191 falls in row 5.
        FrameCell(painter, GridCell(FGrid, 8, 8, GetRValue(current) >> 5, GetGValue(current) >> 5), current);
        return;
    }
    // Row r is green r, column c red c.
    QImage plane(256, 256, QImage::Format_RGB32);
    for (int r = 0; r < 256; ++r) {
        QRgb *line = reinterpret_cast<QRgb *>(plane.scanLine(r));
        for (int c = 0; c < 256; ++c)
            line[c] = qRgb(c, r, 0);
    }
    const QRect first = GridCell(FGrid, 256, 256, 0, 0);
    // In the 288-pixel box the cells are 1 pixel, so the plane is drawn at its own size, 16 pixels
    // in from the top left.
    painter.drawImage(QRect(first.topLeft(), QSize(first.width() * 256, first.height() * 256)), plane);
    // Row by green and column by red, matching the plane.
    const QRect cell = GridCell(FGrid, 256, 256, GetGValue(current), GetRValue(current));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(IsDarkColor(current) ? Qt::white : Qt::black);
    // Widened by 8 pixels on each side so that the 1-pixel cell shows as a visible ring.
    painter.drawEllipse(cell.adjusted(-8, -8, 8, 8));
}

// ---- TTriColorEditor ----

TTriColorEditor::TTriColorEditor(int32_t colorType, QWidget *parent) : TColorEditor(colorType, parent)
{
    setWindowTitle("Color Editor");
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    // 512 tall, so the 32 x 16 grid gets 18 x 16 cells.
    FGrid = AddColorPane(top, 512, this);

    tbRed = MakeTrackBar("tbRed", 7, 1, 2, this);
    tbGreen = MakeTrackBar("tbGreen", 7, 1, 2, this);
    tbBlue = MakeTrackBar("tbBlue", 7, 1, 2, this);
    // Read-only and never connected: in this picker, colours come only from the bars and SetColor.
    edRed = MakeEdit("edRed", true, this);
    edGreen = MakeEdit("edGreen", true, this);
    edBlue = MakeEdit("edBlue", true, this);
    top->addLayout(MakeBarGrid({{"Red", tbRed, edRed}, {"Green", tbGreen, edGreen}, {"Blue", tbBlue, edBlue}}, this));
    for (QSlider *bar : {tbRed, tbGreen, tbBlue})
        connect(bar, &QSlider::valueChanged, this, [this] { TrackBarChanged(); });
    pnResult = MakeResultPanel(this);
    top->addWidget(pnResult, 0, Qt::AlignTop);
    layout->addLayout(top);
    AddButtons(layout);

    FGrid->OnPaint = [this](QPainter &p) { PaintGrid(p); };
    SetColor(255, true);
}

void TTriColorEditor::SetColor(TColor color, bool update)
{
    // The colour is shown as given, with no snapping to the levels.
    pnResult->SetColor(color);
    ShowValue(edRed, GetRValue(color));
    ShowValue(edGreen, GetGValue(color));
    ShowValue(edBlue, GetBValue(color));
    if (update) {
        // Blocked so that setting the bars does not call TrackBarChanged and replace the given
        // colour with its level colour.
        const QSignalBlocker blockRed(tbRed), blockGreen(tbGreen), blockBlue(tbBlue);
        ShowLevels({tbRed, tbGreen, tbBlue}, ColorTo9Bit(color));
    }
    FGrid->update();
}

TColor TTriColorEditor::GetColor() const
{
    return pnResult->Color();
}

void TTriColorEditor::TrackBarChanged()
{
    SetColor(LevelColor(LevelsValue({tbRed, tbGreen, tbBlue})), false);
}

void TTriColorEditor::PaintGrid(QPainter &painter)
{
    // One cell per 9-bit value, 512 in all: value 344 is framed at row 21, column 8.
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 16; ++c)
            painter.fillRect(GridCell(FGrid, 32, 16, r, c), ToQColor(LevelColor(r * 16 + c)));
    const TColor current = GetColor();
    const int v = ColorTo9Bit(current);
    FrameCell(painter, GridCell(FGrid, 32, 16, v / 16, v % 16), current);
}

// ---- Choosing a picker ----

TColorEditor *CreateColorEditor(int32_t colorType, QWidget *parent)
{
    // Type 5, type 8 and any unlisted type fall to TTriColorEditor.
    switch (colorType) {
    case 0: case 3: return new TSingleBackColorEdit(colorType, parent);
    case 1: return new TBiBackColorEditor(colorType, parent);
    case 2: return new TTriBackColorEditor(colorType, parent);
    case 6: return new TSingleColorEditor(colorType, parent);
    case 4: case 7: return new TBiColorEditor(colorType, parent);
    default: return new TTriColorEditor(colorType, parent);
    }
}

bool PickSignColor(TColor &color, QWidget *parent, int32_t colorType)
{
    // Type 8 uses the standard dialog; cancelling it leaves color as it was.
    if (colorType == 8) {
        QColorDialog dialog(ToQColor(color), parent);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        color = FromQColor(dialog.selectedColor());
        return true;
    }
    // The unique_ptr deletes the picker on every return path.
    std::unique_ptr<TColorEditor> editor(CreateColorEditor(colorType, parent));
    // With update, so the inputs start at the given colour.
    editor->SetColor(color, true);
    if (!editor->Execute())
        return false;
    color = editor->GetColor();
    return true;
}
