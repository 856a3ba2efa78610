#pragma once
// The program's entry: command line, document types, single instance, the
// windows that live for the whole run, and the message loop.
#include <QString>
#include <QStringList>

enum class TStartSwitch { None, Register, Unregister };

// The first "register" or "unreg" switch ("-" or "/", any case, exact word);
// other switches are ignored.
TStartSwitch ParseStartSwitch(const QStringList &params);

// The first parameter that is not a switch; empty when there is none.
QString GetCommandLineFile(const QStringList &params);

// The socket name that stands in for the window message "KQWinCommMsg".
QString WinCommSocketName();

// Runs the whole program; the process's exit status.
int RunProgram(int argc, char **argv);
