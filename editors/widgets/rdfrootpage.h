#pragma once
// The "Root" page of the schedule window: the sign screen's width and height,
// checked while typed and stored when an edit is left.
#include <QWidget>

class IRdfPageHost;
class QLineEdit;
class TRdfDocument;

class TRdfRootPage : public QWidget {
    Q_OBJECT
public:
    TRdfRootPage(TRdfDocument &document, IRdfPageHost &host, QWidget *parent);

    // Shows the root's size.
    void Show();

private:
    void EditChanged(QLineEdit *edit);
    void EditLeft(QLineEdit *edit);
    // The error box for a refused number.
    void Refuse(const QString &message);

    TRdfDocument &FDocument;
    IRdfPageHost &FHost;
    bool FFilling = false;
    bool FRefusing = false;
    QLineEdit *edScreenWidth, *edScreenHeight;
};
