/*
 * Builds the Frame page's controls and keeps them in step with one frame node and its parent task.
 * Show fills the controls with BusyCount raised, and the handlers return while it is raised. Each
 * handler writes its change straight into the frame or task, then calls Edited, which marks the
 * document and, for effects, speeds, directions and pauses, asks the host to restart the previews.
 * Rotation and running-direction changes rebuild the task's text frames through the document while
 * the host holds the previews still, then select the frame at the old position.
 */
#include "editors/widgets/rdfframepage.h"

#include "editors/rdfdoc.h"
#include "editors/rdfpages.h"
#include "editors/widgets/rdfpagehost.h"
#include "foundation/resstrings.h"
#include "platform/exceptions.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// The first tag of the enter (0) and exit (1) speed and direction buttons.
const int SpeedTags[2] = {1, 21};
const int DirectionTags[2] = {11, 31};
} // namespace

TRdfFramePage::TRdfFramePage(TRdfDocument &document, IRdfPageHost &host, QWidget *parent)
    : QWidget(parent), FDocument(document), FHost(host)
{
    setObjectName(QStringLiteral("Frame"));
    setProperty("HelpContext", 502);
    labFrameSource = new QLabel(this);
    labFrameSource->setObjectName(QStringLiteral("labFrameSource"));
    labImageSize = new QLabel(QStringLiteral("Size:"), this);
    labImageSize->setObjectName(QStringLiteral("labImageSize"));
    cbFrameMethodIn = RdfCombo(this, QStringLiteral("cbFrameMethodIn"), MethodInItems());
    cbFrameMethodOut = RdfCombo(this, QStringLiteral("cbFrameMethodOut"), MethodOutItems());
    cbFramePause = RdfCombo(this, QStringLiteral("cbFramePause"), PauseItems());
    connect(cbFrameMethodIn, &QComboBox::activated, this, [this](int index) {
        if (TRdfFrame *frame = Frame()) {
            frame->MethodIn.Effect = MethodInCode(index);
            UpdateMethodButtons();
            Edited(true);
        }
    });
    connect(cbFrameMethodOut, &QComboBox::activated, this, [this](int index) {
        if (TRdfFrame *frame = Frame()) {
            frame->MethodOut.Effect = MethodOutCode(index);
            UpdateMethodButtons();
            Edited(true);
        }
    });
    connect(cbFramePause, &QComboBox::activated, this, [this](int index) {
        if (TRdfFrame *frame = Frame()) {
            frame->Pause = PauseMs(index);
            Edited(true);
        }
    });

    static const char *const speedHints[8] = {"Lowest", "Low", "Low", "Low", "Normal", "High", "High", "Highest"};
    static const char *const directionHints[6] = {"Move Left", "Move Right", "Move Up",
                                                  "Move Down", "Move From Center", "Move To Center"};
    static const char *const arrows[6] = {"←", "→", "↑", "↓", "◇", "◆"};
    // Indexed by tag, so 37 slots make 36, the highest tag, valid; the slots between the tag
    // ranges stay null.
    MetParamButtons.assign(37, nullptr);
    const auto paramGroup = [&](const QString &title, int side) {
        auto *group = new QGroupBox(title, this);
        auto *grid = new QGridLayout(group);
        // Each button joins an exclusive group (speeds on row 0, directions on row 1) and is
        // stored under its tag for UpdateMethodButtons.
        const auto button = [&](QButtonGroup *buttons, int tag, const QString &text, const char *hint, int row,
                                int column) {
            auto *b = new QToolButton(group);
            b->setObjectName(QStringLiteral("btnMet%1").arg(tag));
            b->setText(text);
            b->setToolTip(QLatin1String(hint));
            b->setCheckable(true);
            buttons->addButton(b);
            grid->addWidget(b, row, column);
            // The tag is captured by value because the lambda outlives the loop that made it.
            connect(b, &QToolButton::clicked, this, [this, tag] { MetParamClick(tag); });
            MetParamButtons[size_t(tag)] = b;
        };
        auto *speeds = new QButtonGroup(group);
        for (int i = 0; i < 8; ++i)
            button(speeds, SpeedTags[side] + i, QString::number(i + 1), speedHints[i], 0, i);
        auto *directions = new QButtonGroup(group);
        for (int i = 0; i < 6; ++i)
            button(directions, DirectionTags[side] + i, QString::fromUtf8(arrows[i]), directionHints[i], 1, i);
        return group;
    };

    chkRotate = new QCheckBox(QStringLiteral("Rotate display"), this);
    chkRotate->setObjectName(QStringLiteral("chkRotate"));
    // Direction -1 toggles scrolling and leaves the task's RotateDir as it is.
    connect(chkRotate, &QCheckBox::clicked, this, [this](bool on) { RotateChanged(on, -1); });
    labGap = new QLabel(LoadResString(SGapWidth), this);
    labGap->setObjectName(QStringLiteral("labGap"));
    edRotateGapWidth = RdfNumberEdit(this, QStringLiteral("edRotateGapWidth"));
    connect(edRotateGapWidth, &QLineEdit::textEdited, this, &TRdfFramePage::GapEdited);
    cbRotateGapUnit =
        RdfCombo(this, QStringLiteral("cbRotateGapUnit"), {QStringLiteral("percent"), QStringLiteral("pixels")});
    connect(cbRotateGapUnit, &QComboBox::activated, this, &TRdfFramePage::GapUnitChanged);
    const auto rotateButton = [this](const char *name, const char *text) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(QLatin1String(text));
        b->setCheckable(true);
        return b;
    };
    RotateLeftSpeedButton = rotateButton("RotateLeftSpeedButton", "Move Left");
    RotateUpSpeedButton = rotateButton("RotateUpSpeedButton", "Move Up");
    auto *rotateGroup = new QButtonGroup(this);
    rotateGroup->addButton(RotateLeftSpeedButton);
    rotateGroup->addButton(RotateUpSpeedButton);
    // Picking a direction passes scrolling true, so it also turns rotation on.
    connect(RotateLeftSpeedButton, &QToolButton::clicked, this, [this] { RotateChanged(true, 0); });
    connect(RotateUpSpeedButton, &QToolButton::clicked, this, [this] { RotateChanged(true, 1); });

    auto *duplicate = new QPushButton(QStringLiteral("Duplicate Frame Settings"), this);
    duplicate->setObjectName(QStringLiteral("btnDuplicateFrame"));
    connect(duplicate, &QPushButton::clicked, this, &TRdfFramePage::duplicateClicked);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(labFrameSource);
    layout->addWidget(labImageSize);
    const auto row = [layout](const QString &label, QWidget *field) {
        auto *form = new QFormLayout;
        form->addRow(label, field);
        layout->addLayout(form);
    };
    row(QStringLiteral("Method In"), cbFrameMethodIn);
    layout->addWidget(paramGroup(QStringLiteral("Method In Parameters"), 0));
    row(QStringLiteral("Method Out"), cbFrameMethodOut);
    layout->addWidget(paramGroup(QStringLiteral("Method Out Parameters"), 1));
    row(QStringLiteral("Pause"), cbFramePause);
    layout->addWidget(chkRotate);
    auto *gap = new QHBoxLayout;
    gap->addWidget(labGap);
    gap->addWidget(edRotateGapWidth);
    gap->addWidget(cbRotateGapUnit);
    gap->addWidget(RotateLeftSpeedButton);
    gap->addWidget(RotateUpSpeedButton);
    layout->addLayout(gap);
    layout->addWidget(duplicate);
    layout->addStretch();
    // Runs after all groups are built, so both parameter groups get help context 25.
    for (QGroupBox *group : findChildren<QGroupBox *>())
        group->setProperty("HelpContext", 25);
}

TRdfTask *TRdfFramePage::Task() const
{
    // A frame's task lives on its parent node; this gives null when there is no node or no parent.
    return FNode && FNode->Parent() ? FNode->Parent()->Task() : nullptr;
}

TRdfFrame *TRdfFramePage::Frame() const
{
    return FNode ? FNode->Frame() : nullptr;
}

void TRdfFramePage::ShowImageSize(const QString &text)
{
    labImageSize->setText(text);
}

void TRdfFramePage::Show(TRdfNode *node)
{
    FNode = node;
    TRdfFrame *frame = Frame();
    TRdfTask *task = Task();
    if (!frame || !task)
        return;
    // Raised before any control is set, so that the handlers return without writing while the page
    // fills.
    ++BusyCount;
    switch (frame->FrameKind) {
    case TRdfFrame::fkImage:
        labFrameSource->setText(LoadResString(SImageSource) + QStringLiteral(": ") + frame->SourceName);
        break;
    case TRdfFrame::fkGifFrame:
        labFrameSource->setText(
            FormatCatalogue(LoadResString(SImageSourceIndex), {task->SourceName, QString::number(frame->Index + 1)}));
        break;
    default:
        labFrameSource->setText(
            FormatCatalogue(LoadResString(SImageSourcePage), {task->SourceName, QString::number(frame->Index + 1)}));
        break;
    }
    // Codes outside the tables are stored as shown.
    NormaliseFrameCodes(*task, *frame);
    cbFrameMethodIn->setCurrentIndex(MethodInIndex(frame->MethodIn.Effect));
    cbFrameMethodOut->setCurrentIndex(MethodOutIndex(frame->MethodOut.Effect));
    cbFramePause->setCurrentIndex(PauseIndex(frame->Pause));
    // Which controls are enabled depends on the task and the frame together, as FrameControls
    // decides.
    const TFrameControls controls = FrameControls(*task, *frame);
    for (QComboBox *combo : {cbFrameMethodIn, cbFrameMethodOut, cbFramePause})
        combo->setEnabled(controls.Combos);
    chkRotate->setEnabled(controls.RotateEnabled);
    chkRotate->setChecked(controls.RotateChecked);
    UpdateMethodButtons();
    UpdateGapControls();
    --BusyCount;
}

void TRdfFramePage::UpdateMethodButtons()
{
    const TRdfFrame *frame = Frame();
    const TRdfTask *task = Task();
    if (!frame || !task)
        return;
    const TFrameControls c = FrameControls(*task, *frame);
    const TRdfMethod *methods[2] = {&frame->MethodIn, &frame->MethodOut};
    // Speed and direction enabling is decided separately for each side, so one effect can take a
    // speed but no direction.
    const bool speed[2] = {c.InSpeed, c.OutSpeed};
    const bool direction[2] = {c.InDirection, c.OutDirection};
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < 8; ++i)
            MetParamButtons[size_t(SpeedTags[side] + i)]->setEnabled(speed[side]);
        for (int i = 0; i < 6; ++i)
            MetParamButtons[size_t(DirectionTags[side] + i)]->setEnabled(direction[side]);
        // SpeedButton gives a 1-based button number, hence the -1: speed button 1 on the enter
        // side is tag 1. DirectionButton is already a 0-based offset. Checking a button unchecks
        // the rest of its exclusive group.
        MetParamButtons[size_t(SpeedTags[side] + SpeedButton(methods[side]->Speed) - 1)]->setChecked(true);
        MetParamButtons[size_t(DirectionTags[side] + DirectionButton(methods[side]->Direction))]->setChecked(true);
    }
}

void TRdfFramePage::UpdateGapControls()
{
    // The enabled state follows the check box even when there is no task.
    const bool on = chkRotate->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{edRotateGapWidth, cbRotateGapUnit, RotateLeftSpeedButton,
                                                       RotateUpSpeedButton})
        w->setEnabled(on);
    const TRdfTask *task = Task();
    if (!task)
        return;
    // RotateDir 1 means running up, which shows the height gap and its unit; any other value shows
    // the width.
    const bool up = task->RotateDir == 1;
    labGap->setText(LoadResString(up ? SGapHeight : SGapWidth));
    edRotateGapWidth->setText(QString::number(up ? task->GapHeight : task->GapWidth));
    // Clamped so that a stored unit outside 0..1 still selects a combo item.
    cbRotateGapUnit->setCurrentIndex(std::clamp(up ? task->GapHeightUnit : task->GapWidthUnit, 0, 1));
    (up ? RotateUpSpeedButton : RotateLeftSpeedButton)->setChecked(true);
}

void TRdfFramePage::Edited(bool restartPreviews)
{
    // Writes made while the page fills do not mark the document.
    if (BusyCount != 0)
        return;
    FDocument.Edited();
    if (restartPreviews)
        FHost.RestartPreviews();
}

void TRdfFramePage::MetParamClick(int tag)
{
    TRdfFrame *frame = Frame();
    if (!frame || BusyCount != 0)
        return;
    // Tags below 20 belong to the enter method. The remainder selects speed (1-8) or direction
    // (11-16).
    TRdfMethod &method = tag < 20 ? frame->MethodIn : frame->MethodOut;
    const int local = tag % 20;
    if (local >= 1 && local <= 8)
        method.Speed = SpeedCode(local);
    else if (local >= 11 && local <= 16)
        method.Direction = uint8_t(local - 11);
    Edited(true);
}

void TRdfFramePage::RotateChanged(bool scrolling, int direction)
{
    TRdfTask *task = Task();
    if (BusyCount != 0 || !task)
        return;
    TRdfNode *taskNode = FNode->Parent();
    const uint16_t kind = task->SourceKind;
    // Text kinds form the range skTextPages..skTextUp. For a non-text task, or a direction picked
    // on a task that is not yet scrolling, the gap controls are only redrawn from the task, which
    // undoes the click.
    const bool text = kind >= TRdfTask::skTextPages && kind <= TRdfTask::skTextUp;
    const bool scrollingTask = kind == TRdfTask::skTextLeft || kind == TRdfTask::skTextUp;
    if (!text || (direction >= 0 && !scrollingTask)) {
        UpdateGapControls();
        return;
    }
    // The previews are held and paused before the frames are rebuilt. They are unpaused before
    // EndPreviewUpdate, which is where the host rebuilds them.
    ++BusyCount;
    FHost.BeginPreviewUpdate();
    FHost.SetPreviewsPaused(true);
    if (direction >= 0)
        task->RotateDir = uint8_t(direction);
    // The position is taken before the rebuild because the frame nodes are made anew.
    const int index = taskNode->IndexOf(FNode);
    try {
        RebuildTextFrames(FDocument, taskNode, scrolling);
    } catch (const std::exception &e) {
        // A failed rebuild is shown in a message box; the selection and unpausing below still run.
        FHost.MessageBox(LoadResString(SError), ExceptionMessage(e));
    }
    // The frames were made anew: the one at the same place is selected.
    FHost.Select(taskNode->Count() > 0 ? taskNode->Child(std::min(index, taskNode->Count() - 1)) : taskNode);
    FHost.SetPreviewsPaused(false);
    --BusyCount;
    FHost.EndPreviewUpdate();
}

void TRdfFramePage::GapEdited()
{
    TRdfTask *task = Task();
    if (!task || BusyCount != 0)
        return;
    bool ok = false;
    // Text that is not a number is ignored, and the task keeps its last gap.
    const int value = edRotateGapWidth->text().trimmed().toInt(&ok);
    if (!ok)
        return;
    // The gap is stored for the running direction only, together with the unit currently in the
    // combo.
    if (task->RotateDir == 1) {
        task->GapHeight = value;
        task->GapHeightUnit = cbRotateGapUnit->currentIndex();
    } else {
        task->GapWidth = value;
        task->GapWidthUnit = cbRotateGapUnit->currentIndex();
    }
    // This marks the document directly, not through Edited, so gap edits do not restart the
    // previews.
    FDocument.Edited();
}

void TRdfFramePage::GapUnitChanged(int unit)
{
    const TRdfTask *task = Task();
    if (!task)
        return;
    const bool up = task->RotateDir == 1;
    bool ok = false;
    // The edit's number is still in the old unit here; the combo already shows the new one.
    const int value = edRotateGapWidth->text().trimmed().toInt(&ok);
    if (!ok)
        return;
    // The value is converted against the task's Height when running up, or its Width otherwise,
    // with unit 1 (pixels) as the flag. GapEdited then stores it with the new unit.
    edRotateGapWidth->setText(QString::number(ConvertGap(value, up ? task->Height : task->Width, unit == 1)));
    GapEdited();
}
