#pragma once
// What the dialogs share: the OK and Cancel row, the placement on the owner
// window, the width their captions need, and the document windows' message
// boxes.
#include <QMessageBox>
#include <QString>
#include <functional>

class IDocumentHost;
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

// The width a window needs for a window manager to show its whole caption:
// the caption in a bold title font and room for the frame's buttons.
int CaptionWidth(const QString &caption);
// From now on every dialog and message box of the application is widened to
// CaptionWidth of its caption as it is shown, before its window maps, and
// stays that wide when its contents lay out again.
void KeepCaptionsWhole();

// A document window's message boxes; tests answer them through a handler
// without a modal loop.
using TDocumentMessageHandler = std::function<QMessageBox::StandardButton(
    const QString &caption, const QString &text, QMessageBox::StandardButtons buttons)>;
// handler's answer when one is set, else a modal box over window, or over
// the host's window while window is not shown. Its icon says what it is: a
// question when it offers Yes, an error when titled "Error", else a notice.
QMessageBox::StandardButton RunMessageBox(QWidget *window, IDocumentHost *host,
                                          const TDocumentMessageHandler &handler, const QString &caption,
                                          const QString &text, QMessageBox::StandardButtons buttons);
