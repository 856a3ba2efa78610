#pragma once
// The program's entry: command line, document types, single instance, the
// windows that live for the whole run, and the message loop.
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

class QMdiSubWindow;
class SingleInstance;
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

// The socket name that stands in for the window message "KQWinCommMsg": one
// for each user and display.
QString WinCommSocketName();

// The steps of start-up once the main window exists, in order. Each window
// that lives for the run is made with the main window as its owner and takes
// its step's name as its object name. Returns the empty text window start-up
// made.
QMdiSubWindow *RunStartupSteps(TMainForm &mainForm);

// Start-up once this copy serves: the steps, the main window shown whole,
// then the command line's file (may be empty). Files that later starts hand
// over are opened from the first moment, and all stay open.
void StartMainWindow(TMainForm &mainForm, SingleInstance &instance, const QString &file);

// Runs the whole program; the process's exit status.
int RunProgram(int argc, char **argv);
