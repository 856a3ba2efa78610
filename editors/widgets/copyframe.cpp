/*
 * A dialog for copying the method-in, method-out and pause settings from one item to others chosen
 * in a checkable list. It has a read-only source line, Select All and Deselect All buttons, and
 * three option boxes whose states persist under the Rdf settings key. Execute loads the options,
 * runs modally and saves them only when OK closes it. The target list starts empty here, and
 * IsChecked reads its choices afterwards.
 */
#include "editors/widgets/copyframe.h"

#include "platform/settings.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString RdfKey = QStringLiteral("\\Rdf");
}

TCopyFrameDlg::TCopyFrameDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CopyFrameDlg"));
    // Each button is parented to the dialog, so the dialog owns and deletes it.
    const auto button = [this](const char *name, const char *text) {
        auto *b = new QPushButton(QLatin1String(text), this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    Button1 = button("Button1", "OK");
    // OK is the default button, so Enter accepts the dialog.
    Button1->setDefault(true);
    Button2 = button("Button2", "Cancel");
    Button3 = button("Button3", "Select All");
    Button4 = button("Button4", "Deselect All");
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button3, &QPushButton::clicked, this, [this] { SetAll(true); });
    connect(Button4, &QPushButton::clicked, this, [this] { SetAll(false); });

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setReadOnly(true);
    CheckListBox1 = new QListWidget(this);
    CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
    const auto check = [this](const char *name, const char *text) {
        auto *c = new QCheckBox(QLatin1String(text), this);
        c->setObjectName(QLatin1String(name));
        // Options start checked, which is therefore what ReadSettings falls back to the first time
        // if nothing is stored.
        c->setChecked(true);
        return c;
    };
    cbCopyMetIn = check("cbCopyMetIn", "Method In");
    cbCopyMetOut = check("cbCopyMetOut", "Method Out");
    cbCopyPause = check("cbCopyPause", "Pause");

    auto *from = new QGroupBox(QStringLiteral("Copy From"), this);
    (new QVBoxLayout(from))->addWidget(Edit1);
    auto *to = new QGroupBox(QStringLiteral("Copy To"), this);
    auto *toLayout = new QVBoxLayout(to);
    toLayout->addWidget(CheckListBox1);
    auto *selectButtons = new QHBoxLayout;
    selectButtons->addWidget(Button3);
    selectButtons->addWidget(Button4);
    toLayout->addLayout(selectButtons);
    auto *what = new QGroupBox(QStringLiteral("Copy what"), this);
    auto *whatLayout = new QVBoxLayout(what);
    whatLayout->addWidget(cbCopyMetIn);
    whatLayout->addWidget(cbCopyMetOut);
    whatLayout->addWidget(cbCopyPause);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(from);
    // Stretch 1 gives the target list all of the dialog's extra height.
    layout->addWidget(to, 1);
    layout->addWidget(what);
    layout->addLayout(buttons);
}

void TCopyFrameDlg::ReadSettings()
{
    const RegistryKey key(RdfKey);
    // Each box reads its stored value with its current state as the default, so a missing value
    // leaves the box as it is.
    for (auto [box, name] : {std::pair{cbCopyMetIn, "CopyMethodIn"}, std::pair{cbCopyMetOut, "CopyMethodOut"},
                             std::pair{cbCopyPause, "CopyPauseTime"}})
        box->setChecked(key.ReadBool(QLatin1String(name), box->isChecked()));
}

void TCopyFrameDlg::WriteSettings() const
{
    RegistryKey key(RdfKey);
    key.WriteBool(QStringLiteral("CopyMethodIn"), cbCopyMetIn->isChecked());
    key.WriteBool(QStringLiteral("CopyMethodOut"), cbCopyMetOut->isChecked());
    key.WriteBool(QStringLiteral("CopyPauseTime"), cbCopyPause->isChecked());
}

bool TCopyFrameDlg::Execute()
{
    ReadSettings();
    // Cancel returns false and leaves the stored options unchanged, even if boxes were toggled.
    if (exec() != QDialog::Accepted)
        return false;
    WriteSettings();
    return true;
}

bool TCopyFrameDlg::IsChecked(int item) const
{
    // An index outside the list gives a null item and so returns false.
    const QListWidgetItem *i = CheckListBox1->item(item);
    return i && i->checkState() == Qt::Checked;
}

void TCopyFrameDlg::SetAll(bool checked)
{
    // Sets every item in the list the same way, whatever state each held before.
    for (int i = 0; i < CheckListBox1->count(); ++i)
        CheckListBox1->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}
