#include "textedit/widgets/insertdlgs.h"

#include "foundation/resstrings.h"
#include "platform/exceptions.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

bool RunRefusableEdit(QWidget *parent, const std::function<void()> &change)
{
    try {
        change();
        return true;
    } catch (const Exception &e) {
        QMessageBox::warning(parent, LoadResString(SError), e.Message());
        return false;
    }
}

QLabel *NewPreviewPanel(QWidget *parent, const QString &name, const QString &text)
{
    auto *panel = new QLabel(text, parent);
    panel->setObjectName(name);
    panel->setAlignment(Qt::AlignCenter);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setMinimumHeight(40);
    QFont big = panel->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    panel->setFont(big);
    return panel;
}

QHBoxLayout *NewOkCancelRow(QDialog *dialog, QPushButton *&ok, QPushButton *&cancel)
{
    ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}
