#pragma once
// What the dialogs share: the OK and Cancel row, and the placement on
// the owner window.
#include <QString>
#include <functional>

class QDialog;
class QHBoxLayout;
class QPushButton;

// "btnOK" (the default button, accepting) and "btnCancel" (rejecting), at the
// right of a new row.
QHBoxLayout *OkCancelRow(QDialog *dialog, QPushButton *&ok, QPushButton *&cancel,
                         const QString &okCaption = QStringLiteral("OK"));

// Centres dialog on its owner when the owner shows.
void CentreOnOwner(QDialog *dialog);
// Shows dialog modally, centred on its owner; on OK runs store. True on OK.
bool RunModal(QDialog *dialog, const std::function<void()> &store);
