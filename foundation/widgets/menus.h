#pragma once
// How every window builds its menus: each menu and item carries the object
// name that tests and the window's own code find it by, and each menu the
// help context that F1 opens while it shows.
#include <QKeySequence>
#include <QString>

class QAction;
class QMenu;
class QWidget;

// A new menu owned by owner.
QMenu *NewMenu(QWidget *owner, const char *name, const QString &caption, int helpContext);
// An item at the end of menu, with its shortcut.
QAction *AddMenuItem(QMenu *menu, const char *name, const QString &caption, const QKeySequence &shortcut = {});
