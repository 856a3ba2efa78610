#pragma once
// The application object. No exception crosses the event loop: one thrown by
// an event handler is shown in a message box and the program goes on.
#include <QApplication>

class TKQApplication : public QApplication {
public:
    TKQApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

    // Shows the message of an exception the way the program shows every
    // failure; tests replace it to collect the messages.
    static void ShowException(const QString &message);
    static void SetExceptionSink(void (*sink)(const QString &));
};
