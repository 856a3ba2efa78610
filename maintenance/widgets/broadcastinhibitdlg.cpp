/*
 * A one-button notice that a maintenance job was not sent. Its text comes from the resource string
 * SBroadcastForbidden, whose two "%s" places are filled in turn with the action and the activity.
 * Execute fills the text, centres the dialog on its owner and shows it modally. The only way out
 * is OK or closing the window.
 */
#include "maintenance/widgets/broadcastinhibitdlg.h"

#include "foundation/resstrings.h"
#include "foundation/widgets/dialogbuttons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TBroadcastInhibitDlg::TBroadcastInhibitDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("BroadcastInhibitDlg"));
    setWindowTitle(QStringLiteral("Broadcasting inhibit"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    labInfo = new QLabel(this);
    labInfo->setObjectName(QStringLiteral("labInfo"));
    labInfo->setWordWrap(true);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(labInfo, 1);
    layout->addLayout(buttons);
    resize(380, 150);
}

void TBroadcastInhibitDlg::SetTexts(const QString &action, const QString &doing)
{
    QString text = LoadResString(SBroadcastForbidden);
    // Two "%s" in turn: the action, then the activity.
    const qsizetype first = text.indexOf(QLatin1String("%s"));
    // If the resource has no "%s", the text is shown unchanged. If it has only one, only the
    // action is inserted.
    if (first >= 0)
        text.replace(first, 2, action);
    // The second search starts after the inserted action, so a "%s" inside the action text itself
    // is not taken as the second place.
    const qsizetype second = text.indexOf(QLatin1String("%s"), first < 0 ? 0 : first + action.size());
    if (second >= 0)
        text.replace(second, 2, doing);
    labInfo->setText(text);
}

void TBroadcastInhibitDlg::Execute(const QString &action, const QString &doing)
{
    SetTexts(action, doing);
    CentreOnOwner(this);
    // The result of exec is not used, because the dialog offers only OK.
    exec();
}
