#pragma once
// What a property page of the schedule window ("Task", "Frame", "Root") asks
// of the window: the previews held still or started again around an edit, a
// node selected, and a message box. The pages change the document through its
// own methods; the window keeps the tree, the previews and the selection.
#include <QMessageBox>
#include <QString>
#include <QStringList>

class TRdfNode;

class IRdfPageHost {
public:
    virtual ~IRdfPageHost() = default;
    // The previews hold still while an edit runs; the last End rebuilds them.
    virtual void BeginPreviewUpdate() = 0;
    virtual void EndPreviewUpdate() = 0;
    virtual void SetPreviewsPaused(bool paused) = 0;
    // An effect, speed, direction or pause changed: the previews start over.
    virtual void RestartPreviews() = 0;
    virtual void Select(TRdfNode *node) = 0;
    virtual QMessageBox::StandardButton MessageBox(const QString &caption, const QString &text,
                                                   QMessageBox::StandardButtons buttons = QMessageBox::Ok) = 0;
};

class QComboBox;
class QLineEdit;
class QWidget;

// The controls the pages are made of, named for the tests and the help.
QLineEdit *RdfNumberEdit(QWidget *parent, const QString &name);
QComboBox *RdfCombo(QWidget *parent, const QString &name, const QStringList &items);
