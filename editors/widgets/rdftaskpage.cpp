/*
 * Keeps one task or sequence node's settings in step with its controls. Show records the node and
 * fills every control while FFilling is set, so nothing is written back during the fill. Each
 * control's handler writes its field into the node's TRdfTask and ends in Edited, which marks the
 * document and, for the border fields, brackets that with a preview rebuild through the page host.
 * The schedule edits follow ScheduleFields() order; UpdateDisabledState turns them on or off,
 * refills them, and decides which controls the disable flag and the node's place allow.
 */
#include "editors/widgets/rdftaskpage.h"

#include "editors/rdfdoc.h"
#include "editors/rdfpages.h"
#include "editors/widgets/rdfpagehost.h"
#include "foundation/common.h"
#include "foundation/resstrings.h"
#include "foundation/widgets/coloreditor.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

TRdfTaskPage::TRdfTaskPage(TRdfDocument &document, IRdfPageHost &host, QWidget *parent)
    : QWidget(parent), FDocument(document), FHost(host)
{
    setObjectName(QStringLiteral("Task"));
    setProperty("HelpContext", 501);
    labTaskSource = new QLabel(this);
    labTaskSource->setObjectName(QStringLiteral("labTaskSource"));

    auto *area = new QGroupBox(QStringLiteral("Active Area"), this);
    auto *areaLayout = new QHBoxLayout(area);
    // The area edits are read-only; the area changes only through the dialog that "Change" asks
    // the window to open.
    const auto readOnly = [&](const char *name, const char *label) {
        QLineEdit *edit = RdfNumberEdit(area, QLatin1String(name));
        edit->setReadOnly(true);
        areaLayout->addWidget(new QLabel(QLatin1String(label), area));
        areaLayout->addWidget(edit);
        return edit;
    };
    edTaskLeft = readOnly("edTaskLeft", "Left");
    edTaskTop = readOnly("edTaskTop", "Top");
    edTaskWidth = readOnly("edTaskWidth", "Width");
    edTaskHeight = readOnly("edTaskHeight", "Height");
    auto *change = new QPushButton(QStringLiteral("Change"), area);
    change->setObjectName(QStringLiteral("btnChangeActiveArea"));
    areaLayout->addWidget(change);
    connect(change, &QPushButton::clicked, this, &TRdfTaskPage::changeAreaClicked);

    cbTaskSchedule = RdfCombo(this, QStringLiteral("cbTaskSchedule"), ScheduleItems());
    // activated fires only for a choice the user makes, not for Show's setCurrentIndex. The index
    // is stored as the schedule type, and the schedule edits are then turned on or off to match
    // it.
    connect(cbTaskSchedule, &QComboBox::activated, this, [this](int index) {
        if (TRdfTask *task = Task()) {
            task->ScheduleType = uint8_t(index);
            UpdateScheduleEdits();
            Edited(false);
        }
    });

    auto *run = new QGroupBox(QStringLiteral("Run Date and Time"), this);
    run->setObjectName(QStringLiteral("gbRunDateTime"));
    auto *grid = new QGridLayout(run);
    // Dates by the locale's order: 1033 month, day, year; 2052 year, month,
    // day; any other day, month, year.
    const int locale = DefaultLocale;
    // For example, with locale 1033 the year (part 0) maps to column 2 and lands in grid column 3.
    // Hour and minute (parts 3 and 4) skip the mapping and always sit in grid columns 4 and 5;
    // column 0 holds the row labels.
    const auto column = [locale](int part) {  // part 0 year, 1 month, 2 day
        static const int us[3] = {2, 0, 1}, cn[3] = {0, 1, 2}, other[3] = {2, 1, 0};
        return (locale == 1033 ? us : locale == 2052 ? cn : other)[part];
    };
    static const char *const names[10] = {"edStartYear", "edStartMonth", "edStartDay", "edStartHour",
                                          "edStartMinute", "edEndYear", "edEndMonth", "edEndDay",
                                          "edEndHour", "edEndMinute"};
    grid->addWidget(new QLabel(QStringLiteral("Start"), run), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("End"), run), 1, 0);
    // i / 5 puts entries 0..4 on the start row and 5..9 on the end row; i % 5 is the part in year,
    // month, day, hour, minute order.
    for (size_t i = 0; i < 10; ++i) {
        QLineEdit *edit = RdfNumberEdit(run, QLatin1String(names[i]));
        const int part = int(i % 5);
        grid->addWidget(edit, int(i / 5), 1 + (part < 3 ? column(part) : part));
        // i indexes both ScheduleEdits and ScheduleFields(), so the handler finds the edit and the
        // field it stands for.
        connect(edit, &QLineEdit::textEdited, this, [this, i] { ScheduleEditChanged(i); });
        ScheduleEdits.push_back(edit);
    }
    static const char *const days[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    auto *week = new QHBoxLayout;
    for (int d = 0; d < 7; ++d) {
        auto *box = new QCheckBox(QLatin1String(days[d]), run);
        box->setObjectName(QStringLiteral("cbTaskWeek") + QLatin1String(days[d]));
        connect(box, &QCheckBox::clicked, this, [this, d](bool on) {
            if (TRdfTask *task = Task()) {
                // Box d owns bit d, "Sun" bit 0 through "Sat" bit 6; for example, checking "Mon"
                // when WeekDays is 1 gives 3, and unchecking clears only that bit.
                task->WeekDays = uint8_t(on ? task->WeekDays | (1 << d) : task->WeekDays & ~(1 << d));
                Edited(false);
            }
        });
        week->addWidget(box);
        WeekDayBoxes.push_back(box);
    }
    // The week-day row sits under the start and end rows and spans the six columns of labels and
    // date-time edits.
    grid->addLayout(week, 2, 0, 1, 6);

    chkDisable = new QCheckBox(QStringLiteral("Disable Message"), this);
    chkDisable->setObjectName(QStringLiteral("chkDisable"));
    connect(chkDisable, &QCheckBox::clicked, this, [this](bool on) {
        if (TRdfTask *task = Task()) {
            // Disabling also turns off the schedule, priority and week-day controls through
            // UpdateDisabledState.
            task->Disabled = on;
            UpdateDisabledState();
            Edited(false);
        }
    });
    cbPriority = RdfCombo(this, QStringLiteral("cbPriority"),
                          {QStringLiteral("Low"), QStringLiteral("Normal"), QStringLiteral("High")});
    connect(cbPriority, &QComboBox::activated, this, [this](int index) {
        if (TRdfTask *task = Task()) {
            task->Priority = uint8_t(index);
            Edited(false);
        }
    });

    auto *border = new QGroupBox(QStringLiteral("Border Setting"), this);
    auto *borderLayout = new QFormLayout(border);
    // Entries run from 0 to RdfMaxBorder, so a combo's index is the thickness itself.
    QStringList sizes;
    for (int i = 0; i <= RdfMaxBorder; ++i)
        sizes << QString::number(i);
    // store writes the chosen index into one field. Border changes call Edited(true), so the
    // previews rebuild around the write.
    const auto borderCombo = [&](const char *name, const char *label, auto store) {
        QComboBox *combo = RdfCombo(border, QLatin1String(name), sizes);
        borderLayout->addRow(QLatin1String(label), combo);
        connect(combo, &QComboBox::activated, this, [this, store](int index) {
            if (TRdfTask *task = Task()) {
                store(*task, index);
                Edited(true);
            }
        });
        BorderCombos.push_back(combo);
    };
    borderCombo("cbBorderLeft", "Thickness Left", [](TRdfTask &t, int v) { t.BorderLeft = uint8_t(v); });
    borderCombo("cbBorderTop", "Thickness Top", [](TRdfTask &t, int v) { t.BorderTop = uint8_t(v); });
    borderCombo("cbBorderRight", "Thickness Right", [](TRdfTask &t, int v) { t.BorderRight = uint8_t(v); });
    borderCombo("cbBorderBottom", "Thickness Bottom", [](TRdfTask &t, int v) { t.BorderBottom = uint8_t(v); });
    borderCombo("cbMargin", "Margin", [](TRdfTask &t, int v) { t.Margin = v; });
    BorderColorPanel = new TColorPanel(QStringLiteral("BorderColorPanel"), clBlack, border);
    borderLayout->addRow(QStringLiteral("Border Color"), BorderColorPanel);
    connect(BorderColorPanel, &TColorPanel::clicked, this, &TRdfTaskPage::BorderColorClick);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(labTaskSource);
    layout->addWidget(area);
    auto *scheduleRow = new QFormLayout;
    scheduleRow->addRow(QStringLiteral("Schedule"), cbTaskSchedule);
    scheduleRow->addRow(QStringLiteral("Priority"), cbPriority);
    layout->addLayout(scheduleRow);
    layout->addWidget(run);
    layout->addWidget(chkDisable);
    layout->addWidget(border);
    layout->addStretch();
    // Every group box on the page gets the same help context.
    for (QGroupBox *group : findChildren<QGroupBox *>())
        group->setProperty("HelpContext", 24);
}

TRdfTask *TRdfTaskPage::Task() const
{
    // Null when no node is shown or the node carries no task.
    return FNode ? FNode->Task() : nullptr;
}

void TRdfTaskPage::Show(TRdfNode *node)
{
    FNode = node;
    TRdfTask *task = Task();
    // A node without a task leaves every control as it was, though FNode now points to that node.
    if (!task)
        return;
    FFilling = true;
    // The label names the source: a sequence, a task built from images, or the source file's name.
    if (node->Kind() == rokSequence)
        labTaskSource->setText(LoadResString(STaskSourceSequence));
    else if (task->SourceKind == TRdfTask::skImages)
        labTaskSource->setText(LoadResString(STaskSourceImages));
    else
        labTaskSource->setText(LoadResString(STaskSource) + QStringLiteral(": ") + task->SourceName);
    edTaskLeft->setText(QString::number(task->Left));
    edTaskTop->setText(QString::number(task->Top));
    edTaskWidth->setText(QString::number(task->Width));
    edTaskHeight->setText(QString::number(task->Height));
    // Types above 6 show as item 6; for example, a stored 9 selects index 6.
    cbTaskSchedule->setCurrentIndex(std::min<int>(task->ScheduleType, 6));
    const int borders[5] = {task->BorderLeft, task->BorderTop, task->BorderRight, task->BorderBottom, task->Margin};
    // The border belongs to a task; a sequence has none.
    const bool hasBorder = node->Kind() == rokTask;
    // borders and BorderCombos hold five entries each, in the same order.
    for (size_t i = 0; i < BorderCombos.size(); ++i) {
        BorderCombos[i]->setCurrentIndex(borders[i]);
        BorderCombos[i]->setEnabled(hasBorder);
    }
    BorderColorPanel->SetColor(task->BorderColor);
    BorderColorPanel->setEnabled(hasBorder);
    cbPriority->setCurrentIndex(task->Priority);
    chkDisable->setChecked(task->Disabled);
    for (int d = 0; d < 7; ++d)
        WeekDayBoxes[size_t(d)]->setChecked(task->WeekDays & (1 << d));
    // Also refills the schedule edits, still under FFilling, so the fill writes nothing back.
    UpdateDisabledState();
    FFilling = false;
}

void TRdfTaskPage::UpdateScheduleEdits()
{
    const TRdfTask *task = Task();
    if (!task)
        return;
    const auto &fields = ScheduleFields();
    for (size_t i = 0; i < fields.size(); ++i) {
        QLineEdit *edit = ScheduleEdits[i];
        // An edit is on only when the message is not disabled and the schedule type uses that
        // field; an edit that is off shows empty text while its value stays in the task.
        const bool on = !task->Disabled && ScheduleEnables(task->ScheduleType, fields[i]);
        edit->setEnabled(on);
        edit->setText(on ? FormatNumber(fields[i], TaskFieldValue(*task, fields[i])) : QString());
    }
}

void TRdfTaskPage::UpdateDisabledState()
{
    const bool disabled = Task() && Task()->Disabled;
    cbTaskSchedule->setEnabled(!disabled);
    // Priority only counts among the members of a sequence.
    cbPriority->setEnabled(!disabled && FNode && FNode->Parent() && FNode->Parent()->Kind() != rokRoot);
    for (QCheckBox *box : WeekDayBoxes)
        box->setEnabled(!disabled);
    UpdateScheduleEdits();
}

void TRdfTaskPage::ScheduleEditChanged(size_t index)
{
    TRdfTask *task = Task();
    // FFilling covers the schedule edits refilled by UpdateScheduleEdits during Show.
    if (FFilling || !task)
        return;
    QLineEdit *edit = ScheduleEdits[index];
    const TNumberField field = ScheduleFields()[index];
    const TNumberCheck check = CheckNumber(field, edit->text());
    // The checked value is written and the document marked before any refusal is shown. The
    // refused text is then replaced by check.Text through setText, which does not raise textEdited
    // again.
    SetTaskFieldValue(*task, field, check.Value);
    FDocument.Edited();
    if (check.Refused) {
        FHost.MessageBox(LoadResString(SError), check.Message);
        edit->setText(check.Text);
        edit->selectAll();
        edit->setFocus();
    }
}

void TRdfTaskPage::BorderColorClick()
{
    TRdfTask *task = Task();
    if (!task)
        return;
    std::unique_ptr<TColorEditor> editor;
    // The colour editor is chosen by SignColorType; type 8 makes none and falls to the system
    // colour dialog below.
    switch (SignColorType) {
    case 0: case 3: editor = std::make_unique<TSingleBackColorEdit>(SignColorType, this); break;
    case 1: editor = std::make_unique<TBiBackColorEditor>(SignColorType, this); break;
    case 2: editor = std::make_unique<TTriBackColorEditor>(SignColorType, this); break;
    case 4: case 7: editor = std::make_unique<TBiColorEditor>(SignColorType, this); break;
    case 6: editor = std::make_unique<TSingleColorEditor>(SignColorType, this); break;
    case 8: break;
    default: editor = std::make_unique<TTriColorEditor>(SignColorType, this); break;
    }
    TColor color = task->BorderColor;
    bool picked = false;
    if (editor) {
        // The editor opens on the task's current border colour, and only a confirmed choice
        // replaces it.
        editor->SetColor(color, true);
        picked = editor->Execute();
        if (picked)
            color = editor->GetColor();
    } else {
        // An invalid QColor means the dialog was cancelled.
        const QColor c = QColorDialog::getColor(ToQColor(color), this);
        picked = c.isValid();
        if (picked)
            color = FromQColor(c);
    }
    if (picked) {
        task->BorderColor = color;
        BorderColorPanel->SetColor(color);
    }
    // Cancel keeps the colour, yet counts as a change.
    Edited(true);
}

// Nothing is marked while Show fills the page. With rebuildPreviews set, the previews hold still
// during Edited and rebuild once when the bracket closes.
void TRdfTaskPage::Edited(bool rebuildPreviews)
{
    if (FFilling)
        return;
    if (rebuildPreviews)
        FHost.BeginPreviewUpdate();
    FDocument.Edited();
    if (rebuildPreviews)
        FHost.EndPreviewUpdate();
}
