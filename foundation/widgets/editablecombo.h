#pragma once
// The program's editable drop-down boxes.
#include <QString>

class QComboBox;
class QWidget;

// A box one may type into or pick from. What is typed stays as typed: no
// inline completion ("9" does not become the listed "9600", "4" not "4096"),
// and Enter does not add it to the list.
QComboBox *EditableCombo(QWidget *parent, const QString &name = QString());
