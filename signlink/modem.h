#pragma once
// Modem dialling: the Hayes dial and hang-up sequences on a serial link, the
// state of a dialled line, the steps the send and maintenance jobs take for
// modem signs, and TDialThread, which dials and hangs up for the link
// settings dialog.
//
// A dialled line stays up between jobs: while ModemConnected is set the
// modem link is CurrentConnection, and whoever holds CurrentConnection's
// lease uses it instead of building a new link.
#include "platform/jobthread.h"
#include "signlink/addressbook.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class TCommunication;

// A dialled modem line is up.
extern std::atomic<bool> ModemConnected;
// When the line came up, in milliseconds since the epoch (0: never).
extern std::atomic<int64_t> ModemConnectTime;

// Shows a status text ("Dialing...", "Hanging up...OK").
using TModemStatus = std::function<void(const QString &)>;
// Gets the link a dial is about to use, so that a job's cancel can stop it.
using TDialLink = std::function<void(const std::shared_ptr<TCommunication> &link)>;

// The characters a phone number is dialled with: the digits 0 to 9, ","
// (a pause) and blanks. The dial box takes only these keys.
bool IsDialCharacter(QChar c);
// What goes after "ATD" for number: its dial characters as written, without
// the dashes, brackets and dots that only group the digits and the blanks
// around it. A number that holds anything else ("*", "#", letters, ";" or
// line ends, which the modem would take as other dial or modem commands) is
// refused with a message that names it, rather than dialled changed: numbers
// reach the dial also from the settings file and the address book.
QString DialString(const QString &number);

// The dial sequence on an open link. True when the modem answered CONNECT
// (ModemConnected set, ModemConnectTime now); false for any other result
// line (NO CARRIER, BUSY ...), which stays in the status. Fails with "Modem
// failed", "Modem timeout" or "User break.".
bool ModemDial(TCommunication &link, const QString &number, const TModemStatus &status);

// What the hang-up waits for after "ATH": its echo (the dialog) or "OK" (the
// jobs).
enum class THangUpConfirm { Echo, Ok };

// The hang-up sequence on the held link: "+++" between guard times, "ATH",
// and DTR dropped. ModemConnected is cleared whatever happens; the result is
// the failure (empty when the modem confirmed).
QString ModemHangUp(TCommunication &link, THangUpConfirm confirm, const TModemStatus &status);

// Job steps; the caller holds CurrentConnection's lease.
// Frees CurrentConnection, opens a serial link on the sign's port and baud
// and dials its phone (a number or an address that is refused touches no
// port); on CONNECT the link becomes CurrentConnection. False
// for a result other than CONNECT; failures are raised.
bool DialModem(const TCommSign &sign, const TModemStatus &status, const TDialLink &onDialLink = {});
// Hangs up the held line (waiting for "OK"), clears ModemConnected and frees
// CurrentConnection; returns the failure, empty when none.
QString HangUpModem(const TModemStatus &status);

// The modem line of a group job: a modem sign is dialled unless the line is
// already up on its number, and a sign on another interface hangs the line
// up first.
class TModemGroupLine {
public:
    // True when the job may serve sign: not a modem sign, or the line is up
    // on its number (then the link addresses the sign). Dial failures are
    // raised, and so is an address the link cannot carry, before the line is
    // touched.
    bool Reach(const TCommSign &sign, const TModemStatus &status, const TDialLink &onDialLink = {});
    // Hangs up a line still up at the end of the group.
    void Finish(const TModemStatus &status);

private:
    QString FLastPhone;
};

// Dials (or hangs up) for the link settings dialog on its own thread. It
// takes CurrentConnection's lease for the whole run, reports Status through
// OnStatus on the user-interface thread and deletes itself when it ends.
// Terminate() ends a dial or hang-up at its next wait with "User break.".
class TDialThread : public TJobThread {
    Q_OBJECT
public:
    explicit TDialThread(QObject *parent = nullptr);

    enum : int32_t { ResultNothing = 0, ResultConnected = 1, ResultHungUp = 2 };

    QString PhoneNumber;
    bool HangUp = false;
    // Called on the user-interface thread with each new Status.
    std::function<void(const QString &)> OnStatus;

    QString Status() const;
    int32_t Result() const { return FResult.load(); }

Q_SIGNALS:
    // The end of the run, with its result and last status.
    void Done(int32_t result, const QString &status);

protected:
    void Execute() override;

private:
    void SetStatus(const QString &status);
    void Dial();
    void HangUpLine();

    mutable QMutex FLock;
    QString FStatus;
    std::atomic<int32_t> FResult{ResultNothing};
};
