/*
 * Factory helpers that make the pages' named line edits and combo boxes, parented to the page,
 * with the edits capped at 60 pixels wide.
 */
#include "editors/widgets/rdfpagehost.h"

#include <QComboBox>
#include <QLineEdit>

QLineEdit *RdfNumberEdit(QWidget *parent, const QString &name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setMaximumWidth(60);
    return edit;
}

QComboBox *RdfCombo(QWidget *parent, const QString &name, const QStringList &items)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->addItems(items);
    return combo;
}
