/*
 * A dialog that chooses the time the clock job sets: either the computer's clock or a date and
 * time picked by hand. While the check box is ticked, a half-second timer keeps both pickers on
 * the current time. Execute loads the stored choice from TSignRequests, runs the dialog modally
 * and, on OK, stores the box state together with the pickers' date and time.
 */
#include "maintenance/widgets/adjtimedlg.h"

#include "foundation/common.h"
#include "foundation/widgets/dialogbuttons.h"
#include "signlink/requests.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

TAdjtimeDlg::TAdjtimeDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AdjtimeDlg"));
    setWindowTitle(QStringLiteral("Adjust Time"));
    DateTimePicker1 = new QDateEdit(this);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setDisplayFormat(DatePickerFormat());
    DateTimePicker1->setCalendarPopup(true);
    DateTimePicker2 = new QTimeEdit(this);
    DateTimePicker2->setObjectName(QStringLiteral("DateTimePicker2"));
    DateTimePicker2->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    CheckBox1 = new QCheckBox(QStringLiteral("Use system time"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    // The box starts ticked, so the pickers show the running clock until Load applies the stored
    // choice.
    CheckBox1->setChecked(true);
    // The slot is connected to clicked, not toggled, so setChecked in Load does not fire it. For
    // that reason Load calls CheckBox1Click itself.
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });

    Timer1 = new QTimer(this);
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, [this] {
        // When the box is unticked, the timer keeps running but leaves the pickers alone, so a
        // time typed by hand is not overwritten.
        if (CheckBox1->isChecked()) {
            const QDateTime now = QDateTime::currentDateTime();
            DateTimePicker1->setDate(now.date());
            DateTimePicker2->setTime(now.time());
        }
    });
    Timer1->start();

    auto *pickers = new QHBoxLayout;
    pickers->addWidget(DateTimePicker1);
    pickers->addWidget(DateTimePicker2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(pickers);
    layout->addWidget(CheckBox1);
    layout->addLayout(OkCancelRow(this, btnOK, btnCancel));
    CheckBox1Click();
}

void TAdjtimeDlg::CheckBox1Click()
{
    const bool system = CheckBox1->isChecked();
    DateTimePicker1->setEnabled(!system);
    DateTimePicker2->setEnabled(!system);
    const QDateTime shown = system ? QDateTime::currentDateTime()
                                   : TSignRequests::StoredAdjustTime().value_or(QDateTime::currentDateTime());
    DateTimePicker1->setDate(shown.date());
    DateTimePicker2->setTime(shown.time());
}

void TAdjtimeDlg::Load()
{
    CheckBox1->setChecked(TSignRequests::UseSystemTime());
    CheckBox1Click();
}

void TAdjtimeDlg::Store()
{
    // The picker time is stored even when the clock is chosen. In that case it holds the last time
    // the timer showed.
    TSignRequests::StoreAdjustTime(CheckBox1->isChecked(),
                                   QDateTime(DateTimePicker1->date(), DateTimePicker2->time()));
}

bool TAdjtimeDlg::Execute()
{
    Load();
    return RunModal(this, [this] { Store(); });
}
