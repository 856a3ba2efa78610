/*
 * Maps between the dialog list's item and the stored colour type according to ColourShades. The
 * dialog fills its list in FormCreate, loads the forced or stored type, the size and both flags in
 * Execute, and writes all five values only when accept finds both sizes valid. CheckSignSpec sets
 * SignColorType from the forced or stored type before it decides whether to show the dialog, and
 * runs the callback afterwards whether the dialog was shown or not.
 */
#include "maintenance/widgets/signspec.h"

#include "foundation/common.h"
#include "foundation/resstrings.h"
#include "foundation/signcolor.h"
#include "foundation/widgets/dialogbuttons.h"
#include "platform/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

namespace {
// The list's item when nothing is stored: "Tri-Colour".
constexpr int kDefaultIndex = 2;

// A box's trimmed text as a number from 1 to max; none otherwise.
std::optional<int> sizeOf(const QLineEdit *edit, int max)
{
    bool ok = false;
    // Trimming lets " 64 " give 64; empty or non-numeric text fails toInt, and 0 or a value above
    // max is refused as well.
    const int value = edit->text().trimmed().toInt(&ok);
    if (!ok || value < 1 || value > max)
        return std::nullopt;
    return value;
}
}

int32_t ValidColorType(int32_t colorType)
{
    // Any value outside 0 to SignColorTypeCount − 1 becomes 1.
    return colorType >= 0 && colorType < SignColorTypeCount ? colorType : 1;
}

int32_t ColorTypeFromIndex(int index)
{
    // With every type listed, item and type are the same number.
    if (ColourShades < 0)
        return index;
    // An item at 3 or beyond counts as the top type, 8.
    if (index >= 3)
        return 8;
    // With ColourShades 8, item 1 gives type 4; with 256, item 2 gives 8; with any other value,
    // item 2 gives 2.
    if (ColourShades == 8)
        return index + 3;
    if (ColourShades == 256)
        return index + 6;
    return index;
}

int ColorTypeToIndex(int32_t colorType)
{
    if (ColourShades < 0)
        return colorType;
    // Type 8 and above falls on the tri item.
    if (colorType >= 8)
        return 2;
    // A negative type stays in the single, bi, tri order.
    return ((colorType % 3) + 3) % 3;
}

int32_t NormalizeColorType(int32_t colorType)
{
    if (ColourShades < 0)
        return colorType;
    // A round trip picks the same family among the offered types: with ColourShades 8, stored 7 →
    // item 1 → type 4.
    return ColorTypeFromIndex(ColorTypeToIndex(colorType));
}

TSignSpecDlg::TSignSpecDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SignSpecDlg"));
    setWindowTitle(QStringLiteral("Default Sign Specifications"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    cbColorType = new QComboBox(this);
    cbColorType->setObjectName(QStringLiteral("cbColorType"));
    edSignWidth = new QLineEdit(QStringLiteral("128"), this);
    edSignWidth->setObjectName(QStringLiteral("edSignWidth"));
    edSignHeight = new QLineEdit(QStringLiteral("32"), this);
    edSignHeight->setObjectName(QStringLiteral("edSignHeight"));
    chkHideSignSpec = new QCheckBox(QStringLiteral("Do not show this next time"), this);
    chkHideSignSpec->setObjectName(QStringLiteral("chkHideSignSpec"));
    // Checked by default, so a first OK hides the dialog at later starts unless the user unchecks
    // it.
    chkHideSignSpec->setChecked(true);
    whirlCheck = new QCheckBox(QStringLiteral("Vertical placement"), this);
    whirlCheck->setObjectName(QStringLiteral("whirlCheck"));
    lbMessage = new QLabel(this);
    lbMessage->setObjectName(QStringLiteral("lbMessage"));
    lbMessage->setWordWrap(true);
    QPalette pal = lbMessage->palette();
    pal.setColor(QPalette::WindowText, Qt::red);
    lbMessage->setPalette(pal);
    lbMessage->hide();

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Colour Type"), cbColorType);
    form->addRow(QStringLiteral("Width"), edSignWidth);
    form->addRow(QStringLiteral("Height"), edSignHeight);
    QPushButton *ok = nullptr, *cancel = nullptr;
    QHBoxLayout *buttons = OkCancelRow(this, ok, cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(chkHideSignSpec);
    layout->addWidget(whirlCheck);
    layout->addWidget(lbMessage);
    layout->addLayout(buttons);
    // A fixed size lets the window grow when the wrapped message appears instead of squeezing the
    // form.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    FormCreate();
}

void TSignSpecDlg::FormCreate()
{
    // Must come before the list is filled, since the list's contents depend on ColourShades.
    LoadSignSpecSettings();
    if (ColourShades >= 0) {
        cbColorType->addItems({LoadResString(SSingleColour), LoadResString(SBiColour), LoadResString(STriColour)});
    } else {
        for (int32_t type = 0; type < SignColorTypeCount; ++type)
            cbColorType->addItem(SignColorTypeName(type));
    }
    // Item 2 whichever list was built; with all types listed it is type 2.
    cbColorType->setCurrentIndex(kDefaultIndex);
    // A forced type leaves the choice disabled.
    cbColorType->setEnabled(ForcedColourType < 0);
}

bool TSignSpecDlg::Execute()
{
    const RegistryKey root;
    const bool stored = root.ValueExists(QStringLiteral("ColorType"));
    // A forced type wins over a stored one; with neither, the list keeps its current item.
    if (ForcedColourType >= 0 || stored) {
        const int index = ColorTypeToIndex(ForcedColourType >= 0 ? ForcedColourType
                                                                 : root.ReadInteger(QStringLiteral("ColorType"), 1));
        // An index beyond the list leaves the selection alone, e.g. a stored 12 when all types are
        // listed, since ColorTypeToIndex passes it through unchanged.
        if (index >= 0 && index < cbColorType->count())
            cbColorType->setCurrentIndex(index);
    }
    const QSize size = ReadSignSize();
    edSignWidth->setText(QString::number(size.width()));
    edSignHeight->setText(QString::number(size.height()));
    // The current check state is the fallback, so when the setting is absent each Execute keeps
    // what was last shown.
    whirlCheck->setChecked(root.ReadBool(QStringLiteral("SignRotate"), whirlCheck->isChecked()));
    chkHideSignSpec->setChecked(root.ReadBool(QStringLiteral("HideSignSpec"), chkHideSignSpec->isChecked()));
    lbMessage->hide();
    CentreOnOwner(this);
    return exec() == QDialog::Accepted;
}

void TSignSpecDlg::accept()
{
    const std::optional<int> width = sizeOf(edSignWidth, MaxSignWidth);
    const std::optional<int> height = sizeOf(edSignHeight, MaxSignHeight);
    if (!width || !height) {
        lbMessage->setText(QStringLiteral("The width must be a number from 1 to %1 and the height from 1 to %2.")
                               .arg(MaxSignWidth)
                               .arg(MaxSignHeight));
        lbMessage->show();
        (width ? edSignHeight : edSignWidth)->setFocus();
        return;
    }
    RegistryKey root;
    // The type is stored, not the item, so NormalizeColorType can map it again if ColourShades
    // changes.
    root.WriteInteger(QStringLiteral("ColorType"), ColorTypeFromIndex(cbColorType->currentIndex()));
    root.WriteInteger(QStringLiteral("SignWidth"), *width);
    root.WriteInteger(QStringLiteral("SignHeight"), *height);
    root.WriteBool(QStringLiteral("SignRotate"), whirlCheck->isChecked());
    root.WriteBool(QStringLiteral("HideSignSpec"), chkHideSignSpec->isChecked());
    QDialog::accept();
}

void CheckSignSpec(TSignSpecDlg &dialog, const std::function<void()> &applySignColorType)
{
    bool hide = false;
    {
        const RegistryKey root;
        hide = root.ReadBool(QStringLiteral("HideSignSpec"), false);
        // A forced type is only validated; a stored type is normalized to the offered family, then
        // validated; with neither, SignColorType keeps its value.
        if (ForcedColourType >= 0)
            SignColorType = ValidColorType(ForcedColourType);
        else if (root.ValueExists(QStringLiteral("ColorType")))
            SignColorType = ValidColorType(NormalizeColorType(root.ReadInteger(QStringLiteral("ColorType"), 1)));
    }
    if (!hide)
        dialog.Execute();
    // The callback runs only when it is set, whether or not the dialog was shown.
    if (applySignColorType)
        applySignColorType();
}
