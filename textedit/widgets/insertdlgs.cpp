#include "textedit/widgets/insertdlgs.h"

#include "foundation/resstrings.h"
#include "platform/exceptions.h"

#include <QMessageBox>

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
