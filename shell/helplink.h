#pragma once
// The main window's help and its copy-data commands. Help is shown in the
// program's own help window: F1 shows the help of the window, menu or control
// that has the focus, a posted HELP request (foundation/wincomm.h) the help of
// its context. The copy-data commands are the texts that another start of the
// program hands over through the per-user socket.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QWidget;
class THelpViewer;

// A copy-data command "name=value": the name before the first "=", trimmed
// and lower-cased; the value after it, trimmed (empty without "=").
struct TCopyDataCommand {
    QString Name;
    QString Value;
};
TCopyDataCommand ParseCopyDataCommand(const QString &text);

// The help context of a widget: its own "HelpContext" property or the nearest
// parent's; 0 when none carries one.
int HelpContextOf(const QObject *object);

class THelpLink : public QObject {
    Q_OBJECT
public:
    // mainWindow: the help window's owner, whose help context stands in for a
    // missing one. openDocument runs the "open" command.
    THelpLink(QWidget *mainWindow, std::function<void(const QString &)> openDocument);
    ~THelpLink() override;

    // Shows the help page of a context in the help window and brings it to the
    // front; 0 shows the main window's help.
    void ShowHelp(int context);
    // Runs one copy-data command: "open" opens the file, "help" shows the help
    // of the decimal context. "attach" and "unattach" belonged to the separate
    // help program and change nothing here. Returns whether the text was run.
    bool ExecCopyDataCommand(const QString &text);
    // The answer to a request of the program's message; a HELP request first
    // shows the help of the context wParam.
    uint32_t WinCommRequest(int wParam, uint32_t lParam);

    // The help window shown last; null until help was first shown.
    THelpViewer *Viewer() const;
    // Closes the main window's help window.
    void CloseViewer();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *FMainWindow;
    std::function<void(const QString &)> FOpenDocument;
    QPointer<THelpViewer> FViewer;
};
