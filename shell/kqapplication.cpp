/*
 * The application object wraps every event delivery in a try block. Any exception that escapes a
 * handler becomes a message, which goes to the installed sink if there is one and otherwise to a
 * critical message box.
 */
#include "shell/kqapplication.h"

#include "foundation/common.h"
#include "foundation/widgets/dialogbuttons.h"
#include "platform/exceptions.h"

#include <QMessageBox>

namespace {
// Null until SetExceptionSink installs a function; while it is set, no message box is shown.
void (*exceptionSink)(const QString &) = nullptr;
}

TKQApplication::TKQApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Qor2006 Lumacor"));
    setOrganizationName(QStringLiteral("Darvik"));
    setApplicationVersion(QStringLiteral(LUMACOR_VERSION_STRING));
    KeepCaptionsWhole();
}

bool TKQApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        ShowException(ExceptionMessage(e));
    } catch (...) {
        ShowException(QStringLiteral("Unknown error."));
    }
    // An event whose handler threw counts as not handled.
    return false;
}

void TKQApplication::ShowException(const QString &message)
{
    if (exceptionSink) {
        exceptionSink(message);
        return;
    }
    QMessageBox::critical(activeWindow(), GetAppTitle(), message);
}

void TKQApplication::SetExceptionSink(void (*sink)(const QString &))
{
    exceptionSink = sink;
}
