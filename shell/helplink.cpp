/*
 * Routes help requests to the program's help viewer and runs the texts passed in by another start
 * of the program. An application-wide event filter catches F1 on any widget as well as the posted
 * request events. Both end in ShowHelp, which reuses one viewer per owner window. The copy-data
 * texts are split into a name and a value by ParseCopyDataCommand, and ExecCopyDataCommand acts on
 * them by name.
 */
#include "shell/helplink.h"

#include "foundation/wincomm.h"
#include "shell/helpviewer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

TCopyDataCommand ParseCopyDataCommand(const QString &text)
{
    // For example, " Help = 1001 " gives the name "help" and the value "1001"; a text without "="
    // is all name.
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq < 0)
        return {text.trimmed().toLower(), QString()};
    return {text.left(eq).trimmed().toLower(), text.mid(eq + 1).trimmed()};
}

int HelpContextOf(const QObject *object)
{
    // The first non-zero HelpContext found on the way up wins; a missing property converts to 0
    // and so counts as none.
    for (; object; object = object->parent()) {
        const int context = object->property("HelpContext").toInt();
        if (context != 0)
            return context;
    }
    return 0;
}

THelpLink::THelpLink(QWidget *mainWindow, std::function<void(const QString &)> openDocument)
    : QObject(mainWindow), FMainWindow(mainWindow), FOpenDocument(std::move(openDocument))
{
    // Installed on qApp, the filter sees the events of every object, so F1 reaches it whichever
    // widget has the focus; the destructor must remove it again.
    qApp->installEventFilter(this);
}

THelpLink::~THelpLink()
{
    qApp->removeEventFilter(this);
}

void THelpLink::ShowHelp(int context)
{
    if (context == 0)
        context = HelpContextOf(FMainWindow);
    // A modal dialog blocks every window but its own: the help shown while
    // one is open is a window of that dialog, so that it can be read and
    // scrolled, and it closes with the dialog.
    QWidget *owner = QApplication::activeModalWidget();
    // When the modal widget is itself a help viewer, the help goes to the main window's viewer
    // rather than to a new viewer inside that one.
    if (!owner || qobject_cast<THelpViewer *>(owner))
        owner = FMainWindow;
    // Only a direct child is reused, so each owner has at most one viewer, and a dialog's viewer
    // is not found from the main window.
    THelpViewer *viewer = owner->findChild<THelpViewer *>(QString(), Qt::FindDirectChildrenOnly);
    if (!viewer) {
        viewer = new THelpViewer(owner);
        viewer->move(owner->geometry().center() - viewer->rect().center());
    }
    // FViewer is a QPointer, so it becomes null when a dialog's viewer is destroyed along with its
    // dialog.
    FViewer = viewer;
    viewer->ShowContext(context);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

THelpViewer *THelpLink::Viewer() const
{
    return FViewer;
}

void THelpLink::CloseViewer()
{
    // Only the main window's own viewers are closed; a viewer owned by a dialog closes with that
    // dialog.
    for (THelpViewer *viewer : FMainWindow->findChildren<THelpViewer *>(QString(), Qt::FindDirectChildrenOnly))
        viewer->close();
}

bool THelpLink::ExecCopyDataCommand(const QString &text)
{
    const TCopyDataCommand command = ParseCopyDataCommand(text);
    if (command.Name == QLatin1String("open")) {
        // "open" counts as run even when no callback was given.
        if (FOpenDocument)
            FOpenDocument(command.Value);
        return true;
    }
    if (command.Name == QLatin1String("help")) {
        bool ok = false;
        const int context = command.Value.toInt(&ok);
        // A value that is not a decimal integer, as in "help=abc" or a bare "help", returns false
        // and shows nothing.
        if (ok)
            ShowHelp(context);
        return ok;
    }
    // "attach" and "unattach" named the window of the separate help program:
    // no window of another process is ever taken on.
    return false;
}

uint32_t THelpLink::WinCommRequest(int wParam, uint32_t lParam)
{
    if (lParam == WinCommHELP)
        ShowHelp(wParam);
    // Every request gets an answer: GETI gets its own, and all others, HELP included, get the OK
    // answer.
    return lParam == WinCommGETI ? WinCommAnswerQOR : WinCommAnswerOK;
}

bool THelpLink::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == TWinCommEvent::EventType() && watched == qApp) {
        auto *request = static_cast<TWinCommEvent *>(event);
        request->Result = WinCommRequest(request->WParam, request->LParam);
        // Result carries the answer back to the sender; returning true ends any further handling
        // of the event.
        return true;
    }
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Only a bare F1 counts. Consuming it also stops the same key from reaching the filter
        // again as it propagates to the parent widgets.
        if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
            ShowHelp(HelpContextOf(watched));
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
