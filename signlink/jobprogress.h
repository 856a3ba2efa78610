#pragma once
// What a sign job reports into the progress window, through calls
// synchronised with the user-interface thread. The job names itself, so that
// a window that let go of it (Cancel) ignores whatever it still reports.
#include <QString>
#include <cstdint>

class TJobThread;

class IJobProgress {
public:
    virtual ~IJobProgress() = default;
    // state: 0 connecting, 1 working (bar), 2 message, 3 activity without bar.
    virtual void UpdateProgress(const TJobThread *job, int state, const QString &text, int64_t maximum,
                                int64_t position, const QString &signCaption) = 0;
    // The job's end: the window lets go of it and closes when close is set.
    virtual void ReleaseJob(const TJobThread *job, bool close) = 0;
};
