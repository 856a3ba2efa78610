#pragma once
// The Insert menu's field commands of the text window: each runs its dialog
// over parent and, on OK, inserts the field at the caret of edit through the
// editor's undo history. True when a field went in; the caller then brings
// its view up to date (TKQEditView::Changed). A field the editor refuses (a
// text the program's code page cannot hold, a format too long for the sign)
// shows its message and inserts nothing.
//
// The symbol picker is modeless and lives for the whole run: see
// insertsymboldlg.h.
#include <QString>
#include <functional>

class QDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;
class TKQEdit;

bool ExecuteInsertCounter(QWidget *parent, TKQEdit &edit);
bool ExecuteInsertTime(QWidget *parent, TKQEdit &edit);
bool ExecuteInsertSensor(QWidget *parent, TKQEdit &edit);

// Runs one change of the editor; an exception it raises becomes a message box
// over parent. True when it ran through.
bool RunRefusableEdit(QWidget *parent, const std::function<void()> &change);

// The sunken panel in which a field dialog previews its field, in a larger font.
QLabel *NewPreviewPanel(QWidget *parent, const QString &name, const QString &text);
