#pragma once
// A relay between the simulated sign and the link (a network-to-serial box,
// a line) that hands on what the sign sends and puts in, at chosen points,
// what the line may still hold of an earlier session: stale answer frames,
// stray control bytes, answers sent again. Install() makes it the sign's
// Relay until the relay goes; it runs under the sign's lock, wherever the
// sign runs.
#include "tests/support/sim/simsign.h"

#include <QByteArray>
#include <QList>

namespace sim {

class TAnswerRelay {
public:
    // Where bytes go in, counted from 1 over the relay's life: right before
    // or right after the sign's nth ACK, right before its nth data frame, or
    // into its nth data frame before byte At.
    enum class TPoint { BeforeAck, AfterAck, BeforeFrame, IntoFrame };
    TAnswerRelay() = default;
    ~TAnswerRelay();
    TAnswerRelay(const TAnswerRelay &) = delete;
    TAnswerRelay &operator=(const TAnswerRelay &) = delete;
    void Inject(TPoint point, int nth, const QByteArray &bytes, int at = 0);
    void Install(TSimSign &sign);

    // Every data frame the sign sent, as it sent it (to hand on again later
    // as a stale one).
    QList<QByteArray> Frames;
    // Injections made so far.
    int Injected = 0;

private:
    QByteArray Hand(const QByteArray &bytes);
    struct TInjection {
        TPoint Point;
        int Nth;
        QByteArray Bytes;
        int At;
    };
    // The bytes of the injections due at this point and count, in order.
    QByteArray Due(TPoint point, int count);
    QList<TInjection> FInjections;
    TSimSign *FSign = nullptr;
    int FAcks = 0, FFrames = 0;
};

}  // namespace sim
