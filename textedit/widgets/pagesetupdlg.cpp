/*
 * The Page Setup dialog edits a TKQEdit's page properties. On Execute it loads its controls from
 * PageProp; on OK it validates them and writes them back, and a refused value leaves the dialog
 * open with PageProp unchanged. The background colour and picture are held in FBackColor and
 * Picture and drawn by PaintBox1's paint callback, and PictureChanged records that Set Image or
 * Clear Image ran. ExecutePageSetup fills PageProp and Picture from the editor, runs the dialog,
 * and passes the result to ApplyPageSetup. ApplyPageSetup replaces the editor's background picture
 * only when the dialog changed it and the new bitmap differs.
 */
#include "textedit/widgets/pagesetupdlg.h"

#include "foundation/resstrings.h"
#include "foundation/widgets/coloreditor.h"
#include "foundation/widgets/editablecombo.h"
#include "foundation/widgets/kqdlgs.h"
#include "textedit/kqedit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

namespace {
QSpinBox *MakeSpin(QWidget *parent, const char *name, int low, int high)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setRange(low, high);
    return spin;
}

QComboBox *MakeCombo(QWidget *parent, const char *name, bool editable, const QStringList &items)
{
    // Editable boxes accept any typed value besides their listed items.
    auto *box = editable ? EditableCombo(parent) : new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->addItems(items);
    return box;
}

QGroupBox *MakeGroup(QWidget *parent, const char *name, const QString &title)
{
    auto *group = new QGroupBox(title, parent);
    group->setObjectName(QLatin1String(name));
    return group;
}

// Lays the controls of a box out as label-control pairs, perRow pairs a row.
void AddLabelled(QWidget *box, int perRow, std::initializer_list<std::pair<const char *, QWidget *>> controls)
{
    auto *grid = new QGridLayout(box);
    int i = 0;
    for (const auto &[label, control] : controls) {
        // Pair i goes to row i / perRow, with its label in column 2*(i % perRow) and its control
        // in the next column; with perRow 2, pair 3 lands in row 1, columns 2 and 3.
        grid->addWidget(new QLabel(QLatin1String(label), box), i / perRow, 2 * (i % perRow));
        grid->addWidget(control, i / perRow, 2 * (i % perRow) + 1);
        ++i;
    }
}

template <size_t N>
int IndexOfCode(const uint8_t (&codes)[N], uint8_t code)
{
    // The first matching code wins; its position is the combo item index.
    const auto it = std::find(std::begin(codes), std::end(codes), code);
    return it == std::end(codes) ? 0 : int(it - std::begin(codes));  // no item: "Auto"
}

// The whole trimmed text as a decimal integer.
bool ReadInt(const QComboBox *box, int32_t &value)
{
    bool ok = false;
    // A base-10 parse of the whole trimmed text: " 96 " reads 96, while "96px" or an empty box
    // fails and leaves value untouched.
    const int v = box->currentText().trimmed().toInt(&ok);
    if (ok)
        value = v;
    return ok;
}
}  // namespace

TPageSetupDlg::TPageSetupDlg(QWidget *parent, int32_t colorType) : QDialog(parent), FColorType(colorType)
{
    setObjectName(QStringLiteral("PageSetupDlg"));
    setWindowTitle(QStringLiteral("Page Setup"));
    // The help context number is kept as a property of the dialog.
    setProperty("HelpContext", 300);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setModal(true);

    auto *size = MakeGroup(this, "GroupBox1", QStringLiteral("Page Size (pixels)"));
    // The listed widths are only suggestions; a typed integer is accepted within the limits
    // ReadControls checks.
    ComboBox1 = MakeCombo(size, "ComboBox1", true,
                          {QStringLiteral("8"), QStringLiteral("64"), QStringLiteral("80"), QStringLiteral("96"),
                           QStringLiteral("128"), QStringLiteral("160"), QStringLiteral("192"),
                           QStringLiteral("240"), QStringLiteral("512"), QStringLiteral("1024"),
                           QStringLiteral("2048"), QStringLiteral("4096")});
    ComboBox2 = MakeCombo(size, "ComboBox2", true,
                          {QStringLiteral("8"), QStringLiteral("16"), QStringLiteral("24"), QStringLiteral("32"),
                           QStringLiteral("64"), QStringLiteral("96"), QStringLiteral("128"),
                           QStringLiteral("256"), QStringLiteral("512")});
    AddLabelled(size, 1, {{"Width", ComboBox1}, {"Height", ComboBox2}});

    auto *margin = MakeGroup(this, "GroupBox2", QStringLiteral("Margin (pixels)"));
    // Each margin is limited to 0..16 by its spin box, so ReadControls does not check margins.
    SpinEdit1 = MakeSpin(margin, "SpinEdit1", 0, 16);
    SpinEdit2 = MakeSpin(margin, "SpinEdit2", 0, 16);
    SpinEdit3 = MakeSpin(margin, "SpinEdit3", 0, 16);
    SpinEdit4 = MakeSpin(margin, "SpinEdit4", 0, 16);
    AddLabelled(margin, 2, {{"Left", SpinEdit1}, {"Right", SpinEdit2}, {"Top", SpinEdit3}, {"Bottom", SpinEdit4}});

    auto *align = new QWidget(this);
    // Item i stands for HorzAlignCodes[i] both when loading and when reading, and item 0 is also
    // where an unknown code lands.
    ComboBox7 = MakeCombo(align, "ComboBox7", false,
                          {QStringLiteral("Auto"), QStringLiteral("Left"), QStringLiteral("Center"),
                           QStringLiteral("Right"), QStringLiteral("Scatter")});
    ComboBox8 = MakeCombo(align, "ComboBox8", false,
                          {QStringLiteral("Auto"), QStringLiteral("Top"), QStringLiteral("Middle"),
                           QStringLiteral("Bottom")});
    AddLabelled(align, 1, {{"Horizontal Alignment", ComboBox7}, {"Vertical Alignment", ComboBox8}});

    auto *spacing = MakeGroup(this, "GroupBox3", QStringLiteral("Extra Spacing (pixels)"));
    // Spacing and offsets are limited to -8..8 by their spin boxes.
    SpinEdit5 = MakeSpin(spacing, "SpinEdit5", -8, 8);
    SpinEdit6 = MakeSpin(spacing, "SpinEdit6", -8, 8);
    AddLabelled(spacing, 1, {{"Char", SpinEdit5}, {"Line", SpinEdit6}});

    auto *offset = MakeGroup(this, "GroupBox4", QStringLiteral("Base Offset (pixels)"));
    SpinEdit7 = MakeSpin(offset, "SpinEdit7", -8, 8);
    SpinEdit8 = MakeSpin(offset, "SpinEdit8", -8, 8);
    AddLabelled(offset, 1, {{"Offset X", SpinEdit7}, {"Offset Y", SpinEdit8}});

    auto *back = new QGroupBox(QStringLiteral("Page Background Color"), this);
    back->setObjectName(QStringLiteral("PBackCBox"));
    PaintBox1 = new TPaintBox(200, 64, back);
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
    PaintBox1->setToolTip(QStringLiteral("BackGround Color"));
    // The colour fills the whole box, the picture is drawn over it from the top-left corner, and
    // the border is drawn one pixel in so it stays inside the box.
    PaintBox1->OnPaint = [this](QPainter &painter) {
        painter.fillRect(PaintBox1->rect(), ToQColor(FBackColor));
        if (!Picture.isNull())
            painter.drawImage(0, 0, Picture);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(PaintBox1->rect().adjusted(0, 0, -1, -1));
    };
    Button5 = new QPushButton(QStringLiteral("Set Color"), back);
    Button5->setObjectName(QStringLiteral("Button5"));
    Button4 = new QPushButton(QStringLiteral("Set Image"), back);
    Button4->setObjectName(QStringLiteral("Button4"));
    Button3 = new QPushButton(QStringLiteral("Clear Image"), back);
    Button3->setObjectName(QStringLiteral("Button3"));
    auto *backButtons = new QHBoxLayout;
    backButtons->addWidget(Button5);
    backButtons->addWidget(Button4);
    backButtons->addWidget(Button3);
    auto *backLayout = new QVBoxLayout(back);
    backLayout->addWidget(new QLabel(QStringLiteral("BackGround Color"), back));
    backLayout->addWidget(PaintBox1);
    backLayout->addLayout(backButtons);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);

    auto *left = new QVBoxLayout;
    left->addWidget(size);
    left->addWidget(margin);
    left->addWidget(align);
    left->addStretch(1);
    auto *right = new QVBoxLayout;
    right->addWidget(spacing);
    right->addWidget(offset);
    right->addWidget(back);
    right->addStretch(1);
    auto *columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);
    auto *main = new QVBoxLayout(this);
    main->addLayout(columns);
    main->addLayout(buttons);
    // The dialog takes its layout's size and cannot be resized.
    main->setSizeConstraint(QLayout::SetFixedSize);

    // OK reaches done(Accepted), where the values are validated before the dialog may close.
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button5, &QPushButton::clicked, this, &TPageSetupDlg::SetColorClick);
    connect(Button4, &QPushButton::clicked, this, &TPageSetupDlg::SetImageClick);
    connect(Button3, &QPushButton::clicked, this, [this] { SetPicture(QImage()); });
}

void TPageSetupDlg::SetBackColor(TColor color)
{
    FBackColor = color;
    PaintBox1->update();
}

void TPageSetupDlg::SetPicture(const QImage &picture)
{
    Picture = picture;
    // Set even when the new image equals the old one; ApplyPageSetup compares the bitmaps before
    // changing the editor.
    PictureChanged = true;
    PaintBox1->update();
}

bool TPageSetupDlg::Execute()
{
    // PageProp must be filled before this call, since the controls are loaded from it here.
    LoadControls();
    return exec() == QDialog::Accepted;
}

void TPageSetupDlg::LoadControls()
{
    SetBackColor(PageProp.BkgndColor);
    // The edit text shows the width even when it is not one of the listed items.
    ComboBox1->setEditText(QString::number(PageProp.PageWidth));
    ComboBox2->setEditText(QString::number(PageProp.PageHeight));
    SpinEdit1->setValue(PageProp.MarginLeft);
    SpinEdit2->setValue(PageProp.MarginRight);
    SpinEdit3->setValue(PageProp.MarginTop);
    SpinEdit4->setValue(PageProp.MarginBottom);
    ComboBox7->setCurrentIndex(IndexOfCode(HorzAlignCodes, PageProp.HorzAlign));
    ComboBox8->setCurrentIndex(IndexOfCode(VertAlignCodes, PageProp.VertAlign));
    SpinEdit5->setValue(PageProp.CharSpace);
    SpinEdit6->setValue(PageProp.LineSpace);
    SpinEdit7->setValue(PageProp.OffsetX);
    SpinEdit8->setValue(PageProp.OffsetY);
}

bool TPageSetupDlg::ReadControls()
{
    // Changes go into a copy; PageProp is assigned only after every check passes.
    TPageProperties pp = PageProp;
    pp.BkgndColor = FBackColor;
    pp.PageWidth = pp.PageHeight = 0;
    // Text that is no number counts as 0 and is refused below.
    if (ReadInt(ComboBox1, pp.PageWidth) && ReadInt(ComboBox2, pp.PageHeight)) {
        pp.MarginLeft = SpinEdit1->value();
        pp.MarginRight = SpinEdit2->value();
        pp.MarginTop = SpinEdit3->value();
        pp.MarginBottom = SpinEdit4->value();
        // A current index of -1 is read as item 0.
        pp.HorzAlign = HorzAlignCodes[std::max(0, ComboBox7->currentIndex())];
        pp.VertAlign = VertAlignCodes[std::max(0, ComboBox8->currentIndex())];
        pp.CharSpace = SpinEdit5->value();
        pp.LineSpace = SpinEdit6->value();
        pp.OffsetX = SpinEdit7->value();
        pp.OffsetY = SpinEdit8->value();
    }
    // The first failing check reports and returns, in this order: minimum width, minimum height,
    // maximum width, maximum height. Width "abc" fails to parse, so both sizes stay 0 and the
    // width is refused even if the height was valid.
    if (pp.PageWidth < MinPageSize) {
        Refuse(ComboBox1, LoadResString(SInvalidPageWidthMinimumSize));
        return false;
    }
    if (pp.PageHeight < MinPageSize) {
        Refuse(ComboBox2, LoadResString(SInvalidPageHeightMinimumSize));
        return false;
    }
    // The largest sign; a larger page could not be drawn or sent.
    if (pp.PageWidth > MaxPageWidth) {
        Refuse(ComboBox1, QStringLiteral("Invalid page width. Maximum size %1 is allowed.").arg(MaxPageWidth));
        return false;
    }
    if (pp.PageHeight > MaxPageHeight) {
        Refuse(ComboBox2, QStringLiteral("Invalid page height. Maximum size %1 is allowed.").arg(MaxPageHeight));
        return false;
    }
    PageProp = pp;
    return true;
}

void TPageSetupDlg::Refuse(QComboBox *box, const QString &text)
{
    // The text is selected so that typing replaces the refused value.
    QMessageBox::warning(this, LoadResString(SInvalidInput), text);
    box->setFocus();
    if (box->lineEdit())
        box->lineEdit()->selectAll();
}

void TPageSetupDlg::done(int result)
{
    // Only an accepted result is validated; Cancel or closing the window rejects without reading
    // the controls.
    if (result == QDialog::Accepted && !ReadControls())
        return;
    QDialog::done(result);
}

void TPageSetupDlg::SetColorClick()
{
    TColor color = FBackColor;
    // The picker edits the colour in place and is applied only when it returns true.
    if (PickSignColor(color, this, FColorType))
        SetBackColor(color);
}

void TPageSetupDlg::SetImageClick()
{
    // A null image leaves both Picture and PictureChanged as they were.
    const QImage picture = OpenSignPicture(this, FColorType);
    if (!picture.isNull())
        SetPicture(picture);
}

// ---- Entry -----------------------------------------------------------------

void ApplyPageSetup(TKQEdit &edit, const TPageProperties &pp, const std::optional<QImage> &picture)
{
    // The properties are applied first; no picture means the editor's background picture is kept.
    ChangePageProperties(edit, pp);
    if (!picture)
        return;
    const TKQBitmap bitmap(*picture);
    // An equal bitmap neither replaces the picture nor marks the text modified.
    if (!bitmap.Equals(edit.BackgroundPicture)) {
        edit.SetBackgroundPicture(bitmap);
        edit.SetModified(true);
        edit.UpdateLayout();  // announces the change and repaints
    }
}

bool ExecutePageSetup(QWidget *parent, TKQEdit &edit)
{
    TPageSetupDlg dialog(parent);
    // Filled before Execute, which loads the controls from PageProp.
    GetPageProperties(edit, dialog.PageProp);
    // Assigned directly instead of through SetPicture, so PictureChanged stays false until the
    // user sets or clears the image.
    dialog.Picture = edit.BackgroundPicture.GetBitmap();
    if (!dialog.Execute())
        return false;
    // The picture is passed only when Set Image or Clear Image ran, so an untouched dialog leaves
    // the editor's picture alone.
    ApplyPageSetup(edit, dialog.PageProp,
                   dialog.PictureChanged ? std::optional<QImage>(dialog.Picture) : std::nullopt);
    return true;
}
