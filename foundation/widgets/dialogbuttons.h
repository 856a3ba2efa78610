#pragma once
// What the dialogs share: the OK and Cancel row, the placement on the owner
// window, and the document windows' message boxes.
#include <QMessageBox>
#include <QString>
#include <functional>

class QDialog;
class QHBoxLayout;
class QPushButton;
class QWidget;

// "btnOK" (the default button, accepting) and "btnCancel" (rejecting), at the
// right of a new row.
QHBoxLayout *OkCancelRow(QDialog *dialog, QPushButton *&ok, QPushButton *&cancel,
                         const QString &okCaption = QStringLiteral("OK"));

// Centres dialog on its owner when the owner shows.
void CentreOnOwner(QDialog *dialog);
// Shows dialog modally, centred on its owner; on OK runs store. True on OK.
bool RunModal(QDialog *dialog, const std::function<void()> &store);

// A document window's message boxes; tests answer them through a handler
// without a modal loop.
using TDocumentMessageHandler = std::function<QMessageBox::StandardButton(
    const QString &caption, const QString &text, QMessageBox::StandardButtons buttons)>;
// handler's answer when one is set, else a modal box on parent.
QMessageBox::StandardButton RunMessageBox(QWidget *parent, const TDocumentMessageHandler &handler,
                                          const QString &caption, const QString &text,
                                          QMessageBox::StandardButtons buttons,
                                          QMessageBox::Icon icon = QMessageBox::NoIcon);
