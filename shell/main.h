#pragma once
// The main window: an MDI frame whose children are the document windows.
#include <QMainWindow>

class QMdiArea;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget *parent = nullptr);

    QMdiArea *MDIArea() const { return FMDIArea; }

    // Opens a document by its extension; a missing file or an unknown kind is
    // reported under the caption "Error". Returns whether a window opened.
    bool OpenDocument(const QString &fileName);
    void CloseAllDocuments();

public Q_SLOTS:
    // Another start of the program asked for this copy: restore it unless it
    // is maximised and bring it to the front.
    void ActivateInstance();

private:
    QMdiArea *FMDIArea;
};
