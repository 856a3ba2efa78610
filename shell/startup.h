#pragma once
// The program's entry: command line, document types, single instance, the
// windows that live for the whole run, and the message loop.
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <vector>

class QWidget;
class TMainForm;

// Start-up reports each step under this category ("lumacor.startup"; enable
// with QT_LOGGING_RULES=lumacor.startup.debug=true).
Q_DECLARE_LOGGING_CATEGORY(lcStartup)

enum class TStartSwitch { None, Register, Unregister };

// A parameter is a switch when it starts with "-", or when it is "/" and a
// switch word ("register", "unreg", any case) and no file of that name
// exists; anything else names a file.
bool IsStartSwitch(const QString &param);

// The first "register" or "unreg" switch (exact word); other switches are
// ignored.
TStartSwitch ParseStartSwitch(const QStringList &params);

// The first parameter that is not a switch; empty when there is none.
QString GetCommandLineFile(const QStringList &params);

// The socket name that stands in for the window message "KQWinCommMsg".
QString WinCommSocketName();

// One step of start-up once the main window exists. A step that makes a
// window that lives for the run makes it with the main window as its owner
// and returns it (the step's name becomes the window's object name); other
// steps return null.
struct TStartupStep {
    const char *Name;
    QWidget *(*Run)(TMainForm &mainForm);
};

// The steps in the order they run.
const std::vector<TStartupStep> &StartupSteps();

// Runs the steps on the main window, in order.
void RunStartupSteps(TMainForm &mainForm);

// Runs the whole program; the process's exit status.
int RunProgram(int argc, char **argv);
