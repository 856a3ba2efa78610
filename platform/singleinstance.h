#pragma once
// Keeps one running copy per user. The first copy listens on a local socket in
// the user's private runtime folder; a later copy hands its file to it and ends.
// A lock file makes two copies started at the same moment agree on who serves.
#include <QObject>
#include <QString>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role { Primary, Secondary };

    // name: the socket's name inside the runtime folder.
    explicit SingleInstance(const QString &name, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Becomes the serving copy, or, when another copy serves, hands it
    // "open=" + the absolute path of fileToOpen (or only asks it to come to
    // the front when fileToOpen is empty) and returns Secondary.
    Role Start(const QString &fileToOpen);

    // The socket path, for diagnostics and tests.
    QString ServerPath() const { return FPath; }

    // Sends one message to the serving copy; false when none answers.
    static bool Send(const QString &serverPath, const QByteArray &message);

Q_SIGNALS:
    // A later copy asked to come to the front.
    void activateRequested();
    // A later copy handed over a file: the command "open=" and an absolute
    // path, which may name no file (the opener reports that), for the main
    // window's copy-data command parser.
    void commandReceived(const QString &command);

private:
    void readMessage(class QLocalSocket *socket);
    QString FPath;
    QLocalServer *FServer = nullptr;
};
