#pragma once
// The program's exception base: a message for the user and a help context.
#include <QString>
#include <exception>

class Exception : public std::exception {
public:
    explicit Exception(const QString &message, int helpContext = 0)
        : FMessage(message), FUtf8(message.toUtf8()), FHelpContext(helpContext) {}

    const QString &Message() const { return FMessage; }
    int HelpContext() const { return FHelpContext; }
    const char *what() const noexcept override { return FUtf8.constData(); }

protected:
    void SetMessage(const QString &message)
    {
        FMessage = message;
        FUtf8 = message.toUtf8();
    }

private:
    QString FMessage;
    QByteArray FUtf8;
    int FHelpContext;
};

// A malformed number or value in a conversion.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// The message of any exception, for showing it to the user.
QString ExceptionMessage(const std::exception &e);

// A failure about a file as the program tells it: the file's name in the
// platform's form, a colon and the message (the message alone without a name).
QString FileMessage(const QString &fileName, const QString &message);
