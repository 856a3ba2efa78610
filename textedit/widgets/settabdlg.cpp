/*
 * Runs the tab-size dialog and applies its result. ExecuteTabSize fills Edit1 with the editor's
 * tab size. On OK it copies the current page properties, replaces only TabSize and hands them to
 * ChangePageProperties. done refuses OK while the value is below the minimum, so text that is not
 * a number (read as 0) or too small a value keeps the dialog open.
 */
#include "textedit/widgets/settabdlg.h"

#include "foundation/resstrings.h"
#include "textedit/kqedit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int32_t MinTabSize = 8;
}

TSetTabDlg::TSetTabDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SetTabDlg"));
    setWindowTitle(QStringLiteral("Set TAB Size"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setModal(true);

    Edit1 = new QLineEdit(QStringLiteral("16"), this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

    auto *row = new QHBoxLayout;
    row->addWidget(Edit1);
    row->addWidget(new QLabel(QStringLiteral("pixels"), this));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto *main = new QVBoxLayout(this);
    main->addLayout(row);
    main->addLayout(buttons);
    main->setSizeConstraint(QLayout::SetFixedSize);

    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

bool TSetTabDlg::Execute() { return exec() == QDialog::Accepted; }

int32_t TSetTabDlg::TabSize() const
{
    bool ok = false;
    const int value = Edit1->text().trimmed().toInt(&ok);
    return ok ? value : 0;
}

void TSetTabDlg::done(int result)
{
    // Only OK is checked, so Cancel and closing the window always close the dialog. For example,
    // "7" or "abc" shows the message and selects the text for retyping.
    if (result == QDialog::Accepted && TabSize() < MinTabSize) {
        QMessageBox::warning(this, LoadResString(SInvalidInput), LoadResString(SInvalidTABSizeMinimumSize));
        Edit1->setFocus();
        Edit1->selectAll();
        return;
    }
    QDialog::done(result);
}

bool ExecuteTabSize(QWidget *parent, TKQEdit &edit)
{
    TSetTabDlg dialog(parent);
    dialog.Edit1->setText(QString::number(edit.TabSize));
    if (!dialog.Execute())
        return false;
    TPageProperties pp;
    GetPageProperties(edit, pp);
    // The other page settings stay as GetPageProperties read them. TabSize is at least MinTabSize
    // here, because done refused anything smaller.
    pp.TabSize = dialog.TabSize();
    ChangePageProperties(edit, pp);
    return true;
}
