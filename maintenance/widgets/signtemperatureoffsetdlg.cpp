/*
 * Edits the sign's temperature offset as a slider position, stored as that raw integer under the
 * config key. TemperatureOffsetCaption turns the position into signed tenths for the label, which
 * follows every slider move. Execute loads the stored value into the slider first, and the passed
 * store step writes it back and flushes it when the dialog is accepted.
 */
#include "maintenance/widgets/signtemperatureoffsetdlg.h"

#include "maintenance/configkey.h"
#include "foundation/widgets/dialogbuttons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cstdlib>

QString TemperatureOffsetCaption(int position)
{
    // Position 50 is zero; 37 gives −13 tenths, shown as "-1.3".
    const int tenths = position - 50;
    const QString sign = tenths < 0 ? QStringLiteral("-") : QString();
    // Sign and magnitude are kept apart, so position 45 shows "-0.5"; a whole value has no
    // fraction, so 60 shows "1".
    const int whole = std::abs(tenths) / 10, fraction = std::abs(tenths) % 10;
    return sign + QString::number(whole) + (fraction ? QStringLiteral(".%1").arg(fraction) : QString());
}

TSignTemperatureOffsetDlg::TSignTemperatureOffsetDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SignTemperatureOffsetDlg"));
    setWindowTitle(QStringLiteral("Sign Temperature Offset"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    trTemperatureOffset = new QSlider(Qt::Horizontal, this);
    trTemperatureOffset->setObjectName(QStringLiteral("trTemperatureOffset"));
    // Positions 1 to 99 span −4.9 to +4.9.
    trTemperatureOffset->setRange(1, 99);
    trTemperatureOffset->setValue(50);
    trTemperatureOffset->setPageStep(17);
    trTemperatureOffset->setTickInterval(3);
    trTemperatureOffset->setTickPosition(QSlider::TicksBelow);
    lbValue = new QLabel(QStringLiteral("0"), this);
    lbValue->setObjectName(QStringLiteral("lbValue"));
    connect(trTemperatureOffset, &QSlider::valueChanged, this,
            [this](int position) { lbValue->setText(TemperatureOffsetCaption(position)); });

    auto *value = new QHBoxLayout;
    value->addWidget(new QLabel(QStringLiteral("Temperature Offset:"), this));
    value->addWidget(lbValue);
    value->addWidget(new QLabel(QStringLiteral("°C"), this));
    value->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(value);
    layout->addWidget(trTemperatureOffset);
    layout->addLayout(OkCancelRow(this, btnOK, btnCancel));
    resize(360, 140);
}

void TSignTemperatureOffsetDlg::Load()
{
    const RegistryKey key(ConfigKeyName);
    // The slider clamps a stored value outside 1 to 99, so a stored 120 shows as 99 ("4.9").
    trTemperatureOffset->setValue(key.ReadInteger(QStringLiteral("TemperatureOffset"), trTemperatureOffset->value()));
    lbValue->setText(TemperatureOffsetCaption(trTemperatureOffset->value()));
}

void TSignTemperatureOffsetDlg::Store()
{
    RegistryKey key(ConfigKeyName);
    key.WriteInteger(QStringLiteral("TemperatureOffset"), trTemperatureOffset->value());
    // Flushed so the value is written at once.
    key.Flush();
}

bool TSignTemperatureOffsetDlg::Execute()
{
    Load();
    return RunModal(this, [this] { Store(); });
}
