#pragma once
// A stand-in for the progress window that records what a sign job reported,
// in order, and checks that every report came on the user-interface thread.
#include "signlink/jobprogress.h"
#include "signlink/signjob.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QThread>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace sim {

struct TJobRecorder : IJobProgress {
    struct Call {
        int State;
        QString Text;
        int64_t Maximum, Position;
        QString Caption;
    };
    QList<Call> Calls;
    int Released = 0;
    bool Closed = false;
    // Called on the user-interface thread after each report (tests cancel from here).
    std::function<void(const Call &)> OnCall;

    void UpdateProgress(const TJobThread *, int state, const QString &text, int64_t maximum, int64_t position,
                        const QString &caption) override
    {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        Calls.append({state, text, maximum, position, caption});
        if (OnCall)
            OnCall(Calls.last());
    }
    void ReleaseJob(const TJobThread *, bool close) override
    {
        ++Released;
        Closed = close;
    }
    // The last message shown, empty when none.
    QString LastMessage() const
    {
        for (auto it = Calls.rbegin(); it != Calls.rend(); ++it)
            if (it->State == TSignJobThread::stMessage)
                return it->Text;
        return QString();
    }
    bool Showed(const QString &text) const
    {
        return std::any_of(Calls.begin(), Calls.end(), [&](const Call &c) { return c.Text == text; });
    }
};

}  // namespace sim
