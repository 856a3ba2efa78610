#pragma once
// Typing into a window's controls as a user does, through real key presses.
#include <Qt>

class QComboBox;
class QString;

namespace testsupport {
// Types into an editable box: activates its window, focuses it, selects its
// text, types text, then the key that leaves it (Tab) or takes the dialog (Return),
// if any. The box completes what is typed only while its window is active
// and it has the focus, so this is where a completion would show.
void TypeInto(QComboBox *box, const QString &text, Qt::Key last = Qt::Key_unknown);
}  // namespace testsupport
