/*
 * Builds an editable combo box that keeps typed text as typed: no insertion on Enter and no
 * completer.
 */
#include "foundation/widgets/editablecombo.h"

#include <QComboBox>

QComboBox *EditableCombo(QWidget *parent, const QString &name)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr);
    return box;
}
