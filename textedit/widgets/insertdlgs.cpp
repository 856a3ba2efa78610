/*
 * Two helpers shared by the field dialogs. The first runs an editor change and turns any Exception
 * it throws into a warning box with the error title. The second builds the sunken, centred preview
 * label, at one and a half times the font it inherits.
 */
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

