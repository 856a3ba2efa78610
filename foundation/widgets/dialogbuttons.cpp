#include "foundation/widgets/dialogbuttons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

QHBoxLayout *OkCancelRow(QDialog *dialog, QPushButton *&ok, QPushButton *&cancel, const QString &okCaption)
{
    ok = new QPushButton(okCaption, dialog);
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

void CentreOnOwner(QDialog *dialog)
{
    const QWidget *owner = dialog->parentWidget();
    if (owner && owner->isVisible())
        dialog->move(owner->geometry().center() - dialog->rect().center());
}

bool RunModal(QDialog *dialog, const std::function<void()> &store)
{
    CentreOnOwner(dialog);
    if (dialog->exec() != QDialog::Accepted)
        return false;
    store();
    return true;
}

QMessageBox::StandardButton RunMessageBox(QWidget *parent, const TDocumentMessageHandler &handler,
                                          const QString &caption, const QString &text,
                                          QMessageBox::StandardButtons buttons, QMessageBox::Icon icon)
{
    if (handler)
        return handler(caption, text, buttons);
    QMessageBox box(icon, caption, text, buttons, parent);
    return QMessageBox::StandardButton(box.exec());
}
